// fault_injection.cc - the process-wide fault hook.
#include "platform/fault_injection.h"

namespace VFS::platform {

namespace {
IoFaultHook* g_hook = nullptr;
}

void SetIoFaultHook(IoFaultHook hook) {
  delete g_hook;
  g_hook = hook ? new IoFaultHook(std::move(hook)) : nullptr;
}

bool ShouldFail(IoOp op) { return g_hook != nullptr && (*g_hook)(op); }

}  // namespace VFS::platform
