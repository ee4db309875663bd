// add_message.cc - the process-wide switch of the add message.
#include "package/add_message.h"

#include <atomic>

namespace VFS {

namespace {
std::atomic<bool> g_enabled{true};
}  // namespace

void SetAddMessageEnabled(bool on) { g_enabled.store(on, std::memory_order_relaxed); }

bool AddMessageEnabled() { return g_enabled.load(std::memory_order_relaxed); }

}  // namespace VFS
