// fork_count.cc - ForkCount on POSIX: a handler that runs in every child made by fork().
#include "platform/fork_count.h"

#include <pthread.h>

#include <atomic>

namespace VFS::platform {

namespace {
std::atomic<uint64_t> g_forks{0};
// Async-signal-safe: it runs in the child before fork returns there.
void ChildAfterFork() { g_forks.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

uint64_t ForkCount() {
  // Registered at the first question: a fork before it leaves nothing of the library's threads.
  static const int registered = pthread_atfork(nullptr, nullptr, ChildAfterFork);
  (void)registered;
  return g_forks.load(std::memory_order_acquire);
}

}  // namespace VFS::platform
