// startup.cc - the exported frame: start-up, shut-down, the package directory, the existence test
// and the stubs.
#include <array>
#include <atomic>
#include <cerrno>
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
// The directory InitVFS scans, with a trailing separator; null: g_vfs_dir. The last kKeptDirs
// directories set stay allocated, each freed only when the set kKeptDirs calls later takes its
// place: a pointer that GetPackageDir handed out stays valid through the next SetPackageDir, as
// promised, and through a few more, for a thread that read it while another sets the next one;
// and the memory held stays the same however often a host sets the directory. The kept strings
// are never destroyed, so that no thread reads one after the process's static destructors ran.
constexpr size_t kKeptDirs = 4;
using KeptDirs = std::array<std::unique_ptr<std::string>, kKeptDirs>;
std::atomic<const std::string*> g_packageDir{nullptr};
KeptDirs* g_keptDirs = nullptr;
size_t g_nextKept = 0;  // the place of g_keptDirs that the next directory set takes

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
  // The place taken holds the directory set kKeptDirs calls ago, never the current one.
  std::unique_ptr<std::string>& place = (*g_keptDirs)[g_nextKept];
  g_nextKept = (g_nextKept + 1) % kKeptDirs;
  g_packageDir.store(named.get(), std::memory_order_release);
  place = std::move(named);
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
  const bool found = GetManager()->FindOwningPackage(path) != nullptr;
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
