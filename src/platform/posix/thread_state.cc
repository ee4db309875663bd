// thread_state.cc - per-thread slots as pthread keys, deleted again when the library is unloaded.
//
// A key's destroy function is library code. A thread that used the library and ends after the
// library has been unloaded (dlclose) would be handed to a function that is no longer mapped, so
// every key is deleted as the library goes, before its code does: the state of threads still
// alive then is not destroyed (a few small objects per such thread stay allocated), and nothing of
// the library runs as they end.
#include "platform/thread_state.h"

#include <pthread.h>

#include <atomic>
#include <mutex>

namespace VFS::platform {

namespace {

// Far more than the kinds of per-thread state the library has; a slot past it is still made,
// only not deleted at unload.
constexpr int kMostKeys = 16;

// Constant-initialized, so that a slot made during another file's static initialization finds
// them ready, and never destroyed before DeleteKeys runs.
std::mutex g_keysMutex;
pthread_key_t g_keys[kMostKeys];
int g_keyCount = 0;
std::atomic<bool> g_unloaded{false};

// Runs as the library is unloaded (and as the process exits, where it changes nothing a thread
// still running would see but the destroy at its end).
__attribute__((destructor)) void DeleteKeys() {
  std::lock_guard<std::mutex> guard(g_keysMutex);
  for (int i = 0; i < g_keyCount; ++i) pthread_key_delete(g_keys[i]);
  g_keyCount = 0;
  g_unloaded.store(true, std::memory_order_relaxed);
}

}  // namespace

ThreadSlot::ThreadSlot(Destroy destroy) : key_(0), valid_(false) {
  std::lock_guard<std::mutex> guard(g_keysMutex);
  pthread_key_t key;
  if (g_unloaded.load(std::memory_order_relaxed) || pthread_key_create(&key, destroy) != 0) return;
  key_ = static_cast<unsigned long>(key);
  valid_ = true;
  if (g_keyCount < kMostKeys) g_keys[g_keyCount++] = key;
}

// Once the keys are deleted their numbers may name keys of the host's: nothing is read or set
// through them then.
void* ThreadSlot::Get() const {
  return valid_ && !g_unloaded.load(std::memory_order_relaxed)
             ? pthread_getspecific(static_cast<pthread_key_t>(key_))
             : nullptr;
}

void ThreadSlot::Set(void* value) const {
  if (valid_ && !g_unloaded.load(std::memory_order_relaxed))
    pthread_setspecific(static_cast<pthread_key_t>(key_), value);
}

}  // namespace VFS::platform
