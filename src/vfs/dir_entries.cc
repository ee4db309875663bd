// dir_entries.cc - a package's directory entries and stored names, read under its locks.
//
// A listing walks the directory's file list through the package's stream, as FindFileInDir does,
// so it holds the access lock exclusive (the walk may load the directory tree) and the stream
// lock. A file's stat reads its record at its offset through the reader, under the access lock
// shared, as a handle's open on another thread does.
#include "vfs/dir_entries.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "package/dir_walk.h"
#include "platform/read_mostly_lock.h"

namespace VFS {

namespace {

using StreamGuard = std::lock_guard<platform::KeeperLock>;

std::string FieldText(const char* field, size_t capacity) {
  return std::string(field, strnlen(field, capacity));
}

}  // namespace

std::string DirectoryName(const char* dir) {
  std::string name(dir);
  if (name.find_first_not_of("/\\") == std::string::npos) return std::string();
  if (name.back() != '/' && name.back() != '\\') name += '\\';
  return name;
}

bool ListPackageDir(Package* package, const std::string& dir, std::vector<ListedEntry>* out) {
  platform::ExclusiveHold held(package->accessLock());
  StreamGuard stream(package->streamLock());
  const DirNode* node = package->FindDir(dir.c_str());
  if (node == nullptr) return false;
  const std::string key = FieldText(node->name, sizeof node->name);
  DirWalk walk(*package);
  Package::OpenedSlot slot;
  bool more = walk.First(dir.c_str(), nullptr, &slot);
  while (more) {
    const std::string name = slot.record.name;
    ListedEntry entry;
    entry.name = name.substr(name.rfind('\\') + 1);
    entry.source = package->path();
    entry.size = slot.record.size;
    entry.fileTime = FileTimeOf(slot.record);
    out->push_back(std::move(entry));
    package->CloseSlot(slot);
    const Package::OpenedSlot from = slot;
    more = walk.Next(from, nullptr, &slot);
  }
  std::vector<std::string> children;
  for (const auto& known : package->dirMap()) {
    const std::string& name = known.first;
    if (name.size() > key.size() + 1 && name.compare(0, key.size(), key) == 0 &&
        name.find('\\', key.size()) == name.size() - 1) {
      children.push_back(name.substr(key.size(), name.size() - key.size() - 1));
    }
  }
  std::sort(children.begin(), children.end());
  for (std::string& child : children) {
    ListedEntry entry;
    entry.name = std::move(child);
    entry.source = package->path();
    entry.isDirectory = true;
    out->push_back(std::move(entry));
  }
  return true;
}

bool StatPackageFile(Package* package, const char* path, ListedEntry* found) {
  platform::SharedHold held(package->accessLock());
  const uint32_t offset = package->FindRecord(path);
  if (offset == 0) return false;
  uint8_t bytes[kSlotOverhead];
  size_t got = 0;
  Package::OpenedSlot slot;
  package->OpenSlotPositional(offset, &slot, bytes, sizeof bytes, &got);
  found->source = package->path();
  // What a handle opened by name would report: a record cut short by the end of the package, or
  // one that carries another name, holds nothing.
  if (got < sizeof(FileRecord) || !Package::CarriesLookedUpName(slot.record)) {
    found->size = 0;
    found->fileTime = 0;
  } else {
    found->size = slot.record.size;
    found->fileTime = FileTimeOf(slot.record);
  }
  found->isDirectory = false;
  return true;
}

bool PackageHoldsDir(Package* package, const std::string& dir) {
  {
    // Once the tree is loaded, finding a directory changes nothing: a shared hold will do.
    platform::SharedHold shared(package->accessLock());
    if (package->header().rootDirOffset == 0) return false;
    if (!package->dirMap().empty()) return package->FindDir(dir.c_str()) != nullptr;
  }
  platform::ExclusiveHold held(package->accessLock());
  StreamGuard stream(package->streamLock());
  return package->FindDir(dir.c_str()) != nullptr;
}

}  // namespace VFS
