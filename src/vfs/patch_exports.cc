// patch_exports.cc - MakePatch and ApplyPatch. A patch is a package: the files that the new
// package adds or changes, stored under their names, and a manifest stored as kManifestName that
// says, per name, the content hash the target holds before ("-": absent) and after, or that the
// name is deleted. The manifest's name holds upper-case letters, which no host path normalizes to,
// so it never meets a host's file, and a host's lookup never finds it.
//
// ApplyPatch decides everything before its first write: every name of the manifest must hold its
// "before" or its "after" content in the target (by the hashes of the records, computed from the
// bytes for records that keep none). Then it writes only the names that do not hold "after" yet:
// replacements and additions through the editor's add, which for these names never writes over
// the stored copy (so an interrupted one leaves the old copy, never a mix), deletions through its
// delete, all in one batch. A progress marker (kProgressName, holding the patch's id) is stored
// before the first of those writes and deleted after the last: a name found absent while the
// marker of the same patch is there is a replacement that an interruption stopped between its
// delete and its link, and is written again. So the same call after a kill at any point ends with
// the content of an uninterrupted run.
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "edit/package_editor.h"
#include "format/content_check.h"
#include "format/content_hash.h"
#include "format/empty_package.h"
#include "format/inspect.h"
#include "package/package.h"
#include "package/repair.h"
#include "platform/env.h"
#include "platform/read_mostly_lock.h"
#include "vfs.h"
#include "vfs/last_error.h"
#include "vfs/manager.h"
#include "vfs/out_of_memory.h"

namespace VFS {

namespace {

const char kManifestName[] = ".patch\\MANIFEST";
const char kProgressName[] = ".patch\\APPLYING";
const char kManifestHead[] = "vfs-patch 1\n";

// One line of the manifest: 'C' (added or changed: its new bytes are in the patch) or 'D'.
struct Change {
  char kind = 'C';
  std::optional<uint64_t> before;  // nullopt: absent
  uint64_t after = 0;              // for 'C'
  std::string name;
};

class RangeSource final : public platform::SourceFile {
 public:
  RangeSource(platform::File* file, uint64_t start, uint64_t size)
      : file_(file), start_(start), size_(size) {}
  int64_t Size() const override { return static_cast<int64_t>(size_); }
  bool Restart() override {
    done_ = 0;
    return true;
  }
  bool ReadNext(void* buffer, size_t size) override {
    if (size > size_ - done_ || file_->ReadPositional(start_ + done_, buffer, size) != size) {
      return false;
    }
    done_ += size;
    return true;
  }

 private:
  platform::File* file_;
  uint64_t start_, size_, done_ = 0;
};

class TextSource final : public platform::SourceFile {
 public:
  explicit TextSource(std::string text) : text_(std::move(text)) {}
  int64_t Size() const override { return static_cast<int64_t>(text_.size()); }
  bool Restart() override {
    done_ = 0;
    return true;
  }
  bool ReadNext(void* buffer, size_t size) override {
    if (size > text_.size() - done_) return false;
    text_.copy(static_cast<char*>(buffer), size, done_);
    done_ += size;
    return true;
  }

 private:
  std::string text_;
  size_t done_ = 0;
};

std::string Hex(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

bool ParseHex(const std::string& text, uint64_t* value) {
  if (text.size() != 16) return false;
  *value = 0;
  for (char c : text) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    *value = *value << 4 | static_cast<uint64_t>(digit);
  }
  return true;
}

std::string ManifestText(const std::vector<Change>& changes) {
  std::string text = kManifestHead;
  for (const Change& c : changes) {
    text += c.kind;
    text += ' ' + (c.before ? Hex(*c.before) : std::string("-"));
    if (c.kind == 'C') text += ' ' + Hex(c.after);
    text += ' ' + c.name + '\n';
  }
  return text;
}

bool ParseManifest(const std::string& text, std::vector<Change>* changes) {
  if (text.compare(0, sizeof kManifestHead - 1, kManifestHead) != 0) return false;
  for (size_t at = sizeof kManifestHead - 1; at < text.size();) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    Change c;
    if (line.size() < 2 || (line[0] != 'C' && line[0] != 'D') || line[1] != ' ') return false;
    c.kind = line[0];
    size_t field = 2;
    const std::string before = line.substr(field, line.find(' ', field) - field);
    field += before.size() + 1;
    uint64_t value = 0;
    if (before != "-") {
      if (!ParseHex(before, &value)) return false;
      c.before = value;
    } else if (c.kind == 'D') {
      return false;
    }
    if (c.kind == 'C') {
      if (field > line.size() || !ParseHex(line.substr(field, 16), &c.after)) return false;
      field += 17;
    }
    if (field >= line.size()) return false;
    c.name = line.substr(field);
    changes->push_back(std::move(c));
  }
  return true;
}

// The package file `path` opened to read, with its stored files; null with `*code` set when it
// cannot be opened (kNoPackage), is no package (kNotAPackage) or cannot be read (kIoError).
std::unique_ptr<platform::File> OpenListed(const char* path, std::vector<StoredFileInfo>* files,
                                           int* code) {
  std::unique_ptr<platform::File> file =
      platform::CurrentEnv()->Open(platform::ToLocalPath(path), "rb");
  if (file == nullptr) {
    *code = kNoPackage;
    return nullptr;
  }
  PackageHeader header{};
  if (!ReadPackageHeader(file.get(), &header) || header.version != 1) {
    *code = kNotAPackage;
    return nullptr;
  }
  if (!ListStoredFiles(file.get(), files)) {
    *code = kIoError;
    return nullptr;
  }
  return file;
}

bool ReadData(platform::File* file, const StoredFileInfo& info, std::string* out) {
  out->resize(info.size);
  return file->ReadPositional(uint64_t{info.record} + kSlotOverhead, out->data(), info.size) ==
         info.size;
}

// Writes into the registered package `path` (mounted for the call when the host has not
// registered it, at the lowest priority, and unmounted after), one batch for all its writes.
class PatchWriter {
 public:
  explicit PatchWriter(const char* path) : path_(path) {
    {
      platform::SharedHold registryHold(RegistryLock());
      mounted_ = GetManager()->FindPackage(path) == nullptr;
    }
    if (mounted_) {
      code_ = MountPackage(path, std::numeric_limits<int>::min());
      mounted_ = code_ == kOk;
    }
    BeginBatch();
  }
  ~PatchWriter() { Finish(); }
  // The result so far; kOk while every write succeeded.
  int code() const { return code_; }
  // Ends the batch (its sync failing is the result) and unmounts what the call mounted.
  int Finish() {
    if (finished_) return code_;
    finished_ = true;
    const int synced = EndBatch();
    if (mounted_) UnmountPackage(path_);
    if (code_ == kOk) code_ = synced;
    return code_;
  }
  void Store(const std::string& name, platform::SourceFile* source, uint64_t time) {
    Write([&](PackageEditor& editor) { return editor.StoreNamed(name, source, time); });
  }
  void Remove(const std::string& name) {
    Write([&](PackageEditor& editor) { return editor.RemoveNamed(name); });
  }

 private:
  template <typename Call>
  void Write(Call call) {
    if (code_ != kOk) return;
    platform::SharedHold registryHold(RegistryLock());
    Package* package = GetManager()->FindPackage(path_);
    if (package == nullptr) {
      code_ = kNoPackage;
      return;
    }
    platform::ExclusiveHold held(package->accessLock());
    std::lock_guard<platform::KeeperLock> stream(package->streamLock());
    PackageEditor editor(*package);
    code_ = call(editor);
    package->EndWrites();
  }

  const char* path_;
  bool mounted_ = false;
  bool finished_ = false;
  int code_ = kOk;
};

}  // namespace

int MakePatch(const char* oldPackage, const char* newPackage, const char* patch) try {
  if (oldPackage == nullptr || *oldPackage == '\0' || newPackage == nullptr ||
      *newPackage == '\0' || patch == nullptr || *patch == '\0') {
    return RecordError(kBadName, "no package path");
  }
  int code = kOk;
  std::vector<StoredFileInfo> oldFiles, newFiles;
  std::unique_ptr<platform::File> oldFile = OpenListed(oldPackage, &oldFiles, &code);
  if (oldFile == nullptr) return RecordError(code, oldPackage);
  std::unique_ptr<platform::File> newFile = OpenListed(newPackage, &newFiles, &code);
  if (newFile == nullptr) return RecordError(code, newPackage);
  std::map<std::string, const StoredFileInfo*> olds, news;
  for (const StoredFileInfo& f : oldFiles) olds[f.name] = &f;
  for (const StoredFileInfo& f : newFiles) news[f.name] = &f;
  // A patch of patches: the manifest and the marker are the patch's own, never carried.
  for (auto* names : {&olds, &news}) {
    names->erase(kManifestName);
    names->erase(kProgressName);
  }
  std::vector<Change> changes;
  std::vector<const StoredFileInfo*> carried;
  for (const auto& [name, info] : news) {
    if (name.find('\n') != std::string::npos) return RecordError(kBadName, name);
    auto old = olds.find(name);
    if (old != olds.end() && old->second->hash == info->hash) continue;
    Change c;
    if (old != olds.end()) c.before = old->second->hash;
    c.after = info->hash;
    c.name = name;
    changes.push_back(c);
    carried.push_back(info);
  }
  for (const auto& [name, info] : olds) {
    if (news.count(name) != 0) continue;
    if (name.find('\n') != std::string::npos) return RecordError(kBadName, name);
    Change c;
    c.kind = 'D';
    c.before = info->hash;
    c.name = name;
    changes.push_back(c);
  }
  {
    platform::SharedHold registryHold(RegistryLock());
    if (GetManager()->FindPackage(patch) != nullptr) return RecordError(kInUse, patch);
  }
  std::unique_ptr<platform::File> out =
      platform::CurrentEnv()->Open(platform::ToLocalPath(patch), "wb");
  const std::vector<uint8_t> empty = EmptyPackageImage("");
  if (out == nullptr || !out->Write(empty.data(), empty.size()) || !out->Flush()) {
    return RecordError(kNotWritable, patch);
  }
  out.reset();
  PatchWriter writer(patch);
  for (const StoredFileInfo* f : carried) {
    RangeSource source(newFile.get(), uint64_t{f->record} + kSlotOverhead, f->size);
    writer.Store(f->name, &source, f->fileTime);
  }
  TextSource manifest(ManifestText(changes));
  writer.Store(kManifestName, &manifest, 0);
  return RecordError(writer.Finish(), patch);
} catch (const std::bad_alloc&) {
  return OutOfMemory();
}

int ApplyPatch(const char* target, const char* patch) try {
  if (target == nullptr || *target == '\0' || patch == nullptr || *patch == '\0') {
    return RecordError(kBadName, "no package path");
  }
  int code = kOk;
  std::vector<StoredFileInfo> patchFiles;
  std::unique_ptr<platform::File> patchFile = OpenListed(patch, &patchFiles, &code);
  if (patchFile == nullptr) return RecordError(code, patch);
  std::map<std::string, const StoredFileInfo*> carried;
  for (const StoredFileInfo& f : patchFiles) carried[f.name] = &f;
  std::string manifest;
  std::vector<Change> changes;
  auto found = carried.find(kManifestName);
  if (found == carried.end() || !ReadData(patchFile.get(), *found->second, &manifest) ||
      !ParseManifest(manifest, &changes)) {
    return RecordError(kNotAPatch, patch);
  }
  const std::string patchId = Hex(StoredHashOfBytes(manifest.data(), manifest.size()));
  // What the target holds decides: `*resuming` when the marker of this patch is there, and the
  // changes still to write; a code other than kOk refuses the patch.
  auto plan = [&](bool* resuming, std::vector<const Change*>* todo) -> int {
    std::vector<StoredFileInfo> targetFiles;
    int opened = kOk;
    std::unique_ptr<platform::File> targetFile = OpenListed(target, &targetFiles, &opened);
    if (targetFile == nullptr) return RecordError(opened, target);
    *resuming = false;
    todo->clear();
    std::map<std::string, uint64_t> held;
    for (const StoredFileInfo& f : targetFiles) {
      held[f.name] = f.hash;
      std::string marker;
      if (f.name == kProgressName && ReadData(targetFile.get(), f, &marker)) {
        *resuming = marker == patchId;
      }
    }
    for (const Change& c : changes) {
      auto at = held.find(c.name);
      const std::optional<uint64_t> now =
          at != held.end() ? std::optional<uint64_t>(at->second) : std::nullopt;
      if (c.kind == 'C') {
        auto data = carried.find(c.name);
        if (data == carried.end() || data->second->hash != c.after) {
          return RecordError(kNotAPatch, patch + std::string(": ") + c.name);
        }
        if (now == c.after) continue;
        // Absent where the marker of this patch is: a replacement stopped between its delete
        // and its link.
        if (now != c.before && !(*resuming && !now)) {
          return RecordError(kPatchWrongBase, std::string(target) + ": " + c.name);
        }
      } else {
        if (!now) continue;
        if (now != c.before) {
          return RecordError(kPatchWrongBase, std::string(target) + ": " + c.name);
        }
      }
      todo->push_back(&c);
    }
    return kOk;
  };
  bool resuming = false;
  std::vector<const Change*> todo;
  if (const int refused = plan(&resuming, &todo); refused != kOk) return refused;
  if (todo.empty() && !resuming) return RecordError(kOk);
  bool registered = false;
  {
    platform::SharedHold registryHold(RegistryLock());
    registered = GetManager()->FindPackage(target) != nullptr;
  }
  if (!registered) {
    // A stopped apply may have left what an interrupted add or delete leaves (a record listed but
    // not indexed, a back link one off), which the next add into that directory refuses to write
    // through: cleared first, as `paktool check --repair` does (nothing is written when there is
    // none). Then the target is read again.
    RepairPackage(platform::ToLocalPath(target));
    if (const int refused = plan(&resuming, &todo); refused != kOk) return refused;
    if (todo.empty() && !resuming) return RecordError(kOk);
  }
  PatchWriter writer(target);
  if (writer.code() != kOk) return writer.code();
  if (!resuming) {
    TextSource marker(patchId);
    writer.Store(kProgressName, &marker, 0);
  }
  for (const Change* c : todo) {
    if (c->kind == 'D') {
      writer.Remove(c->name);
      continue;
    }
    const StoredFileInfo& f = *carried.at(c->name);
    RangeSource source(patchFile.get(), uint64_t{f.record} + kSlotOverhead, f.size);
    writer.Store(c->name, &source, f.fileTime);
  }
  writer.Remove(kProgressName);
  return RecordError(writer.Finish(), target);
} catch (const std::bad_alloc&) {
  return OutOfMemory();
}

}  // namespace VFS
