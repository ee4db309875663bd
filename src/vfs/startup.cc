// startup.cc - the exported frame: start-up, shut-down, the package directory, the existence test
// and the stubs.
#include <cerrno>
#include <string>

#include "package/package.h"
#include "platform/env.h"
#include "vfs.h"
#include "vfs/last_error.h"
#include "vfs/manager.h"
#include "vfs/open_failure.h"

namespace VFS {

const char* const g_vfs_dir = "..\\resources\\";

namespace {
// Set once a scan has found at least one name. The early returns of InitVFS leave it false, so a
// later call scans again.
bool g_initialized = false;
// The directory InitVFS scans, with a trailing separator; empty: g_vfs_dir.
std::string* g_packageDir = nullptr;

void Trace(const std::string& text) { platform::CurrentEnv()->DebugOutput(text.c_str()); }
}  // namespace

// The empty string is refused before the old value is deleted, so a failed call keeps the earlier
// setting. Null goes back to g_vfs_dir. "data" is stored as "data/", while "data\" keeps its own
// separator.
int SetPackageDir(const char* dir) {
  if (dir != nullptr && *dir == '\0') return RecordError(kBadName, "empty package directory");
  delete g_packageDir;
  g_packageDir = nullptr;
  if (dir != nullptr) {
    g_packageDir = new std::string(dir);
    const char last = g_packageDir->back();
    if (last != '/' && last != '\\') *g_packageDir += '/';
  }
  return RecordError(kOk);
}

// The pointer may lead into g_packageDir, so it must not be used after the next SetPackageDir.
const char* GetPackageDir() { return g_packageDir != nullptr ? g_packageDir->c_str() : g_vfs_dir; }

int InitVFS() {
  RecordSuccess();
  if (g_initialized) return 0;
  VfsManager* manager = GetManager();
  const std::string dir = GetPackageDir();
  errno = 0;
  auto names = platform::CurrentEnv()->ListMatching(platform::ToLocalPath(dir), "*.pak");
  if (!names) {
    // Copied at once, because the string building and tracing below may change errno.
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
  // Set even if every file was skipped. Nothing here resets the error recorded for a skipped file,
  // so a positive count can come with a last error.
  g_initialized = true;
  return count;
}

// The directory chosen with SetPackageDir survives the shutdown. Clearing g_initialized is what
// lets the next InitVFS scan again instead of returning 0 at once.
void ShutdownVFS() {
  GetManager();
  DestroyManager();
  g_initialized = false;
}

bool FileExist(const char* path) {
  if (path == nullptr || *path == '\0') {
    RecordError(kBadName, "no path");
    return false;
  }
  const bool found = GetManager()->FindOwningPackage(path) != nullptr;
  RecordError(found ? kOk : kNotStored, path);
  return found;
}

IFile* CreateIFile(const char* /*path*/, const char* /*mode*/, const char* /*package*/) {
  return nullptr;
}

int Hfscanf(IFile* /*file*/, const char* /*format*/, ...) { return 0; }

}  // namespace VFS
