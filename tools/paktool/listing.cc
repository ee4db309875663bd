// listing.cc - stored directories from the package's directory map, files through the search.
#include "listing.h"

#include <algorithm>
#include <set>

#include "format/entry_key.h"
#include "format/path_normalize.h"
#include "handle/cvfile.h"
#include "package/package.h"
#include "stored_name.h"
#include "tool.h"
#include "vfs.h"
#include "vfs/handles.h"
#include "vfs/manager.h"

namespace paktool {

namespace {

// The library's package that `registered` names; the command registered it, so it is there.
VFS::Package& PackageOf(const Registered& registered) {
  return *VFS::GetManager()->FindPackage(registered.path.c_str());
}

}  // namespace

uint64_t TotalBytes(const std::vector<StoredFile>& files) {
  uint64_t bytes = 0;
  for (const StoredFile& f : files) bytes += f.size;
  return bytes;
}

std::string DirectoryKey(const Registered& registered, const std::string& dir) {
  VFS::Package& package = PackageOf(registered);
  std::string key =
      VFS::NormalizePath(dir.c_str(), package.rootPrefix().c_str(), VFS::PrefixMode::kWholeIfAbsent)
          .value_or("");
  if (!key.empty() && key.back() != '\\') key += '\\';
  if (key == "\\") key.clear();
  return key;
}

std::vector<std::string> Subdirectories(const Registered& registered, const std::string& dirKey,
                                        bool recursive) {
  VFS::Package& package = PackageOf(registered);
  package.EnsureDirTree();
  std::vector<std::string> out;
  for (const auto& entry : package.dirMap()) {
    const std::string& name = entry.first;
    if (name.size() <= dirKey.size() || name.compare(0, dirKey.size(), dirKey) != 0) continue;
    // One level below: exactly one more separator, at the end.
    size_t inner = name.find('\\', dirKey.size());
    if (!recursive && inner != name.size() - 1) continue;
    out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::string> ResolveDirectory(const Registered& registered,
                                            const std::string& given) {
  VFS::Package& package = PackageOf(registered);
  std::string key = DirectoryKey(registered, given);
  package.EnsureDirTree();
  if (package.FindDirExact(key) == nullptr) {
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
  VFS::Package& package = PackageOf(registered);
  std::vector<StoredFile> files;
  // The key is already relative to the root prefix; putting the prefix back in front keeps the
  // search from cutting a prefix-like part out of the directory name.
  std::string query = package.rootPrefix() + dirKey;
  for (VFS::IFile* f = VFS::FindFileInDir(query.c_str(), nullptr, pak.c_str()); f != nullptr;
       f = VFS::FindNextFileInDir(f, nullptr)) {
    // Every handle the library hands out is a CVFile; its data starts 308 bytes after the record.
    uint32_t record = static_cast<VFS::CVFile*>(f)->dataStart() - VFS::kSlotOverhead;
    files.push_back({f->GetName(), f->GetSize(), f->GetFileTime(), record});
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
  VFS::Package& package = PackageOf(registered);
  return package.rootPrefix();
}

std::set<std::string> DirectoryNames(const Registered& registered) {
  VFS::Package& package = PackageOf(registered);
  package.EnsureDirTree();
  std::set<std::string> names;
  for (const auto& entry : package.dirMap()) names.insert(entry.first);
  return names;
}

size_t IndexedFiles(const Registered& registered) {
  VFS::Package& package = PackageOf(registered);
  return package.index().size();
}

uint64_t PackageSize(const Registered& registered) {
  VFS::Package& package = PackageOf(registered);
  return package.FileSize();
}

bool HoldsStoredFile(const Registered& registered, const std::string& path, VFS::IFile* file) {
  VFS::Package& package = PackageOf(registered);
  return VFS::MakeEntryKey(file->GetName()) == package.KeyOf(path.c_str());
}

VFS::IFile* OpenRecord(const Registered& registered, uint32_t recordOffset) {
  VFS::Package& package = PackageOf(registered);
  return VFS::OpenHandleOnRecord(&package, recordOffset);
}

bool SelectFiles(const Registered& registered, const std::string& pak,
                 const std::vector<std::string>& selectors, const NameFilter& filter,
                 std::vector<StoredFile>* out) {
  VFS::Package& package = PackageOf(registered);
  std::set<uint32_t> taken;
  auto take = [&](const StoredFile& f) {
    if (filter.Takes(f.name) && taken.insert(f.recordOffset).second) out->push_back(f);
  };
  if (selectors.empty()) {
    for (const StoredFile& f : FilesBelow(registered, pak, "")) take(f);
    return true;
  }
  package.EnsureDirTree();
  std::vector<StoredFile> all;
  bool allLoaded = false, ok = true;
  for (const std::string& sel : selectors) {
    if (uint32_t at = package.FindRecord(sel.c_str())) {
      VFS::IFile* f = VFS::OpenHandleOnRecord(&package, at);
      if (f != nullptr) {
        take({f->GetName(), f->GetSize(), f->GetFileTime(), at});
        VFS::Hfclose(f);
        continue;
      }
    }
    std::string key = DirectoryKey(registered, sel);
    if (package.FindDirExact(key) != nullptr) {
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
