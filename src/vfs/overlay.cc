// overlay.cc - the snapshot of a mounted directory of loose files, the lookups and listings that
// read it, and the pool of its handles.
#include "vfs/overlay.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "format/path_normalize.h"
#include "platform/env.h"

namespace VFS {

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text after the last '.' of `name` equals `ext` without regard to ASCII case; null matches
// every name. As a package's listing matches.
bool ExtensionIs(const std::string& name, const char* ext) {
  if (ext == nullptr) return true;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.size() - dot - 1 != std::strlen(ext)) return false;
  for (size_t i = dot + 1; i < name.size(); ++i, ++ext) {
    if (LowerAscii(name[i]) != LowerAscii(*ext)) return false;
  }
  return true;
}

// The stored form of a directory name as DirectoryName gives it: "" or "a\b\".
std::optional<std::string> StoredDir(const std::string& dir) {
  if (dir.empty()) return std::string();
  std::optional<std::string> name = NormalizePath(dir.c_str(), nullptr, PrefixMode::kWholeIfAbsent);
  if (!name || name->empty() || name->back() != '\\') return std::nullopt;
  return name;
}

// Whether `name` lies directly in the directory `dir` ("" the root); `trailing` is 1 for a
// directory's name (which ends with its own '\').
bool DirectlyIn(const std::string& name, const std::string& dir, size_t trailing) {
  // The length test keeps a directory out of its own listing. With dir "tex\", the file
  // "tex\a.dds" has no further separator and passes. The directory "tex\sub\" passes with trailing
  // 1, as its next separator is its last byte; "tex\sub\deep\" fails.
  if (name.size() <= dir.size() + trailing || name.compare(0, dir.size(), dir) != 0) return false;
  const size_t next = name.find('\\', dir.size());
  return trailing == 0 ? next == std::string::npos : next == name.size() - 1;
}

}  // namespace

// Hashes backwards from the end of the name, so "mountain.dds" is told by "tain.dds" alone.
// Stopping at either separator and lowering ASCII letters makes a host's raw path give the same
// bits as the stored name. The two bit numbers come from the low and the high half of the hash,
// each masked to 0..65535; dividing by 64 then gives a word from 0 to 1023.
bool Overlay::TailBits(const char* name, size_t length, uint32_t* first, uint32_t* second) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  size_t taken = 0;
  for (size_t i = length; i > 0 && taken < 8; --i, ++taken) {
    const char c = name[i - 1];
    if (c == '/' || c == '\\') break;
    hash = (hash ^ static_cast<uint8_t>(LowerAscii(c))) * 1099511628211ull;
  }
  if (taken == 0) return false;
  *first = static_cast<uint32_t>(hash) & (kFilterWords * 64 - 1);
  *second = static_cast<uint32_t>(hash >> 32) & (kFilterWords * 64 - 1);
  return true;
}

void Overlay::NoteTail(const std::string& stored) {
  uint32_t first, second;
  if (!TailBits(stored.data(), stored.size(), &first, &second)) return;
  tails_[first / 64].fetch_or(uint64_t{1} << (first % 64), std::memory_order_relaxed);
  tails_[second / 64].fetch_or(uint64_t{1} << (second % 64), std::memory_order_relaxed);
}

// False is certain: no file noted so far has this tail. True only means that the snapshot must be
// asked, since other names may have set both bits. A path without a tail counts as true.
bool Overlay::MayHold(const char* path) const {
  uint32_t first, second;
  if (!TailBits(path, std::strlen(path), &first, &second)) return true;
  return (tails_[first / 64].load(std::memory_order_relaxed) >> (first % 64) & 1) != 0 &&
         (tails_[second / 64].load(std::memory_order_relaxed) >> (second % 64) & 1) != 0;
}

Overlay::Overlay(std::string key, std::string localDir)
    : key_(std::move(key)), localDir_(std::move(localDir)) {}

Overlay::~Overlay() = default;

std::unique_ptr<Overlay> Overlay::Open(const std::string& key, const std::string& localDir) {
  std::unique_ptr<Overlay> overlay(new Overlay(key, localDir));
  // The watch first: a change made while the first scan runs is then reported.
  overlay->watch_ = platform::LooseWatch::Start(localDir);
  if (!overlay->Scan()) return nullptr;
  return overlay;
}

bool Overlay::StoredName(const char* path, std::string* name) {
  if (path == nullptr) return false;
  std::optional<std::string> stored = NormalizePath(path, nullptr, PrefixMode::kWholeIfAbsent);
  if (!stored || stored->empty() || stored->back() == '\\') return false;
  *name = std::move(*stored);
  return true;
}

bool Overlay::Scan() {
  std::lock_guard<std::mutex> one(scanMutex_);
  // Changes are taken before the tree is read, so that one made during the walk is left for the
  // next Refresh to find.
  if (watch_ != nullptr) watch_->TakeChanges();
  std::optional<std::vector<platform::LooseEntry>> entries = platform::ScanLooseTree(localDir_);
  // The old snapshot stays in place when the directory cannot be listed.
  if (!entries) return false;
  Snapshot fresh;
  std::vector<std::string> dirs;
  for (platform::LooseEntry& entry : *entries) {
    std::optional<std::string> name =
        NormalizePath(entry.path.c_str(), nullptr, PrefixMode::kWholeIfAbsent);
    if (!name || name->empty()) continue;
    if (entry.isDirectory) {
      // The added separator gives directories the form that StoredDir returns and DirectlyIn
      // expects.
      fresh.dirs.emplace(*name + '\\', true);
      dirs.push_back(entry.path);
      continue;
    }
    // The bits are set before the new snapshot is put in place; a file visible there but missing
    // from the filter would be denied by Holds.
    NoteTail(*name);
    Loose loose{entry.path, entry.size, entry.fileTime};
    // emplace is given a copy, because loose is still needed when the stored name is already
    // taken.
    auto placed = fresh.files.emplace(*name, loose);
    // Two local names of one stored name: the first in byte order is the one seen.
    if (!placed.second && entry.path < placed.first->second.localPath) {
      placed.first->second = std::move(loose);
    }
  }
  if (watch_ != nullptr) watch_->WatchDirectories(dirs);
  // Held only for the swap, so lookups go on reading the old snapshot during the walk.
  platform::ExclusiveHold held(snapshotLock_);
  snapshot_ = std::move(fresh);
  return true;
}

void Overlay::Rescan() { Scan(); }

void Overlay::Refresh(bool precise) {
  // Without a watch nothing reports changes: precise calls then scan each time, while Holds
  // answers from the snapshot as it stands.
  const bool stale =
      watch_ == nullptr ? precise : watch_->Changed() || (precise && watch_->Pending());
  if (stale) Scan();
}

bool Overlay::Holds(const char* path) {
  if (path == nullptr) return false;
  // Comes before the filter, since a newly written file has its bits set only by a scan.
  Refresh(false);
  if (!MayHold(path)) return false;
  std::string name;
  if (!StoredName(path, &name)) return false;
  platform::SharedHold held(snapshotLock_);
  return snapshot_.files.count(name) != 0;
}

IFile* Overlay::OpenName(const std::string& name, LooseListing listing, size_t index) {
  // The path is copied out under the lock, because a rescan may replace the entry once the lock is
  // let go. The file itself is opened without holding either lock.
  std::string localPath;
  {
    platform::SharedHold held(snapshotLock_);
    auto found = snapshot_.files.find(name);
    if (found == snapshot_.files.end()) return nullptr;
    localPath = localDir_ + "/" + found->second.localPath;
  }
  LooseFile* handle;
  {
    std::lock_guard<std::mutex> lock(poolMutex_);
    // The pool grows only when no closed handle is free. handles_ owns the objects and free_
    // borrows pointers to them, so a handle keeps its address while it is reused.
    if (free_.empty()) {
      handles_.push_back(std::make_unique<LooseFile>(this));
      free_.push_back(handles_.back().get());
    }
    handle = free_.back();
    free_.pop_back();
    // Counted before the file is opened; a failed open goes through Release, which takes the count
    // back and frees the handle.
    openHandles_.fetch_add(1, std::memory_order_acq_rel);
  }
  // Gone since the snapshot (deleted, or no longer a regular file): no file of that name.
  if (!handle->Open(platform::CurrentEnv(), platform::ToLocalPath(localPath), name)) {
    Release(handle);
    return nullptr;
  }
  handle->SetListing(std::move(listing), index);
  return handle;
}

IFile* Overlay::Open(const char* path) {
  std::string name;
  if (!StoredName(path, &name)) return nullptr;
  Refresh(true);
  return OpenName(name, nullptr, 0);
}

bool Overlay::StatFile(const char* path, ListedEntry* found) {
  std::string name;
  if (!StoredName(path, &name)) return false;
  Refresh(true);
  platform::SharedHold held(snapshotLock_);
  auto file = snapshot_.files.find(name);
  if (file == snapshot_.files.end()) return false;
  found->source = key_;
  // The size is capped at 4294967295, so a file of 5 GiB is listed with that value.
  found->size = file->second.size > UINT32_MAX ? UINT32_MAX : file->second.size;
  found->fileTime = file->second.fileTime;
  found->isDirectory = false;
  return true;
}

bool Overlay::HoldsDir(const std::string& dir) {
  std::optional<std::string> stored = StoredDir(dir);
  if (!stored) return false;
  Refresh(true);
  platform::SharedHold held(snapshotLock_);
  // The root is accepted by itself, as the snapshot has no entry for "".
  return stored->empty() || snapshot_.dirs.count(*stored) != 0;
}

bool Overlay::ListDir(const std::string& dir, std::vector<ListedEntry>* out) {
  std::optional<std::string> stored = StoredDir(dir);
  if (!stored) return false;
  Refresh(true);
  platform::SharedHold held(snapshotLock_);
  if (!stored->empty() && snapshot_.dirs.count(*stored) == 0) return false;
  std::vector<ListedEntry> files, dirs;
  for (const auto& file : snapshot_.files) {
    if (!DirectlyIn(file.first, *stored, 0)) continue;
    ListedEntry entry;
    entry.name = file.first.substr(stored->size());
    entry.source = key_;
    entry.size = file.second.size > UINT32_MAX ? UINT32_MAX : file.second.size;
    entry.fileTime = file.second.fileTime;
    files.push_back(std::move(entry));
  }
  for (const auto& known : snapshot_.dirs) {
    if (!DirectlyIn(known.first, *stored, 1)) continue;
    ListedEntry entry;
    // Drops the parent and the closing separator: for "tex\sub\" in "tex\", 8 - 4 - 1 = 3 bytes
    // from offset 4 give "sub".
    entry.name = known.first.substr(stored->size(), known.first.size() - stored->size() - 1);
    entry.source = key_;
    entry.isDirectory = true;
    dirs.push_back(std::move(entry));
  }
  auto byName = [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; };
  std::sort(files.begin(), files.end(), byName);
  std::sort(dirs.begin(), dirs.end(), byName);
  // Appended, so entries that the caller already has in out stay before these.
  for (ListedEntry& entry : files) out->push_back(std::move(entry));
  for (ListedEntry& entry : dirs) out->push_back(std::move(entry));
  return true;
}

IFile* Overlay::FirstInDir(const char* dir, const char* ext) {
  if (dir == nullptr) return nullptr;
  // As in a package, a directory is named with its trailing separator; "" is the root.
  std::optional<std::string> stored =
      *dir == '\0' ? std::optional<std::string>(std::string()) : StoredDir(dir);
  if (!stored) return nullptr;
  Refresh(true);
  // The sorted list is shared by the handles of one walk, so later scans do not alter its order.
  // An unknown directory gives an empty list, and so null.
  auto names = std::make_shared<std::vector<std::string>>();
  {
    platform::SharedHold held(snapshotLock_);
    for (const auto& file : snapshot_.files) {
      if (DirectlyIn(file.first, *stored, 0) && ExtensionIs(file.first, ext)) {
        names->push_back(file.first);
      }
    }
  }
  std::sort(names->begin(), names->end());
  return WalkFrom(std::move(names), 0, ext);
}

IFile* Overlay::NextInDir(LooseFile* handle, const char* ext) {
  // Read before Close, after which the pool may hand the same object to another open. A handle
  // opened by name has no listing: it is closed and the walk ends.
  LooseListing listing = handle->listing();
  const size_t next = handle->listIndex() + 1;
  handle->Close();
  if (listing == nullptr) return nullptr;
  return WalkFrom(std::move(listing), next, ext);
}

IFile* Overlay::WalkFrom(LooseListing listing, size_t index, const char* ext) {
  for (; index < listing->size(); ++index) {
    const std::string& name = (*listing)[index];
    // Tested again because NextInDir may be given another ext than the one the list was made with.
    if (!ExtensionIs(name, ext)) continue;
    // A file deleted since the listing was made is passed over.
    if (IFile* file = OpenName(name, listing, index)) return file;
  }
  return nullptr;
}

std::vector<std::unique_ptr<LooseFile>> Overlay::TakeHandles() {
  std::lock_guard<std::mutex> lock(poolMutex_);
  // Cleared because its pointers lead into the handles that are being given away.
  free_.clear();
  return std::move(handles_);
}

void Overlay::Release(LooseFile* handle) {
  std::lock_guard<std::mutex> lock(poolMutex_);
  free_.push_back(handle);
  openHandles_.fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace VFS
