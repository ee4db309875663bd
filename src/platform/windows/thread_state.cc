// thread_state.cc - per-thread slots as fiber-local storage, whose callback runs as a thread ends.
#include "platform/thread_state.h"

#include <windows.h>

namespace VFS::platform {

// The callback is called as a plain function of one pointer: on x86-64, the only Windows target,
// there is one calling convention.
ThreadSlot::ThreadSlot(Destroy destroy) : key_(0), valid_(false) {
  const DWORD index = FlsAlloc(reinterpret_cast<PFLS_CALLBACK_FUNCTION>(destroy));
  if (index != FLS_OUT_OF_INDEXES) {
    key_ = index;
    valid_ = true;
  }
}

void* ThreadSlot::Get() const { return valid_ ? FlsGetValue(static_cast<DWORD>(key_)) : nullptr; }

void ThreadSlot::Set(void* value) const {
  if (valid_) FlsSetValue(static_cast<DWORD>(key_), value);
}

}  // namespace VFS::platform
