// thread_state.cc - per-thread slots as pthread keys.
#include "platform/thread_state.h"

#include <pthread.h>

namespace VFS::platform {

ThreadSlot::ThreadSlot(Destroy destroy) : key_(0), valid_(false) {
  pthread_key_t key;
  if (pthread_key_create(&key, destroy) == 0) {
    key_ = static_cast<unsigned long>(key);
    valid_ = true;
  }
}

void* ThreadSlot::Get() const {
  return valid_ ? pthread_getspecific(static_cast<pthread_key_t>(key_)) : nullptr;
}

void ThreadSlot::Set(void* value) const {
  if (valid_) pthread_setspecific(static_cast<pthread_key_t>(key_), value);
}

}  // namespace VFS::platform
