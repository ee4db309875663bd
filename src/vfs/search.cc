// search.cc - listing a stored directory across packages, or inside one named package.
//
// The search state (searchRestricted, searchDir) is one per process: every FindFileInDir overwrites
// it, and FindNextFileInDir reads it when a walk runs out of files in its package. The rest of a
// search's position travels with its handle: the handle's package and its record's nextInDir.
#include "handle/cvfile.h"
#include "package/package.h"
#include "vfs.h"
#include "vfs/handles.h"
#include "vfs/manager.h"

namespace VFS {

IFile* FindFileInDir(const char* dir, const char* ext, const char* package) {
  VfsManager* manager = GetManager();
  manager->searchRestricted = false;
  // Kept as given; a null `dir` is kept as "no directory", so that a walk still running in another
  // search finds nothing more once it leaves its package.
  manager->searchDir = dir != nullptr ? std::optional<std::string>(dir) : std::nullopt;
  if (manager->packages().empty()) return nullptr;
  if (package != nullptr) {
    Package* target = manager->FindPackage(package);
    if (target == nullptr) return nullptr;
    manager->searchRestricted = true;
    return FirstHandleInDir(target, dir, ext);
  }
  for (const auto& entry : manager->packages()) {
    if (IFile* file = FirstHandleInDir(entry.second.get(), dir, ext)) return file;
  }
  return nullptr;
}

IFile* FindNextFileInDir(IFile* file, const char* ext) {
  if (file == nullptr) return nullptr;
  VfsManager* manager = GetManager();
  // A host's own IFile is no handle on a stored file: it has no place in a search.
  CVFile* handle = dynamic_cast<CVFile*>(file);
  if (handle == nullptr) {
    file->Close();
    return nullptr;
  }
  Package* package = handle->package();
  if (package == nullptr) {  // closed: closing it again changes nothing
    handle->Close();
    return nullptr;
  }
  if (IFile* next = NextHandleInDir(handle, ext)) return next;
  if (manager->searchRestricted || !manager->searchDir) return nullptr;
  // The registry as it stands now: packages registered since the search began are visited when
  // their paths sort after this one's. Packages leave the registry only at shut-down.
  const auto& registry = manager->packages();
  auto it = registry.begin();
  while (it != registry.end() && it->second.get() != package) ++it;
  if (it == registry.end()) return nullptr;
  const char* dir = manager->searchDir->c_str();
  for (++it; it != registry.end(); ++it) {
    if (IFile* next = FirstHandleInDir(it->second.get(), dir, ext)) return next;
  }
  return nullptr;
}

}  // namespace VFS
