// thread_state.cc - per-thread slots as fiber-local storage, whose callback runs as a thread ends,
// and given back when the library is unloaded.
//
// A slot's callback is library code: a thread that used the library and ends after FreeLibrary
// would be handed to a function that is no longer mapped. So as the DLL is unloaded every slot
// is freed, which calls the callback on the unloading thread for each thread's state still held
// (no thread runs library code then). When the process ends instead, the slots are left alone:
// the other threads are gone by then, and a copy of the library linked into a program may still
// be in use by threads while the program's static objects go.
#include "platform/thread_state.h"

#include <windows.h>

#include <mutex>

namespace VFS::platform {

namespace {

// Far more than the kinds of per-thread state the library has; a slot past it is still made,
// only not freed at unload.
constexpr int kMostSlots = 16;

std::mutex g_slotsMutex;
DWORD g_slots[kMostSlots];
int g_slotCount = 0;

}  // namespace

// The callback is called as a plain function of one pointer: on x86-64, the only Windows target,
// there is one calling convention.
ThreadSlot::ThreadSlot(Destroy destroy) : key_(0), valid_(false) {
  const DWORD index = FlsAlloc(reinterpret_cast<PFLS_CALLBACK_FUNCTION>(destroy));
  if (index != FLS_OUT_OF_INDEXES) {
    key_ = index;
    valid_ = true;
    std::lock_guard<std::mutex> guard(g_slotsMutex);
    if (g_slotCount < kMostSlots) g_slots[g_slotCount++] = index;
  }
}

void* ThreadSlot::Get() const { return valid_ ? FlsGetValue(static_cast<DWORD>(key_)) : nullptr; }

void ThreadSlot::Set(void* value) const {
  if (valid_) FlsSetValue(static_cast<DWORD>(key_), value);
}

}  // namespace VFS::platform

// Called by the C runtime's entry point of the DLL; a program linking the library's objects
// never calls it. `reserved` is null for FreeLibrary and set when the process ends.
extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    using namespace VFS::platform;
    std::lock_guard<std::mutex> guard(g_slotsMutex);
    for (int i = 0; i < g_slotCount; ++i) FlsFree(g_slots[i]);
    g_slotCount = 0;
  }
  return TRUE;
}
