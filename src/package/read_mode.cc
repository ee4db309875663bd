// read_mode.cc - the process-wide read mode that packages take when they are opened.
#include "package/read_mode.h"

#include <atomic>

namespace VFS {

namespace {
std::atomic<ReadModeSetting> g_mode{ReadModeSetting::kPositional};
}  // namespace

void SetDefaultReadMode(ReadModeSetting mode) { g_mode.store(mode, std::memory_order_relaxed); }

ReadModeSetting DefaultReadMode() { return g_mode.load(std::memory_order_relaxed); }

}  // namespace VFS
