// search.cc - listing a stored directory across packages, or inside one named package.
//
// The search state (searchRestricted, searchDir) is one per process: every FindFileInDir overwrites
// it, and FindNextFileInDir reads it when a walk runs out of files in its package.
#include "handle/cvfile.h"
#include "package/package.h"
#include "vfs.h"
#include "vfs/manager.h"

namespace VFS {

IFile* FindFileInDir(const char* dir, const char* ext, const char* package) {
  VfsManager* manager = GetManager();
  manager->searchRestricted = false;
  // A null directory names nothing; the search state then holds the empty directory (the root).
  manager->searchDir = dir != nullptr ? dir : "";
  if (manager->packages().empty()) return nullptr;
  if (package != nullptr) {
    Package* target = manager->FindPackage(package);
    if (target == nullptr) return nullptr;
    manager->searchRestricted = true;
    return target->FindFirstInDir(dir, ext);
  }
  for (const auto& entry : manager->packages()) {
    if (IFile* file = entry.second->FindFirstInDir(dir, ext)) return file;
  }
  return nullptr;
}

IFile* FindNextFileInDir(IFile* file, const char* ext) {
  if (file == nullptr) return nullptr;
  VfsManager* manager = GetManager();
  // Every handle the library hands out is a CVFile.
  CVFile* handle = static_cast<CVFile*>(file);
  Package* package = handle->package();
  if (package == nullptr) {
    handle->Close();
    return nullptr;
  }
  if (IFile* next = package->NextInDir(handle, ext)) return next;
  if (manager->searchRestricted) return nullptr;
  const auto& registry = manager->packages();
  auto it = registry.begin();
  while (it != registry.end() && it->second.get() != package) ++it;
  if (it == registry.end()) return nullptr;
  for (++it; it != registry.end(); ++it) {
    if (IFile* next = it->second->FindFirstInDir(manager->searchDir.c_str(), ext)) return next;
  }
  return nullptr;
}

}  // namespace VFS
