// read_mostly_lock.h - a reader-writer lock for state that is read on every call and changed
// seldom: the registry of packages and each package's index.
//
// A shared_mutex keeps its readers in one counter, so every reader on every core writes the same
// cache line and reads from many threads stop scaling. Here each reader counts itself in one of
// kSlots counters, chosen per thread and each on a cache line of its own; a writer raises a flag
// and waits until every counter is zero. Readers never wait for each other, and a writer waits
// only for the readers already inside. Writers take turns on a mutex.
//
// Writers do not shut readers out. A write that turned readers away is followed by the readers'
// turn before the next write begins: every reader it turned away gets in, and the readers have
// the lock for three times as long as that write held it. So a thread that writes back to back
// (adds and deletes, one after the other) keeps about a quarter of the time for itself while
// readers are waiting, and a reader waits for one write at most. A write that no reader waited
// for is followed by no turn: a writer alone writes at full speed.
//
// Not recursive: a thread that holds the lock must not take it again (shared or exclusive), since
// a writer waiting in between would wait for the first hold while the second waits for the writer.
#ifndef VFS_PLATFORM_READ_MOSTLY_LOCK_H_
#define VFS_PLATFORM_READ_MOSTLY_LOCK_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace VFS::platform {

// A small number of the calling thread's own: threads are numbered in the order in which they
// first ask, from 0. Structures that spread threads over shards take it modulo their shard count.
size_t ThreadNumber();

class ReadMostlyLock {
 public:
  ReadMostlyLock() = default;
  ReadMostlyLock(const ReadMostlyLock&) = delete;
  ReadMostlyLock& operator=(const ReadMostlyLock&) = delete;

  void lock_shared();
  void unlock_shared();
  void lock();
  void unlock();

  // Readers that a write turned away and that are not in yet, for inspection.
  uint32_t waitingReaders() const { return waiting_.load(std::memory_order_seq_cst); }

 private:
  using Clock = std::chrono::steady_clock;

  static constexpr size_t kSlots = 32;
  struct alignas(64) Slot {
    std::atomic<uint32_t> readers{0};
  };
  static size_t ThisThreadSlot() { return ThreadNumber() % kSlots; }

  Slot slots_[kSlots];
  alignas(64) std::atomic<bool> writing_{false};
  std::atomic<uint32_t> waiting_{0};
  std::mutex writers_;
  // How long a writer waits at most for the readers that the last write turned away to get in. It
  // only ends the wait when one of them never comes: a thread that no longer exists (in a child
  // made by fork() while it waited) stays counted in waiting_, and must not stop every write.
  static constexpr std::chrono::milliseconds kMostWaitForWaiters{250};
  // The longest readers' turn: three times the write's hold, but a long write (a large add, a
  // sync) must not hold back the next writer by as much when the readers it turned away are in.
  static constexpr std::chrono::milliseconds kMostTurn{2};
  // Kept by the writer that holds writers_: when its hold began, when the readers' turn that
  // follows the last write ends, and until when it waits for the readers that write turned away.
  Clock::time_point heldSince_;
  Clock::time_point turnEnds_;
  Clock::time_point waitersDue_;
};

// Holds `lock` shared for a scope.
class SharedHold {
 public:
  explicit SharedHold(ReadMostlyLock& lock) : lock_(lock) { lock_.lock_shared(); }
  ~SharedHold() { lock_.unlock_shared(); }
  SharedHold(const SharedHold&) = delete;
  SharedHold& operator=(const SharedHold&) = delete;

 private:
  ReadMostlyLock& lock_;
};

// Holds `lock` exclusive for a scope.
class ExclusiveHold {
 public:
  explicit ExclusiveHold(ReadMostlyLock& lock) : lock_(lock) { lock_.lock(); }
  ~ExclusiveHold() { lock_.unlock(); }
  ExclusiveHold(const ExclusiveHold&) = delete;
  ExclusiveHold& operator=(const ExclusiveHold&) = delete;

 private:
  ReadMostlyLock& lock_;
};

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_READ_MOSTLY_LOCK_H_
