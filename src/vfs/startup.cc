// startup.cc - the exported frame: start-up, shut-down, the package directory, the existence test
// and the stubs.
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "package/package.h"
#include "platform/env.h"
#include "platform/read_mostly_lock.h"
#include "vfs.h"
#include "vfs/last_error.h"
#include "vfs/manager.h"
#include "vfs/open_failure.h"
#include "vfs/out_of_memory.h"

namespace VFS {

const char* const g_vfs_dir = "..\\resources\\";

namespace {
// Changed and read with the registry's lock held exclusive.
bool g_initialized = false;
// The directory InitVFS scans, with a trailing separator; null: g_vfs_dir. The directories set
// last stay allocated, up to kKeptDirs of them: a directory set again that is still kept is
// handed out as the same string, and a new one takes the place of the one chosen longest ago,
// which is never the current one. So a pointer that GetPackageDir handed out stays valid through
// the next SetPackageDir, as promised, and for as long as a host only switches among a few
// directories (threads that read the directory while others set it again never read a freed
// string); and the memory held stays the same however often a host sets the directory. The kept
// strings are never destroyed, so that no thread reads one after the static destructors ran.
constexpr size_t kKeptDirs = 8;
struct KeptDir {
  std::unique_ptr<std::string> dir;
  uint64_t chosen = 0;  // when it was last set: a number of calls, 0 for an empty place
};
using KeptDirs = std::array<KeptDir, kKeptDirs>;
std::atomic<const std::string*> g_packageDir{nullptr};
KeptDirs* g_keptDirs = nullptr;
uint64_t g_dirsChosen = 0;  // the SetPackageDir calls that named a directory

// The place for `dir`: the one that holds it, else the one chosen longest ago (or an empty one).
KeptDir& PlaceFor(KeptDirs& kept, const std::string& dir) {
  KeptDir* oldest = &kept[0];
  for (KeptDir& place : kept) {
    if (place.dir != nullptr && *place.dir == dir) return place;
    if (place.chosen < oldest->chosen) oldest = &place;
  }
  return *oldest;
}

void Trace(const std::string& text) { platform::CurrentEnv()->DebugOutput(text.c_str()); }

// GetPackageDir as a string.
std::string PackageDir() { return GetPackageDir(); }
}  // namespace

int SetPackageDir(const char* dir) try {
  if (dir != nullptr && *dir == '\0') return RecordError(kBadName, "empty package directory");
  platform::ExclusiveHold registryHold(RegistryLock());
  if (dir == nullptr) {
    g_packageDir.store(nullptr, std::memory_order_release);
    return RecordError(kOk);
  }
  auto named = std::make_unique<std::string>(dir);
  const char last = named->back();
  if (last != '/' && last != '\\') *named += '/';
  if (g_keptDirs == nullptr) g_keptDirs = new KeptDirs();
  KeptDir& place = PlaceFor(*g_keptDirs, *named);
  place.chosen = ++g_dirsChosen;
  if (place.dir == nullptr || *place.dir != *named) {
    // The current directory was chosen last: it is never the one that goes here.
    g_packageDir.store(named.get(), std::memory_order_release);
    place.dir = std::move(named);
  } else {
    g_packageDir.store(place.dir.get(), std::memory_order_release);
  }
  return RecordError(kOk);
} catch (const std::bad_alloc&) {
  return OutOfMemory();
}

const char* GetPackageDir() {
  const std::string* dir = g_packageDir.load(std::memory_order_acquire);
  return dir != nullptr ? dir->c_str() : g_vfs_dir;
}

int InitVFS() try {
  RecordSuccess();
  platform::ExclusiveHold registryHold(RegistryLock());
  if (g_initialized) return 0;
  VfsManager* manager = GetManager();
  const std::string dir = PackageDir();
  errno = 0;
  auto names = platform::CurrentEnv()->ListMatching(platform::ToLocalPath(dir), "*.pak");
  if (!names) {
    const int error = errno;
    const int code = error == ENOENT || error == ENOTDIR ? kNoPackage : kIoError;
    RecordError(code, "package directory " + dir + ": " + SystemErrorText(error));
    Trace("VFS: no package directory " + dir + ": " + SystemErrorText(error) + "\n");
    return 0;
  }
  if (names->empty()) {
    RecordError(kNoPackage, "no *.pak in " + dir);
    Trace("VFS: no *.pak in " + dir + "\n");
    return 0;
  }
  int count = 0;
  for (const std::string& name : *names) {
    if (name.empty()) continue;
    const std::string path = dir + name;
    OpenFailure failure{kOk, std::string()};
    if (manager->RegisterPackage(path.c_str(), 0, &failure)) {
      ++count;
      continue;
    }
    RecordError(failure.code, path + ": " + failure.reason);
    Trace("VFS: skipped " + path + ": " + ErrorText(failure.code) + ": " + failure.reason + "\n");
  }
  g_initialized = true;
  return count;
} catch (const std::bad_alloc&) {
  OutOfMemory();
  return 0;
}

void ShutdownVFS() {
  platform::ExclusiveHold registryHold(RegistryLock());
  GetManager();
  DestroyManager();
  g_initialized = false;
}

bool FileExist(const char* path) try {
  if (path == nullptr || *path == '\0') {
    RecordError(kBadName, "no path");
    return false;
  }
  platform::SharedHold registryHold(RegistryLock());
  const bool found = GetManager()->AnyHolds(path);
  RecordError(found ? kOk : kNotStored, path);
  return found;
} catch (const std::bad_alloc&) {
  OutOfMemory();
  return false;
}

IFile* CreateIFile(const char* /*path*/, const char* /*mode*/, const char* /*package*/) {
  return nullptr;
}

int Hfscanf(IFile* /*file*/, const char* /*format*/, ...) { return 0; }

}  // namespace VFS
