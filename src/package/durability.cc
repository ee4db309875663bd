// durability.cc - the process-wide durability level.
#include "package/durability.h"

#include <atomic>

namespace VFS {

namespace {
std::atomic<int> g_level{static_cast<int>(DurabilityLevel::kFull)};
// Batches open across the process, whichever thread opened them. Relaxed order suffices for the
// count itself but publishes no other data between threads.
std::atomic<int> g_batches{0};
}  // namespace

void SetDurabilityLevel(DurabilityLevel level) {
  g_level.store(static_cast<int>(level), std::memory_order_relaxed);
}

DurabilityLevel CurrentDurability() {
  return static_cast<DurabilityLevel>(g_level.load(std::memory_order_relaxed));
}

void BeginDurabilityBatch() { g_batches.fetch_add(1, std::memory_order_relaxed); }

bool EndDurabilityBatch() {
  int open = g_batches.load(std::memory_order_relaxed);
  // A failed exchange reloads `open`, so the test against zero is repeated and an unmatched end
  // cannot take the count below zero.
  while (open > 0 && !g_batches.compare_exchange_weak(open, open - 1, std::memory_order_relaxed)) {
  }
  // `open` still holds the count before the decrement: 1 gives true, 2 leaves one batch open and
  // gives false, 0 skipped the loop.
  return open == 1;
}

bool DurabilityBatchOpen() { return g_batches.load(std::memory_order_relaxed) > 0; }

}  // namespace VFS
