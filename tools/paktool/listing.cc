// listing.cc - stored directories from the library's listing of the package (its directory map),
// files through the directory search.
#include "listing.h"

#include <algorithm>
#include <memory>
#include <set>

#include "format/inspect.h"
#include "stored_name.h"
#include "tool.h"
#include "vfs.h"

namespace paktool {

namespace {

// The library's listing of the package that `registered` names; the command registered it, so it
// is there.
using Listing = std::unique_ptr<VFS::PackageListing, void (*)(VFS::PackageListing*)>;

Listing ListingOf(const Registered& registered) {
  VFS::PackageListing* listing = nullptr;
  VFS::OpenPackageListing(registered.path.c_str(), &listing);
  return Listing(listing, VFS::ClosePackageListing);
}

// The listing that the command keeps for the package (made at the first call that needs it): its
// root prefix, which a package never changes, and the records that opens by offset take.
VFS::PackageListing* KeptListing(const Registered& registered) {
  if (registered.records == nullptr) {
    VFS::PackageListing* listing = nullptr;
    if (VFS::OpenPackageListing(registered.path.c_str(), &listing) != VFS::kOk) return nullptr;
    registered.records.reset(listing, VFS::ClosePackageListing);
  }
  return registered.records.get();
}

// The listing's directories, sorted by name.
std::vector<std::string> DirectoriesOf(const VFS::PackageListing* listing) {
  std::vector<std::string> dirs;
  for (size_t i = 0, n = VFS::ListedDirectoryCount(listing); i < n; ++i)
    dirs.emplace_back(VFS::ListedDirectory(listing, i));
  return dirs;
}

bool HoldsDirectory(const VFS::PackageListing* listing, const std::string& key) {
  const std::vector<std::string> dirs = DirectoriesOf(listing);
  return std::binary_search(dirs.begin(), dirs.end(), key);
}

// DirectoryKey with the root prefix already known.
std::string KeyUnder(const std::string& rootPrefix, const std::string& dir) {
  std::string key = VFS::RelativeName(dir.c_str(), rootPrefix).value_or("");
  if (!key.empty() && key.back() != '\\') key += '\\';
  if (key == "\\") key.clear();
  return key;
}

}  // namespace

uint64_t TotalBytes(const std::vector<StoredFile>& files) {
  uint64_t bytes = 0;
  for (const StoredFile& f : files) bytes += f.size;
  return bytes;
}

std::string DirectoryKey(const Registered& registered, const std::string& dir) {
  return KeyUnder(RootPrefix(registered), dir);
}

std::vector<std::string> Subdirectories(const Registered& registered, const std::string& dirKey,
                                        bool recursive) {
  std::vector<std::string> out;
  for (std::string& name : DirectoriesOf(ListingOf(registered).get())) {
    if (name.size() <= dirKey.size() || name.compare(0, dirKey.size(), dirKey) != 0) continue;
    // One level below: exactly one more separator, at the end.
    size_t inner = name.find('\\', dirKey.size());
    if (!recursive && inner != name.size() - 1) continue;
    out.push_back(std::move(name));
  }
  return out;
}

std::optional<std::string> ResolveDirectory(const Registered& registered,
                                            const std::string& given) {
  Listing listing = ListingOf(registered);
  std::string key = KeyUnder(VFS::ListedRootPrefix(listing.get()), given);
  if (!HoldsDirectory(listing.get(), key)) {
    Error(given.empty() ? "/" : given, "no such stored directory");
    return std::nullopt;
  }
  return key;
}

std::vector<std::string> DirectoryAndBelow(const Registered& registered,
                                           const std::string& dirKey) {
  std::vector<std::string> dirs{dirKey};
  for (std::string& d : Subdirectories(registered, dirKey, true)) dirs.push_back(std::move(d));
  return dirs;
}

std::vector<StoredFile> FilesIn(const Registered& registered, const std::string& pak,
                                const std::string& dirKey) {
  std::vector<StoredFile> files;
  // The key is already relative to the root prefix; putting the prefix back in front keeps the
  // search from cutting a prefix-like part out of the directory name.
  std::string query = RootPrefix(registered) + dirKey;
  for (VFS::IFile* f = VFS::FindFileInDir(query.c_str(), nullptr, pak.c_str()); f != nullptr;
       f = VFS::FindNextFileInDir(f, nullptr)) {
    files.push_back({f->GetName(), f->GetSize(), f->GetFileTime(), VFS::StoredRecordOf(f)});
  }
  return files;
}

std::vector<StoredFile> FilesBelow(const Registered& registered, const std::string& pak,
                                   const std::string& dirKey) {
  std::vector<StoredFile> files;
  for (const std::string& d : DirectoryAndBelow(registered, dirKey)) {
    for (StoredFile& f : FilesIn(registered, pak, d)) files.push_back(std::move(f));
  }
  return files;
}

std::string RootPrefix(const Registered& registered) {
  return VFS::ListedRootPrefix(KeptListing(registered));
}

std::set<std::string> DirectoryNames(const Registered& registered) {
  std::vector<std::string> dirs = DirectoriesOf(ListingOf(registered).get());
  return std::set<std::string>(dirs.begin(), dirs.end());
}

size_t IndexedFiles(const Registered& registered) {
  return static_cast<size_t>(VFS::ListedFileCount(ListingOf(registered).get()));
}

uint64_t PackageSize(const Registered& registered) {
  std::unique_ptr<VFS::platform::File> file = FileOf(registered);
  return file != nullptr ? VFS::FileSizeOf(file.get()) : 0;
}

bool HoldsStoredFile(const Registered& registered, const std::string& path, VFS::IFile* file) {
  // The handle carries the name its record holds: the one looked up unless the index entry leads
  // to a record of another name.
  return VFS::RelativeName(path.c_str(), RootPrefix(registered)).value_or("") == file->GetName();
}

VFS::IFile* OpenRecord(const Registered& registered, uint32_t recordOffset) {
  return VFS::OpenListedRecord(KeptListing(registered), recordOffset);
}

bool SelectFiles(const Registered& registered, const std::string& pak,
                 const std::vector<std::string>& selectors, const NameFilter& filter,
                 std::vector<StoredFile>* out) {
  std::set<uint32_t> taken;
  auto take = [&](const StoredFile& f) {
    if (filter.Takes(f.name) && taken.insert(f.recordOffset).second) out->push_back(f);
  };
  if (selectors.empty()) {
    for (const StoredFile& f : FilesBelow(registered, pak, "")) take(f);
    return true;
  }
  Listing listing = ListingOf(registered);
  const std::string prefix = VFS::ListedRootPrefix(listing.get());
  std::vector<StoredFile> all;
  bool allLoaded = false, ok = true;
  for (const std::string& sel : selectors) {
    unsigned at = 0;
    if (VFS::FindListedRecord(listing.get(), sel.c_str(), &at) == VFS::kOk) {
      VFS::IFile* f = OpenRecord(registered, at);
      if (f != nullptr) {
        take({f->GetName(), f->GetSize(), f->GetFileTime(), at});
        VFS::Hfclose(f);
        continue;
      }
    }
    std::string key = KeyUnder(prefix, sel);
    if (HoldsDirectory(listing.get(), key)) {
      for (const StoredFile& f : FilesBelow(registered, pak, key)) take(f);
      continue;
    }
    if (IsPattern(sel)) {
      if (!allLoaded) all = FilesBelow(registered, pak, "");
      allLoaded = true;
      bool any = false;
      for (const StoredFile& f : all) {
        if (GlobMatches(sel, f.name)) {
          take(f);
          any = true;
        }
      }
      if (any) continue;
      Error(sel, "matches no stored file");
    } else {
      Error(sel, "not stored");
    }
    ok = false;
  }
  return ok;
}

}  // namespace paktool
