// read_mostly_lock_test.cc - the package's and the registry's reader-writer lock: a writer that
// takes it back to back never shuts readers out.
#include "platform/read_mostly_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vfs_test {
namespace {

using VFS::platform::ReadMostlyLock;

// A reader that a write turned away gets in before the next write begins, however soon the
// writer comes back: otherwise a thread that adds and deletes back to back holds the readers off
// for as long as it keeps writing.
TEST(ReadMostlyLockTest, AReaderTurnedAwayGetsInBeforeTheNextWrite) {
  ReadMostlyLock lock;
  for (int round = 0; round < 50; ++round) {
    std::atomic<bool> entered{false};
    lock.lock();
    std::thread reader([&] {
      lock.lock_shared();
      entered = true;
      lock.unlock_shared();
    });
    while (lock.waitingReaders() == 0) std::this_thread::yield();
    lock.unlock();
    lock.lock();
    const bool before = entered;
    lock.unlock();
    reader.join();
    ASSERT_TRUE(before) << "round " << round;
  }
  EXPECT_EQ(lock.waitingReaders(), 0u);
}

// The readers' turn after a long write is short: a write that held the lock for a long time (a
// large add) delays the next write by a few milliseconds at most, not by three times its own
// length, even when the readers it turned away are long gone.
TEST(ReadMostlyLockTest, TheTurnAfterALongWriteIsShort) {
  using Clock = std::chrono::steady_clock;
  ReadMostlyLock lock;
  lock.lock();
  std::thread reader([&] {
    lock.lock_shared();
    lock.unlock_shared();
  });
  while (lock.waitingReaders() == 0) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  lock.unlock();
  reader.join();
  const Clock::time_point asked = Clock::now();
  lock.lock();
  const auto waited = Clock::now() - asked;
  lock.unlock();
  // Without a bound the turn would last 900 ms.
  EXPECT_LT(waited, std::chrono::milliseconds(200));
}

}  // namespace
}  // namespace vfs_test
