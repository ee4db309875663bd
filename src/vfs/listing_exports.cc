// listing_exports.cc - the exported snapshot of one registered package as the library reads it:
// its directory map, its index count and lookup, and opens by record offset limited to the
// records that its index or its directory searches lead to.
#include <algorithm>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "format/records.h"
#include "handle/cvfile.h"
#include "package/package.h"
#include "platform/read_mostly_lock.h"
#include "vfs.h"
#include "vfs/handles.h"
#include "vfs/last_error.h"
#include "vfs/manager.h"

namespace VFS {

class PackageListing {
 public:
  std::string name;  // as the host named the package
  Package* package = nullptr;
  std::string rootPrefix;
  std::vector<std::string> directories;  // sorted
  unsigned long long files = 0;
  // The records an open by offset takes: those the index leads to, made at the first such open,
  // and those the directory searches hand out, added at the first offset the index does not hold
  // (a walk over every directory, which most callers never need).
  std::unordered_set<uint32_t> records;
  bool indexAdded = false;
  bool searchesAdded = false;
};

namespace {

// The listing's package while it is still the one registered under its name, else null (a
// package unmounted since, or another one mounted in its place).
Package* StillRegistered(const PackageListing& listing) {
  Package* now = GetManager()->FindPackage(listing.name.c_str());
  return now == listing.package ? now : nullptr;
}

// The record offset of a handle on a package's stored file.
uint32_t RecordOf(const CVFile& handle) { return handle.dataStart() - kSlotOverhead; }

// Adds every record the package's index leads to.
void AddIndexRecords(PackageListing* listing, Package* package) {
  platform::SharedHold held(package->accessLock());
  package->index().ForEach([&](const EntryKey&, uint32_t at) { listing->records.insert(at); });
  listing->indexAdded = true;
}

// Adds every record a directory search of the listing's directories hands out.
void AddSearchRecords(PackageListing* listing, Package* package) {
  for (const std::string& dir : listing->directories) {
    // The directory search is given the prefix in front, as FindFileInDir's callers give it.
    std::string query = listing->rootPrefix + dir;
    for (IFile* f = FirstHandleInDir(package, query.c_str(), nullptr); f != nullptr;) {
      CVFile* handle = static_cast<CVFile*>(f);
      listing->records.insert(RecordOf(*handle));
      f = NextHandleInDir(handle, nullptr);
    }
  }
  listing->searchesAdded = true;
}

// Whether `record` is one an open by offset takes.
bool Takes(PackageListing* listing, Package* package, uint32_t record) {
  if (!listing->indexAdded) AddIndexRecords(listing, package);
  if (listing->records.count(record) != 0) return true;
  if (!listing->searchesAdded) AddSearchRecords(listing, package);
  return listing->records.count(record) != 0;
}

}  // namespace

int OpenPackageListing(const char* package, PackageListing** listing) {
  if (listing == nullptr) return RecordError(kBadName, "no place for the listing");
  *listing = nullptr;
  Package* target = package != nullptr ? GetManager()->FindPackage(package) : nullptr;
  if (target == nullptr) return RecordError(kNoPackage, package != nullptr ? package : "");
  PackageListing* made = new (std::nothrow) PackageListing;
  if (made == nullptr) return RecordError(kOutOfMemory, "a package listing");
  made->name = package;
  made->package = target;
  {
    // Loading the directory map changes the package's state: held as a directory search holds it.
    platform::ExclusiveHold held(target->accessLock());
    std::lock_guard<platform::KeeperLock> stream(target->streamLock());
    target->EnsureDirTree();
    for (const auto& entry : target->dirMap()) made->directories.push_back(entry.first);
    made->rootPrefix = target->rootPrefix();
    made->files = target->index().size();
  }
  std::sort(made->directories.begin(), made->directories.end());
  *listing = made;
  RecordSuccess();
  return kOk;
}

void ClosePackageListing(PackageListing* listing) { delete listing; }

const char* ListedRootPrefix(const PackageListing* listing) {
  return listing != nullptr ? listing->rootPrefix.c_str() : "";
}

size_t ListedDirectoryCount(const PackageListing* listing) {
  return listing != nullptr ? listing->directories.size() : 0;
}

const char* ListedDirectory(const PackageListing* listing, size_t i) {
  if (listing == nullptr || i >= listing->directories.size()) return nullptr;
  return listing->directories[i].c_str();
}

unsigned long long ListedFileCount(const PackageListing* listing) {
  return listing != nullptr ? listing->files : 0;
}

unsigned StoredRecordOf(IFile* file) {
  const CVFile* handle = dynamic_cast<const CVFile*>(file);
  if (handle == nullptr || handle->package() == nullptr || handle->dataStart() < kSlotOverhead)
    return 0;
  return RecordOf(*handle);
}

int FindListedRecord(PackageListing* listing, const char* path, unsigned* record) {
  if (listing == nullptr || record == nullptr) return RecordError(kBadName, "no listing");
  *record = 0;
  Package* package = StillRegistered(*listing);
  if (package == nullptr) return RecordError(kNoPackage, listing->name);
  {
    platform::SharedHold held(package->accessLock());
    *record = package->FindRecord(path);
  }
  if (*record == 0) return RecordError(kNotStored, path != nullptr ? path : "");
  RecordSuccess();
  return kOk;
}

IFile* OpenListedRecord(PackageListing* listing, unsigned record) {
  if (listing == nullptr) {
    RecordError(kBadName, "no listing");
    return nullptr;
  }
  Package* package = StillRegistered(*listing);
  if (package == nullptr) {
    RecordError(kNoPackage, listing->name);
    return nullptr;
  }
  if (!Takes(listing, package, record)) {
    RecordError(kNotStored, "no stored file's record at " + std::to_string(record));
    return nullptr;
  }
  IFile* file = OpenHandleOnRecord(package, record);
  if (file == nullptr) {
    RecordError(kNotStored, "the record at " + std::to_string(record) + " cannot be read");
    return nullptr;
  }
  RecordSuccess();
  return file;
}

}  // namespace VFS
