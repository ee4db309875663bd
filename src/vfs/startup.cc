// startup.cc - the exported frame: start-up, shut-down, the existence test and the stubs.
#include <string>

#include "package/package.h"
#include "platform/env.h"
#include "vfs.h"
#include "vfs/manager.h"

namespace VFS {

const char* const g_vfs_dir = "..\\resources\\";

namespace {
bool g_initialized = false;
}

int InitVFS() {
  if (g_initialized) return 0;
  VfsManager* manager = GetManager();
  const std::string dir = g_vfs_dir;
  auto names = platform::CurrentEnv()->ListMatching(platform::ToLocalPath(dir), "*.pak");
  if (!names || names->empty()) return 0;
  int count = 0;
  for (const std::string& name : *names) {
    if (name.empty()) continue;
    if (manager->RegisterPackage((dir + name).c_str())) ++count;
  }
  g_initialized = true;
  return count;
}

void ShutdownVFS() {
  GetManager();
  DestroyManager();
  g_initialized = false;
}

bool FileExist(const char* path) { return GetManager()->FindOwningPackage(path) != nullptr; }

IFile* CreateIFile(const char* /*path*/, const char* /*mode*/, const char* /*package*/) {
  return nullptr;
}

int Hfscanf(IFile* /*file*/, const char* /*format*/, ...) { return 0; }

}  // namespace VFS
