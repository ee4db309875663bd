// handle_pool.h - every handle the library has made: the active list and the pool of closed ones.
//
// Closed handles are reused last-closed-first, so steady opening and closing allocates nothing once
// the pool holds as many handles as are ever open at once. The pool never shrinks before clean-up.
#ifndef VFS_HANDLE_HANDLE_POOL_H_
#define VFS_HANDLE_HANDLE_POOL_H_

#include <vector>

namespace VFS {

class CVFile;

class HandlePool {
 public:
  HandlePool() = default;
  HandlePool(const HandlePool&) = delete;
  HandlePool& operator=(const HandlePool&) = delete;
  ~HandlePool() { DestroyAll(); }

  // The most recently closed handle, or a new one; appended to the active list, marked in use.
  CVFile* Acquire();
  // Moves `handle` from the active list to the pool; nothing when it is not active.
  void Release(CVFile* handle);
  // Takes a handle that is being destroyed off both lists, so the pool never hands it out.
  void Forget(CVFile* handle);
  // Destroys every active handle, then every pooled one.
  void DestroyAll();

  const std::vector<CVFile*>& active() const { return active_; }
  const std::vector<CVFile*>& pooled() const { return free_; }

 private:
  std::vector<CVFile*> active_;  // in the order handed out
  std::vector<CVFile*> free_;    // a stack: the back is the most recently closed
};

}  // namespace VFS

#endif  // VFS_HANDLE_HANDLE_POOL_H_
