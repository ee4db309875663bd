// enumerate_exports.cc - the exported Enumerate and Stat: what the search order holds of a
// directory or of one stored name, copied under the registry lock and handed out after it.
#include <algorithm>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/read_mostly_lock.h"
#include "vfs.h"
#include "vfs/dir_entries.h"
#include "vfs/last_error.h"
#include "vfs/manager.h"
#include "vfs/out_of_memory.h"
#include "vfs/overlay.h"

namespace VFS {

namespace {

// Every entry of `dir` across the search order, each name once per kind; the code to return.
int CollectEntries(const char* dir, std::vector<ListedEntry>* entries) {
  platform::SharedHold registryHold(RegistryLock());
  VfsManager* manager = GetManager();
  if (manager->Empty()) return kNoPackage;
  const std::string name = DirectoryName(dir);
  bool held = false;
  std::vector<ListedEntry> mine;
  // (kind, name) pairs given so far: a directory and a file of one name are two entries.
  std::set<std::pair<bool, std::string>> given;
  manager->VisitSources([&](const Source& source) {
    mine.clear();
    const bool listed = source.overlay != nullptr ? source.overlay->ListDir(name, &mine)
                                                  : ListPackageDir(source.package, name, &mine);
    if (!listed) return false;
    held = true;
    for (ListedEntry& entry : mine) {
      if (given.emplace(entry.isDirectory, entry.name).second) entries->push_back(std::move(entry));
    }
    return false;
  });
  return held ? kOk : kNotStored;
}

// What the search order holds under `path` into `*found`; the code to return.
int FindEntry(const char* path, ListedEntry* found) {
  platform::SharedHold registryHold(RegistryLock());
  VfsManager* manager = GetManager();
  if (manager->Empty()) return kNoPackage;
  const size_t length = std::strlen(path);
  const bool namesDirectory = length == 0 || path[length - 1] == '/' || path[length - 1] == '\\';
  if (!namesDirectory && manager->VisitSources([&](const Source& source) {
        return source.overlay != nullptr ? source.overlay->StatFile(path, found)
                                         : StatPackageFile(source.package, path, found);
      })) {
    return kOk;
  }
  const std::string name = DirectoryName(path);
  return manager->VisitSources([&](const Source& source) {
    const bool holds = source.overlay != nullptr ? source.overlay->HoldsDir(name)
                                                 : PackageHoldsDir(source.package, name);
    if (!holds) return false;
    found->source = source.overlay != nullptr ? source.overlay->path() : source.package->path();
    found->size = 0;
    found->fileTime = 0;
    found->isDirectory = true;
    return true;
  })
             ? kOk
             : kNotStored;
}

}  // namespace

int Enumerate(const char* dir, EnumerateCallback callback, void* context) try {
  if (dir == nullptr || callback == nullptr) {
    return RecordError(kBadName, dir == nullptr ? "no directory" : "no callback");
  }
  std::vector<ListedEntry> entries;
  const int code = CollectEntries(dir, &entries);
  if (code != kOk) {
    return RecordError(code, code == kNoPackage ? std::string("no package is registered")
                                                : std::string(dir) + ": no such directory");
  }
  // The callbacks run with no lock of the library held; the codes they leave are theirs.
  for (const ListedEntry& listed : entries) {
    const EntryInfo info{listed.name.c_str(), listed.source.c_str(), listed.size, listed.fileTime,
                         listed.isDirectory ? 1 : 0};
    if (callback(&info, context) != 0) break;
  }
  return RecordError(kOk);
} catch (const std::bad_alloc&) {
  return OutOfMemory();
}

int Stat(const char* path, StatInfo* info) try {
  if (path == nullptr || info == nullptr) {
    return RecordError(kBadName, path == nullptr ? "no path" : "no place for the answer");
  }
  ListedEntry found;
  const int code = FindEntry(path, &found);
  if (code != kOk) {
    return RecordError(
        code, code == kNoPackage ? std::string("no package is registered") : std::string(path));
  }
  info->size = found.size;
  info->fileTime = found.fileTime;
  info->isDirectory = found.isDirectory ? 1 : 0;
  const size_t kept = std::min(found.source.size(), sizeof info->source - 1);
  std::memcpy(info->source, found.source.data(), kept);
  info->source[kept] = '\0';
  return RecordError(kOk);
} catch (const std::bad_alloc&) {
  return OutOfMemory();
}

}  // namespace VFS
