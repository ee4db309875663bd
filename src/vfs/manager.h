// manager.h - the one process-wide object that holds the library's state: the registry of open
// packages and every handle (active or pooled).
//
// The manager is made on first use and destroyed by ShutdownVFS. Any thread may call the library:
// the registry is guarded by RegistryLock (shared for lookups and opens, exclusive for the calls
// that register or unregister packages), the handle pool by a lock of its own, each package by
// its access and stream locks (package.h). Locks are taken in that order: registry, package
// access, package stream; the pool's and the held slots' locks are taken last and alone.
#ifndef VFS_VFS_MANAGER_H_
#define VFS_VFS_MANAGER_H_

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "handle/handle_pool.h"
#include "platform/env.h"
#include "platform/file_id.h"
#include "platform/read_mostly_lock.h"

namespace VFS {

class CVFile;
class LooseFile;
class Overlay;
class Package;
struct OpenFailure;

// A package's place in the search order: higher priority first, then ascending byte-wise order of
// the normalized package paths.
struct RegistryOrder {
  int priority = 0;
  std::string path;
  bool operator<(const RegistryOrder& other) const {
    if (priority != other.priority) return priority > other.priority;
    return path < other.path;
  }
};

// One place of the search order: a package or a mounted directory (the other is null).
struct Source {
  Package* package = nullptr;
  Overlay* overlay = nullptr;
};

class VfsManager {
 public:
  using Registry = std::map<RegistryOrder, std::unique_ptr<Package>>;
  using Overlays = std::map<RegistryOrder, std::unique_ptr<Overlay>>;

  VfsManager();
  ~VfsManager();
  VfsManager(const VfsManager&) = delete;
  VfsManager& operator=(const VfsManager&) = delete;

  // Opens and registers the package file `path` (normalized for the key; opened through its own
  // spelling with '\' turned into '/'). Returns the registered package, also when it already was:
  // under the same key, or as the same file (platform/file_id.h) reached through another spelling,
  // which is then not opened again and keeps the key of the spelling that registered it. A new
  // package takes `priority`; a registered one keeps its own. Null when it cannot be registered,
  // with `*failure` (when not null) saying why.
  Package* RegisterPackage(const char* path, int priority = 0, OpenFailure* failure = nullptr);
  // Registers the package held in the `size` bytes at `data` (borrowed: the caller keeps them
  // alive and unchanged until the package is unregistered) under the registry key of `name`, with
  // `priority`. It is opened through an Env of its own (platform/bytes_env.h) that refuses every
  // open for writing. Null when `name` is empty or registered already (kBadName) or the bytes are
  // no package (kNotAPackage), with `*failure` saying why.
  Package* RegisterMemoryPackage(const char* name, const void* data, size_t size, int priority,
                                 OpenFailure* failure);
  // Moves a registered package to `priority` in the search order.
  void SetPriority(Package* package, int priority);
  // The priority of a registered package.
  int PriorityOf(const Package* package) const;
  // Whether an open handle reads one of the package's files.
  bool HasOpenHandles(const Package* package) const;
  // Destroys a registered package and forgets it (its key and its file identity).
  void Unregister(Package* package);
  // The package registered under `name` (normalized), else the registered package that is the
  // file `name` names locally, or null. Never registers.
  Package* FindPackage(const char* name) const;
  // The first package in search order that holds `path`, or null.
  Package* FindOwningPackage(const char* path) const;
  // Destroys every package, then every handle, then the extraction buffer.
  void Clear();

  // ---- Mounted directories (overlay.h) ----

  // Mounts the local directory `dir` with `priority`, or gives a mounted one that priority and
  // takes its snapshot again. Null when it cannot be mounted, with `*failure` saying why: no such
  // directory (kNoPackage), a file that is no directory (kNotAPackage), one that cannot be listed
  // (kIoError), a name that names nothing (kBadName).
  Overlay* RegisterOverlay(const char* dir, int priority, OpenFailure* failure);
  // The mounted directory that `name` names (its registry key), or null.
  Overlay* FindOverlay(const char* name) const;
  // Destroys a mounted directory and forgets it.
  void UnregisterOverlay(Overlay* overlay);
  const Overlays& overlays() const { return overlays_; }
  // Whether nothing is registered: no package and no mounted directory.
  bool Empty() const { return packages_.empty() && overlays_.empty(); }
  // Whether the first place in search order that holds `path` exists.
  bool AnyHolds(const char* path) const;

  // Calls `f(source)` for every package and mounted directory in search order, from the one after
  // `after` on (from the first when `after` names neither), until `f` returns true; whether one
  // did.
  template <typename F>
  bool VisitSources(F f, Source after = Source()) const {
    auto package = packages_.begin();
    auto overlay = overlays_.begin();
    bool skipping = after.package != nullptr || after.overlay != nullptr;
    while (package != packages_.end() || overlay != overlays_.end()) {
      const bool takePackage = overlay == overlays_.end() ||
                               (package != packages_.end() && package->first < overlay->first);
      Source here;
      if (takePackage) {
        here.package = (package++)->second.get();
      } else {
        here.overlay = (overlay++)->second.get();
      }
      if (skipping) {
        skipping = here.package != after.package || here.overlay != after.overlay;
        continue;
      }
      if (f(here)) return true;
    }
    return false;
  }

  CVFile* AcquireFile() { return pool_.Acquire(); }
  void ReleaseFile(CVFile* handle) { pool_.Release(handle); }

  const Registry& packages() const { return packages_; }
  HandlePool& pool() { return pool_; }

  // Made anew for every manager, so that state kept per thread (the directory search) can tell
  // that the manager it was made with is gone.
  uint64_t generation() const { return generation_; }

 private:
  // The package that each registered file is, for every package whose identity could be asked.
  Package* FindByFile(const std::string& localPath) const;
  Registry packages_;
  std::map<std::string, int> priorities_;  // normalized path to priority, for every package
  std::map<platform::FileId, Package*> byFile_;
  // The Env of each package held in memory; destroyed after its package.
  std::map<const Package*, std::unique_ptr<platform::Env>> memoryEnvs_;
  Overlays overlays_;
  // The closed handles of unmounted directories, kept until ShutdownVFS as pooled handles are.
  std::vector<std::unique_ptr<LooseFile>> retiredLoose_;
  std::map<std::string, int> overlayPriorities_;  // registry key to priority
  HandlePool pool_;
  uint64_t generation_;
};

// Directory search state of one thread (search.cc): searchDir holds the `dir` of the thread's most
// recent FindFileInDir as given (not normalized); nullopt after a call with a null `dir`, which
// names no directory in any package. It starts as "", the root, and starts again with each
// manager.
struct SearchState {
  bool searchRestricted = false;
  std::optional<std::string> searchDir = std::string();
};
SearchState& ThisThreadSearch(const VfsManager& manager);

// The lock of the registry; it outlives every manager.
platform::ReadMostlyLock& RegistryLock();

// The manager, made on first use. Safe from any thread; REQUIRES: the caller holds RegistryLock
// (shared or exclusive), so that no ShutdownVFS destroys the manager meanwhile.
VfsManager* GetManager();
// The manager if one exists, else null; never makes one.
VfsManager* CurrentManager();
// Clears and destroys the manager; the next GetManager makes a new one. REQUIRES: the caller
// holds RegistryLock exclusive.
void DestroyManager();

}  // namespace VFS

#endif  // VFS_VFS_MANAGER_H_
