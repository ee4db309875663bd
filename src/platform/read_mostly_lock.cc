// read_mostly_lock.cc - per-thread reader counters and a writer flag.
//
// A reader announces itself in its counter, then looks at the flag; a writer raises the flag, then
// looks at every counter. With sequentially consistent operations on both sides, at least one of
// them sees the other: either the reader backs out and waits, or the writer waits for the reader.
//
// A reader that backs out counts itself in waiting_ until it is in. A writer that ends its hold
// while readers wait gives them a turn; the next writer, before it raises the flag, waits until
// every waiting reader is in and the turn is over. Readers that arrive during the turn go straight
// in, as they would with no writer about. A turn lasts three times the write's hold, a few
// milliseconds at most.
#include "platform/read_mostly_lock.h"

#include <algorithm>
#include <thread>

namespace VFS::platform {

namespace {

// The part of the readers' turn worth sleeping through rather than spinning: above the slack
// of a sleep's wake-up.
constexpr std::chrono::microseconds kSleepThrough{200};

// Spins briefly, then gives the core away while `busy` holds.
template <typename Busy>
void WaitWhile(Busy busy) {
  for (int spins = 0; busy(); ++spins) {
    if (spins >= 64) std::this_thread::yield();
  }
}

// The calling thread's number plus one, 0 until it first asks: a constant initializer, so that
// reading it needs no check that a thread's copy has been made.
thread_local size_t t_numberPlusOne = 0;
std::atomic<size_t> g_nextNumber{0};

}  // namespace

size_t ThreadNumber() {
  size_t n = t_numberPlusOne;
  if (n == 0) {
    n = g_nextNumber.fetch_add(1, std::memory_order_relaxed) + 1;
    t_numberPlusOne = n;
  }
  return n - 1;
}

void ReadMostlyLock::lock_shared() {
  std::atomic<uint32_t>& readers = slots_[ThisThreadSlot()].readers;
  bool counted = false;  // in waiting_
  for (;;) {
    readers.fetch_add(1, std::memory_order_seq_cst);
    if (!writing_.load(std::memory_order_seq_cst)) break;
    readers.fetch_sub(1, std::memory_order_seq_cst);
    if (!counted) {
      waiting_.fetch_add(1, std::memory_order_seq_cst);
      counted = true;
    }
    WaitWhile([this] { return writing_.load(std::memory_order_seq_cst); });
  }
  if (counted) waiting_.fetch_sub(1, std::memory_order_seq_cst);
}

void ReadMostlyLock::unlock_shared() {
  slots_[ThisThreadSlot()].readers.fetch_sub(1, std::memory_order_seq_cst);
}

void ReadMostlyLock::lock() {
  writers_.lock();
  // The readers' turn after the last write: those it turned away get in first, then the others
  // have the rest of the turn. A long turn is slept through, so that the writer does not take a
  // core from the readers meanwhile.
  const Clock::duration turnLeft = turnEnds_ - Clock::now();
  if (turnLeft > kSleepThrough) std::this_thread::sleep_for(turnLeft - kSleepThrough / 2);
  WaitWhile([this] {
    const Clock::time_point now = Clock::now();
    return now < turnEnds_ || (waiting_.load(std::memory_order_seq_cst) != 0 && now < waitersDue_);
  });
  writing_.store(true, std::memory_order_seq_cst);
  for (Slot& slot : slots_) {
    WaitWhile([&slot] { return slot.readers.load(std::memory_order_seq_cst) != 0; });
  }
  heldSince_ = Clock::now();
}

void ReadMostlyLock::unlock() {
  if (waiting_.load(std::memory_order_seq_cst) != 0) {
    const Clock::time_point now = Clock::now();
    turnEnds_ = now + std::min<Clock::duration>(3 * (now - heldSince_), kMostTurn);
    waitersDue_ = now + kMostWaitForWaiters;
  }
  writing_.store(false, std::memory_order_seq_cst);
  writers_.unlock();
}

}  // namespace VFS::platform
