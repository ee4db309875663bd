// thread_state.h - state that each thread keeps of its own (its last error, its directory search,
// its last lookup), made on a thread's first use and destroyed when the thread ends.
//
// C++'s thread_local would do, but objects with destructors in a thread_local of a Windows DLL
// built with MinGW-w64 are destroyed twice as a thread ends; the platform's own per-thread slots
// (pthread keys, fiber-local storage) have no such trouble, so the state lives there.
#ifndef VFS_PLATFORM_THREAD_STATE_H_
#define VFS_PLATFORM_THREAD_STATE_H_

namespace VFS::platform {

// One slot that every thread has, holding a pointer of that thread's own (null at first). When a
// thread ends with a pointer in the slot, `destroy` is called with it on that thread, as long as
// the library is loaded: unloading it gives every slot back to the system first, and a thread
// that ends after that leaves its pointer as it is (see the platforms' thread_state.cc).
class ThreadSlot {
 public:
  using Destroy = void (*)(void*);
  explicit ThreadSlot(Destroy destroy);
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;

  // False when the system had no slot to give: every thread then shares one object.
  bool valid() const { return valid_; }
  void* Get() const;
  void Set(void* value) const;

 private:
  unsigned long key_;
  bool valid_;
};

// The calling thread's T, made (value-initialized) on first use. Slots are made once per T and
// given back only as the library is unloaded.
//
// The calls that every lookup makes ask for their state several times, so each thread also keeps
// its T's address in a plain thread_local pointer, which holds no destructor and so meets none of
// the trouble above; the slot's destroy clears it on the ending thread before the T goes, so a
// later use on that thread (a destructor of another thread-local) makes a new T as it did before.
// Windows keeps the fiber-local slot alone: a thread there may run several fibers, each with state
// of its own.
template <typename T>
T& ThisThreads() {
#if !defined(_WIN32)
  static thread_local T* mine = nullptr;
  if (mine != nullptr) return *mine;
  static ThreadSlot* slot = new ThreadSlot([](void* p) {
    mine = nullptr;
    delete static_cast<T*>(p);
  });
#else
  static ThreadSlot* slot = new ThreadSlot([](void* p) { delete static_cast<T*>(p); });
#endif
  if (!slot->valid()) {
    static T* shared = new T();
    return *shared;
  }
  T* state = static_cast<T*>(slot->Get());
  if (state == nullptr) {
    state = new T();
    slot->Set(state);
  }
#if !defined(_WIN32)
  mine = state;
#endif
  return *state;
}

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_THREAD_STATE_H_
