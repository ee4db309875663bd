// manager.cc - the process-wide manager and its package registry.
#include "vfs/manager.h"

#include <atomic>
#include <cerrno>
#include <iterator>
#include <mutex>
#include <new>

#include "format/path_normalize.h"
#include "handle/cvfile.h"
#include "handle/extraction.h"
#include "package/package.h"
#include "platform/bytes_env.h"
#include "platform/env.h"
#include "platform/file_id.h"
#include "platform/loose_tree.h"
#include "platform/thread_state.h"
#include "vfs.h"
#include "vfs/open_failure.h"
#include "vfs/overlay.h"

namespace VFS {

namespace {
// Owns the one manager behind an atomic pointer and keeps its registry of packages and mounted
// directories. Each kind lives in two maps that must change together: one from key to priority,
// one from (priority, key) to the object. A lookup by name therefore takes two steps, while
// walking the second map gives search order. Packages can also be reached by file identity, so a
// second spelling of a path finds the same object.
std::atomic<VfsManager*> g_manager{nullptr};
// Numbers start at 1, because the constructor adds 1 to the old value; 0 is thus free to mean "no
// manager yet" in ThisThreadSearch.
std::atomic<uint64_t> g_generations{0};

// Serializes making and destroying the manager. The mutex is never deleted, so it stays usable
// while static objects are destroyed at exit.
std::mutex& CreationMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}

// Returns an empty string when the path cannot be normalized; callers test for that. `path` must
// not be null.
std::string RegistryKey(const char* path) {
  std::optional<std::string> key = NormalizePath(path, nullptr, PrefixMode::kWholeIfAbsent);
  return key ? *key : std::string();
}
}  // namespace

// Double-checked creation: the acquire load pairs with the release store, so a thread that sees
// the pointer also sees the finished object. The second load, under the mutex, catches a manager
// that another thread made while this one waited.
VfsManager* GetManager() {
  VfsManager* manager = g_manager.load(std::memory_order_acquire);
  if (manager != nullptr) return manager;
  std::lock_guard<std::mutex> lock(CreationMutex());
  manager = g_manager.load(std::memory_order_acquire);
  if (manager == nullptr) {
    manager = new VfsManager();
    g_manager.store(manager, std::memory_order_release);
  }
  return manager;
}

VfsManager* CurrentManager() { return g_manager.load(std::memory_order_acquire); }

void DestroyManager() {
  std::lock_guard<std::mutex> lock(CreationMutex());
  VfsManager* manager = g_manager.load(std::memory_order_acquire);
  if (manager == nullptr) return;
  // The pointer stays set while the clean-up runs: destroying a handle reaches the pool.
  manager->Clear();
  // The destructor runs Clear again, which then finds the containers already empty.
  delete manager;
  g_manager.store(nullptr, std::memory_order_release);
}

platform::ReadMostlyLock& RegistryLock() {
  static auto* lock = new platform::ReadMostlyLock();
  return *lock;
}

// Resets lazily: a thread that searched under generation 1 and calls again under generation 2
// finds a mismatch and starts from a fresh SearchState. No other thread's state has to be touched
// at shutdown.
SearchState& ThisThreadSearch(const VfsManager& manager) {
  struct Kept {
    uint64_t generation = 0;
    SearchState state;
  };
  Kept& kept = platform::ThisThreads<Kept>();
  if (kept.generation != manager.generation()) {
    kept.generation = manager.generation();
    kept.state = SearchState();
  }
  return kept.state;
}

VfsManager::VfsManager() : generation_(g_generations.fetch_add(1) + 1) {}

VfsManager::~VfsManager() { Clear(); }

// Looks for an existing registration three times: by key, by file identity before opening, and by
// identity of the file actually opened. `priority` is used only if all three miss.
Package* VfsManager::RegisterPackage(const char* path, int priority, OpenFailure* failure) {
  if (path == nullptr || *path == '\0') {
    if (failure != nullptr) *failure = {kBadName, "no package path"};
    return nullptr;
  }
  std::string key = RegistryKey(path);
  if (key.empty()) {
    if (failure != nullptr) *failure = {kBadName, "the package path names nothing"};
    return nullptr;
  }
  auto known = priorities_.find(key);
  if (known != priorities_.end()) return packages_.find({known->second, key})->second.get();
  const std::string localPath = platform::ToLocalPath(path);
  if (Package* same = FindByFile(localPath)) return same;
  // Memory that runs out while the package opens (its index may be large) refuses this package
  // alone; the caller goes on with the others.
  std::unique_ptr<Package> package;
  bool opened = false;
  // Cleared so that the value read after a failed open is not left over from an earlier call.
  errno = 0;
  try {
    package = std::make_unique<Package>();
    opened = package->OpenPackage(key, localPath);
  } catch (const std::bad_alloc&) {
    package.reset();
    if (failure != nullptr) *failure = {kOutOfMemory, std::string()};
    return nullptr;
  }
  if (!opened) {
    // Both causes are copied out before the package is destroyed: the flag lives inside it, and
    // its clean-up may overwrite errno.
    const int openError = errno;
    const bool lockRefused = package->lock().refused;
    package.reset();
    if (failure != nullptr) {
      *failure = lockRefused ? OpenFailure{kInUseElsewhere, "another process is editing it"}
                             : DiagnoseOpenFailure(localPath, openError);
    }
    return nullptr;
  }
  // Asked again of the file as opened: the path may have named another file a moment before.
  std::optional<platform::FileId> id = package->file()->Id();
  // Returning the package found here drops the newly opened one through its unique_ptr. Without an
  // identity the package is still registered, but only its key finds it.
  if (id) {
    auto same = byFile_.find(*id);
    if (same != byFile_.end()) return same->second;
  }
  Package* registered = package.get();
  packages_.emplace(RegistryOrder{priority, key}, std::move(package));
  priorities_.emplace(key, priority);
  if (id) byFile_.emplace(*id, registered);
  return registered;
}

// `failure` must not be null here, unlike in RegisterPackage. No entry goes into byFile_, so the
// package is found by its key alone.
Package* VfsManager::RegisterMemoryPackage(const char* name, const void* data, size_t size,
                                           int priority, OpenFailure* failure) {
  const std::string key = name != nullptr ? RegistryKey(name) : std::string();
  if (key.empty()) {
    *failure = {kBadName, "the name names nothing"};
    return nullptr;
  }
  if (priorities_.count(key) != 0 || overlayPriorities_.count(key) != 0) {
    *failure = {kBadName, "that name is registered already"};
    return nullptr;
  }
  // A path that no file has: the package's Env answers for it alone.
  const std::string localPath = "<memory>/" + key;
  // Declared before the package that uses it, so that on a failed open the locals are destroyed in
  // reverse order, package first.
  auto env = std::make_unique<platform::BytesEnv>(localPath, data, size);
  auto package = std::make_unique<Package>(env.get());
  if (!package->OpenPackage(key, localPath)) {
    *failure = {kNotAPackage, size < sizeof(PackageHeader)
                                  ? "shorter than a package header"
                                  : "the header is no package header of version 1"};
    return nullptr;
  }
  Package* registered = package.get();
  packages_.emplace(RegistryOrder{priority, key}, std::move(package));
  priorities_.emplace(key, priority);
  memoryEnvs_.emplace(registered, std::move(env));
  return registered;
}

void VfsManager::SetPriority(Package* package, int priority) {
  auto known = priorities_.find(package->path());
  if (known == priorities_.end() || known->second == priority) return;
  // Map keys are const, so the node is taken out, rekeyed and put back. The Package itself does
  // not move and pointers to it stay valid. For example, {0, "a"} becomes {5, "a"} and now sorts
  // ahead of every entry of priority 0.
  auto node = packages_.extract({known->second, package->path()});
  node.key().priority = priority;
  packages_.insert(std::move(node));
  known->second = priority;
}

int VfsManager::PriorityOf(const Package* package) const {
  auto known = priorities_.find(package->path());
  return known == priorities_.end() ? 0 : known->second;
}

bool VfsManager::HasOpenHandles(const Package* package) const {
  return pool_.AnyActive([package](const CVFile& handle) { return handle.openOn() == package; });
}

void VfsManager::Unregister(Package* package) {
  // The map is keyed by identity, so the package's entry has to be found by scanning the values.
  for (auto it = byFile_.begin(); it != byFile_.end();) {
    it = it->second == package ? byFile_.erase(it) : std::next(it);
  }
  auto known = priorities_.find(package->path());
  if (known == priorities_.end()) return;
  // Copied because erasing `known` destroys the string it refers to.
  const RegistryOrder order{known->second, known->first};
  priorities_.erase(known);
  packages_.erase(order);
  // The package is gone by now and its pointer serves only as a key. The Env goes last because the
  // package was opened through it.
  memoryEnvs_.erase(package);
}

Package* VfsManager::FindPackage(const char* name) const {
  if (name == nullptr) return nullptr;
  auto known = priorities_.find(RegistryKey(name));
  if (known != priorities_.end())
    return packages_.find({known->second, known->first})->second.get();
  return FindByFile(platform::ToLocalPath(name));
}

Package* VfsManager::FindByFile(const std::string& localPath) const {
  // With no identities recorded, the file system need not be asked.
  if (byFile_.empty() || localPath.empty()) return nullptr;
  std::optional<platform::FileId> id = platform::CurrentEnv()->IdOfPath(localPath);
  if (!id) return nullptr;
  auto it = byFile_.find(*id);
  return it == byFile_.end() ? nullptr : it->second;
}

Package* VfsManager::FindOwningPackage(const char* path) const {
  if (path == nullptr || *path == '\0') return nullptr;
  // The map's order makes the first hit the winner. Each access lock is released before the next
  // is taken.
  for (const auto& entry : packages_) {
    platform::SharedHold held(entry.second->accessLock());
    if (entry.second->Exists(path)) return entry.second.get();
  }
  return nullptr;
}

Overlay* VfsManager::RegisterOverlay(const char* dir, int priority, OpenFailure* failure) {
  // Trailing backslashes are stripped below, so a key "mods\" becomes "mods"; a lone "\" is kept.
  // FindOverlay must strip in the same way or it would miss the entry.
  std::string key = dir != nullptr ? RegistryKey(dir) : std::string();
  while (key.size() > 1 && key.back() == '\\') key.pop_back();
  if (key.empty()) {
    *failure = {kBadName,
                dir == nullptr || *dir == '\0' ? "no directory" : "the name names nothing"};
    return nullptr;
  }
  auto known = overlayPriorities_.find(key);
  if (known != overlayPriorities_.end()) {
    // Mounting again keeps the same Overlay object, so earlier pointers to it remain valid; only
    // its place and its snapshot change.
    auto node = overlays_.extract({known->second, key});
    Overlay* overlay = node.mapped().get();
    node.key().priority = priority;
    overlays_.insert(std::move(node));
    known->second = priority;
    overlay->Rescan();
    return overlay;
  }
  if (priorities_.count(key) != 0) {
    *failure = {kNotAPackage, "a package is registered under that name"};
    return nullptr;
  }
  const std::string localDir = platform::ToLocalPath(dir);
  // On failure, an identity for the path shows that something other than a directory exists there,
  // which selects between the two errors.
  if (!platform::IsDirectory(localDir)) {
    *failure = platform::CurrentEnv()->IdOfPath(localDir)
                   ? OpenFailure{kNotAPackage, "not a directory"}
                   : OpenFailure{kNoPackage, "no such directory"};
    return nullptr;
  }
  std::unique_ptr<Overlay> overlay = Overlay::Open(key, localDir);
  if (overlay == nullptr) {
    *failure = {kIoError, "the directory cannot be listed"};
    return nullptr;
  }
  Overlay* registered = overlay.get();
  overlays_.emplace(RegistryOrder{priority, key}, std::move(overlay));
  overlayPriorities_.emplace(key, priority);
  return registered;
}

Overlay* VfsManager::FindOverlay(const char* name) const {
  if (name == nullptr || overlays_.empty()) return nullptr;
  std::string key = RegistryKey(name);
  while (key.size() > 1 && key.back() == '\\') key.pop_back();
  auto known = overlayPriorities_.find(key);
  if (known == overlayPriorities_.end()) return nullptr;
  return overlays_.find({known->second, key})->second.get();
}

void VfsManager::UnregisterOverlay(Overlay* overlay) {
  auto known = overlayPriorities_.find(overlay->path());
  if (known == overlayPriorities_.end()) return;
  const RegistryOrder order{known->second, known->first};
  overlayPriorities_.erase(known);
  // The handles must be moved out before the erase below destroys the overlay that owns them.
  for (auto& handle : overlay->TakeHandles()) retiredLoose_.push_back(std::move(handle));
  overlays_.erase(order);
}

bool VfsManager::AnyHolds(const char* path) const {
  // Without mounted directories the packages alone decide, so the merged walk is skipped.
  if (overlays_.empty()) return FindOwningPackage(path) != nullptr;
  if (path == nullptr || *path == '\0') return false;
  // Only packages have an access lock to take; the walk stops at the first source that answers
  // true.
  return VisitSources([path](const Source& source) {
    if (source.overlay != nullptr) return source.overlay->Holds(path);
    platform::SharedHold held(source.package->accessLock());
    return source.package->Exists(path);
  });
}

void VfsManager::Clear() {
  // Packages go first, in registry order; destroying a handle later touches no package.
  byFile_.clear();
  // Resetting one by one fixes the order of destruction, which clear() alone does not promise.
  for (auto& entry : packages_) entry.second.reset();
  packages_.clear();
  priorities_.clear();
  // Must follow the packages, which were opened through these Envs.
  memoryEnvs_.clear();
  overlays_.clear();
  overlayPriorities_.clear();
  retiredLoose_.clear();
  pool_.DestroyAll();
  ReleaseExtractionBuffer();
}

}  // namespace VFS
