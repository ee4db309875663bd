// startup.cc - the exported frame: start-up, shut-down, the package directory, the existence test
// and the stubs.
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
// The directory InitVFS scans, with a trailing separator; null: g_vfs_dir. Every directory set
// stays allocated (in g_packageDirs, never freed), so that a pointer GetPackageDir handed out on
// one thread stays valid while another thread sets the next one.
std::atomic<const std::string*> g_packageDir{nullptr};
std::vector<std::unique_ptr<std::string>>* g_packageDirs = nullptr;

void Trace(const std::string& text) { platform::CurrentEnv()->DebugOutput(text.c_str()); }

// GetPackageDir as a string.
std::string PackageDir() { return GetPackageDir(); }
}  // namespace

int SetPackageDir(const char* dir) try {
  if (dir != nullptr && *dir == '\0') return RecordError(kBadName, "empty package directory");
  platform::ExclusiveHold registryHold(RegistryLock());
  const std::string* chosen = nullptr;
  if (dir != nullptr) {
    auto named = std::make_unique<std::string>(dir);
    const char last = named->back();
    if (last != '/' && last != '\\') *named += '/';
    if (g_packageDirs == nullptr) g_packageDirs = new std::vector<std::unique_ptr<std::string>>();
    chosen = named.get();
    g_packageDirs->push_back(std::move(named));
  }
  g_packageDir.store(chosen, std::memory_order_release);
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
