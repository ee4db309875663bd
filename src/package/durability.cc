// durability.cc - the process-wide durability level.
#include "package/durability.h"

#include <atomic>

namespace VFS {

namespace {
std::atomic<int> g_level{static_cast<int>(DurabilityLevel::kFull)};
}  // namespace

void SetDurabilityLevel(DurabilityLevel level) {
  g_level.store(static_cast<int>(level), std::memory_order_relaxed);
}

DurabilityLevel CurrentDurability() {
  return static_cast<DurabilityLevel>(g_level.load(std::memory_order_relaxed));
}

}  // namespace VFS
