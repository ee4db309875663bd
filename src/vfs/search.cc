// search.cc - listing a stored directory across packages, or inside one named package.
//
// The search state (searchRestricted, searchDir) is one per thread: every FindFileInDir of a thread
// overwrites it, and FindNextFileInDir reads it when a walk runs out of files in its package. The
// rest of a search's position travels with its handle: the handle's package and its record's
// nextInDir.
#include "handle/cvfile.h"
#include "handle/loose_file.h"
#include "package/package.h"
#include "platform/read_mostly_lock.h"
#include "vfs.h"
#include "vfs/handles.h"
#include "vfs/last_error.h"
#include "vfs/manager.h"
#include "vfs/out_of_memory.h"
#include "vfs/overlay.h"

namespace VFS {

namespace {

// Records kOk for a file found, else `code` with `detail`; returns `file`.
IFile* Found(IFile* file, int code, const char* detail) {
  if (file != nullptr) {
    RecordError(kOk);
  } else {
    RecordError(code, std::string(detail != nullptr ? detail : "(no directory)") +
                          (code == kNotStored ? ": no matching file" : ""));
  }
  return file;
}

// The first matching file of `dir` in the places of the search order after `after` (from the
// first when it names none).
IFile* FirstInSources(const VfsManager& manager, Source after, const char* dir, const char* ext) {
  IFile* file = nullptr;
  manager.VisitSources(
      [&](const Source& source) {
        file = source.overlay != nullptr ? source.overlay->FirstInDir(dir, ext)
                                         : FirstHandleInDir(source.package, dir, ext);
        return file != nullptr;
      },
      after);
  return file;
}

}  // namespace

IFile* FindFileInDir(const char* dir, const char* ext, const char* package) try {
  platform::SharedHold registryHold(RegistryLock());
  VfsManager* manager = GetManager();
  SearchState& search = ThisThreadSearch(*manager);
  search.searchRestricted = false;
  // Kept as given; a null `dir` is kept as "no directory", so that a walk still running in another
  // search finds nothing more once it leaves its package.
  search.searchDir = dir != nullptr ? std::optional<std::string>(dir) : std::nullopt;
  if (manager->Empty()) return Found(nullptr, kNoPackage, "no package is registered");
  if (package != nullptr) {
    Package* target = manager->FindPackage(package);
    Overlay* overlay = target == nullptr ? manager->FindOverlay(package) : nullptr;
    if (target == nullptr && overlay == nullptr) return Found(nullptr, kNoPackage, package);
    search.searchRestricted = true;
    return Found(
        target != nullptr ? FirstHandleInDir(target, dir, ext) : overlay->FirstInDir(dir, ext),
        kNotStored, dir);
  }
  if (manager->overlays().empty()) {
    for (const auto& entry : manager->packages()) {
      if (IFile* file = FirstHandleInDir(entry.second.get(), dir, ext))
        return Found(file, kOk, dir);
    }
    return Found(nullptr, kNotStored, dir);
  }
  return Found(FirstInSources(*manager, Source(), dir, ext), kNotStored, dir);
} catch (const std::bad_alloc&) {
  OutOfMemory();
  return nullptr;
}

IFile* FindNextFileInDir(IFile* file, const char* ext) try {
  if (file == nullptr) {
    RecordError(kBadHandle, "null handle");
    return nullptr;
  }
  RecordError(kOk);
  platform::SharedHold registryHold(RegistryLock());
  VfsManager* manager = GetManager();
  const SearchState& search = ThisThreadSearch(*manager);
  // A loose file of a mounted directory goes on in its listing, then in the places after it.
  if (auto* loose = dynamic_cast<LooseFile*>(file)) {
    // A closed one may belong to an overlay unmounted since: its pool is not looked at.
    if (!loose->isOpen()) return nullptr;
    auto* overlay = static_cast<Overlay*>(loose->pool());
    if (IFile* next = overlay->NextInDir(loose, ext)) return next;
    if (search.searchRestricted || !search.searchDir) return nullptr;
    Source here;
    here.overlay = overlay;
    return FirstInSources(*manager, here, search.searchDir->c_str(), ext);
  }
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
  if (search.searchRestricted || !search.searchDir) return nullptr;
  if (!manager->overlays().empty()) {
    Source here;
    here.package = package;
    return FirstInSources(*manager, here, search.searchDir->c_str(), ext);
  }
  // The registry as it stands now: packages registered since the search began are visited when
  // they come after this one in the search order. A package with open handles is never unmounted.
  const auto& registry = manager->packages();
  auto it = registry.begin();
  while (it != registry.end() && it->second.get() != package) ++it;
  if (it == registry.end()) return nullptr;
  const char* dir = search.searchDir->c_str();
  for (++it; it != registry.end(); ++it) {
    if (IFile* next = FirstHandleInDir(it->second.get(), dir, ext)) return next;
  }
  return nullptr;
} catch (const std::bad_alloc&) {
  OutOfMemory();
  return nullptr;
}

}  // namespace VFS
