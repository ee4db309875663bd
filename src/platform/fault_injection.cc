// fault_injection.cc - the process-wide fault hook and flush observer.
#include "platform/fault_injection.h"

namespace VFS::platform {

namespace {
IoFaultHook* g_hook = nullptr;
FlushObserver* g_flushObserver = nullptr;
}  // namespace

void SetIoFaultHook(IoFaultHook hook) {
  delete g_hook;
  // An empty function is kept as null, because calling it in ShouldFail would throw
  // std::bad_function_call.
  g_hook = hook ? new IoFaultHook(std::move(hook)) : nullptr;
}

bool ShouldFail(IoOp op) { return g_hook != nullptr && (*g_hook)(op); }

void SetFlushObserver(FlushObserver observer) {
  // The old observer is destroyed before the new one is stored, so an observer must not call this
  // while it runs.
  delete g_flushObserver;
  g_flushObserver = observer ? new FlushObserver(std::move(observer)) : nullptr;
}

void NotifyFlushed(FILE* stream) {
  if (g_flushObserver != nullptr) (*g_flushObserver)(stream);
}

}  // namespace VFS::platform
