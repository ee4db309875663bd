// verify.cc - the package checker (see verify.h for the rules).
//
// Offsets are handled as 64-bit numbers so that a link near 4 GiB plus a record's size cannot wrap
// around; a record is read only when it lies wholly inside the file.
#include "format/verify.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "format/entry_key.h"
#include "format/record_codec.h"
#include "format/records.h"
#include "platform/env.h"

namespace VFS {

namespace {

// Bytes of the package, read at absolute offsets.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // Reads `n` bytes at `offset`, which the caller has checked to lie inside the file.
  virtual bool Read(uint64_t offset, void* buffer, size_t n) = 0;
};

class MemorySource final : public ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t size() const override { return size_; }
  bool Read(uint64_t offset, void* buffer, size_t n) override {
    if (n != 0) std::memcpy(buffer, data_ + offset, n);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

class FileSource final : public ByteSource {
 public:
  explicit FileSource(platform::File* file) : file_(file), size_(file->Size()) {}
  uint64_t size() const override { return size_; }
  bool Read(uint64_t offset, void* buffer, size_t n) override {
    if (offset > UINT32_MAX) return false;  // no structure lies there
    return file_->Seek(static_cast<uint32_t>(offset)) && file_->ReadExact(buffer, n);
  }

 private:
  platform::File* file_;
  uint64_t size_;
};

std::string DirectoryOf(const std::string& name) {
  size_t slash = name.rfind('\\');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

class Checker {
 public:
  explicit Checker(ByteSource& source) : source_(source), size_(source.size()) {}

  std::vector<Violation> Run() {
    if (size_ < sizeof(PackageHeader) || !source_.Read(0, &header_, sizeof(header_))) {
      Report(0, "PackageHeader", "the file is shorter than the 240-byte header");
      return std::move(found_);
    }
    if (!IsKnownVersion(header_)) Report(0, "PackageHeader", "version is not 1");
    AddSpan(0, sizeof(PackageHeader), "PackageHeader");
    CheckIndex();
    CheckLiveSlots();
    CheckTree();
    CheckFreeDirNodes();
    CheckFreeSlots();
    CheckOverlaps();
    if (header_.fileCount != live_.size()) {
      Report(0, "PackageHeader",
             "fileCount is " + std::to_string(header_.fileCount) + " but the index holds " +
                 std::to_string(live_.size()) + " live entries");
    }
    return std::move(found_);
  }

 private:
  struct Span {
    uint64_t start;
    uint64_t length;
    const char* what;
  };
  struct LiveRecord {
    std::string name;
    bool listed = false;  // met in a directory's file list
  };

  void Report(uint64_t offset, const char* what, std::string rule) {
    if (found_.size() > kMaxViolations) return;
    if (found_.size() == kMaxViolations) {
      found_.push_back({0, "PackageHeader", "further violations are not listed"});
      return;
    }
    found_.push_back({offset, what, std::move(rule)});
  }

  // Whether [offset, offset + length) lies inside the file, after the header.
  bool Inside(uint64_t offset, uint64_t length) const {
    return offset >= sizeof(PackageHeader) && offset + length <= size_;
  }

  template <typename Record>
  bool ReadAt(uint64_t offset, Record* record) {
    return Inside(offset, sizeof(Record)) && source_.Read(offset, record, sizeof(Record));
  }

  void AddSpan(uint64_t start, uint64_t length, const char* what) {
    spans_.push_back({start, length, what});
  }

  // Distinct records of `recordSize` bytes the file can hold: a bound on every walk.
  uint64_t MaxRecords(size_t recordSize) const { return size_ / recordSize + 1; }

  void CheckIndex() {
    std::unordered_set<uint64_t> visited;
    std::set<EntryKey> keys;
    // Blocks that do not overlap hold no more places than the file; overlapping blocks with lying
    // counts would otherwise make the check quadratic in the file's size.
    uint64_t placeBudget = MaxRecords(sizeof(IndexEntry));
    bool overBudget = false;
    for (uint64_t at = kIndexStart; at != 0;) {
      if (!visited.insert(at).second || visited.size() > MaxRecords(sizeof(IndexBlock))) {
        Report(at, "IndexBlock", "the index chain comes back to this block");
        return;
      }
      IndexBlock head{};
      if (!ReadAt(at, &head)) {
        Report(at, "IndexBlock", "the block's head does not lie inside the file");
        return;
      }
      if (head.count > head.capacity) Report(at, "IndexBlock", "count exceeds capacity");
      const uint64_t places = at + sizeof(IndexBlock);
      const uint64_t span = sizeof(IndexBlock) + uint64_t{head.capacity} * sizeof(IndexEntry);
      if (!Inside(at, span))
        Report(at, "IndexBlock", "the block's places run past the end of the file");
      AddSpan(at, span, "IndexBlock");
      const uint64_t room = size_ > places ? (size_ - places) / sizeof(IndexEntry) : 0;
      const uint64_t live = std::min<uint64_t>({head.count, room, placeBudget});
      if (live < std::min<uint64_t>(head.count, room) && !overBudget) {
        Report(at, "IndexBlock", "the index blocks claim more places than the file can hold");
        overBudget = true;
      }
      placeBudget -= live;
      for (uint64_t i = 0; i < live; ++i) {
        const uint64_t placeAt = places + i * sizeof(IndexEntry);
        IndexEntry entry{};
        if (!source_.Read(placeAt, &entry, sizeof(entry))) break;
        CheckEntry(placeAt, entry, &keys);
      }
      at = head.next;
    }
  }

  void CheckEntry(uint64_t placeAt, const IndexEntry& entry, std::set<EntryKey>* keys) {
    EntryKey key;
    std::copy(std::begin(entry.key), std::end(entry.key), key.begin());
    if (!keys->insert(key).second) {
      Report(placeAt, "IndexEntry", "a live entry met earlier along the chain has the same key");
    }
    FileRecord record{};
    if (!ReadAt(entry.recordOffset, &record)) {
      Report(placeAt, "IndexEntry",
             "names a record at " + std::to_string(entry.recordOffset) +
                 " that does not lie inside the file");
      return;
    }
    const std::string name = FieldText(record.name);
    if (MakeEntryKey(name) != key) {
      Report(placeAt, "IndexEntry", "the key is not the MD5 digest of the name of its record");
    }
    if (live_.count(entry.recordOffset) != 0) {
      Report(placeAt, "IndexEntry", "a second live entry names the same record");
      return;
    }
    live_[entry.recordOffset].name = name;
  }

  void CheckLiveSlots() {
    for (const auto& [at, record] : live_) {
      if (record.name.size() > kMaxNameLength) {
        Report(at, "FileRecord", "the name is longer than 127 characters");
      }
      FileRecord head{};
      SpaceBlock space{};
      ReadAt(at, &head);
      if (!ReadAt(uint64_t{at} + sizeof(FileRecord), &space)) {
        Report(at, "FileRecord", "the slot's SpaceBlock does not lie inside the file");
        AddSpan(at, kSlotOverhead, "FileRecord");
        continue;
      }
      if (head.size > space.capacity) {
        Report(at, "FileRecord", "size exceeds the capacity of the slot");
      }
      const uint64_t span = kSlotOverhead + uint64_t{space.capacity};
      if (!Inside(at, span)) Report(at, "FileRecord", "the slot runs past the end of the file");
      AddSpan(at, span, "FileRecord");
    }
  }

  // One node waiting to be checked, with what the links that lead to it say it must hold.
  struct PendingNode {
    uint32_t at;
    uint32_t parent;       // the node whose child list holds it; 0 for the root
    uint32_t prevSibling;  // the sibling before it; 0 for a first child
    std::string parentName;
  };

  void CheckTree() {
    std::unordered_set<uint32_t> visitedNodes;
    std::unordered_set<uint32_t> listedRecords;
    std::unordered_map<std::string, uint32_t> names;
    std::vector<PendingNode> pending;
    if (header_.rootDirOffset != 0) pending.push_back({header_.rootDirOffset, 0, 0, std::string()});
    while (!pending.empty()) {
      PendingNode item = std::move(pending.back());
      pending.pop_back();
      if (visitedNodes.size() >= MaxRecords(sizeof(DirNode))) {
        Report(item.at, "DirNode", "the directory tree holds more nodes than the file can hold");
        break;
      }
      if (!visitedNodes.insert(item.at).second) {
        Report(item.at, "DirNode", "the directory tree reaches this node a second time");
        continue;
      }
      DirNode node{};
      if (!ReadAt(item.at, &node)) {
        Report(item.at, "DirNode", "the node does not lie inside the file");
        continue;
      }
      AddSpan(item.at, sizeof(DirNode), "DirNode");
      const std::string name = FieldText(node.name);
      const bool root = item.at == header_.rootDirOffset && item.parent == 0;
      CheckNodeLinks(item, node, name, root);
      auto [it, inserted] = names.emplace(name, item.at);
      if (!inserted) {
        Report(item.at, "DirNode",
               "the directory node at " + std::to_string(it->second) + " has the same name");
      }
      CheckFileList(item.at, node, name, &listedRecords);
      // The next sibling shares the parent; the first child starts a list of its own.
      if (node.nextSibling != 0) {
        pending.push_back({node.nextSibling, item.parent, item.at, item.parentName});
      }
      if (node.firstChild != 0) pending.push_back({node.firstChild, item.at, 0, name});
    }
    for (const auto& [at, record] : live_) {
      if (!record.listed) {
        Report(at, "FileRecord", "the stored file is not in the file list of its directory");
      }
    }
  }

  void CheckNodeLinks(const PendingNode& item, const DirNode& node, const std::string& name,
                      bool root) {
    if (name.size() > kMaxNameLength) {
      Report(item.at, "DirNode", "the name is longer than 127 characters");
    }
    if (root) {
      if (!name.empty()) Report(item.at, "DirNode", "the root's name is not empty");
      if (node.parent != 0) Report(item.at, "DirNode", "the root's parent is not 0");
      if (node.prevSibling != 0) Report(item.at, "DirNode", "the root's prevSibling is not 0");
      return;
    }
    if (node.parent != item.parent) {
      Report(item.at, "DirNode",
             "parent is " + std::to_string(node.parent) + ", not the parent node at " +
                 std::to_string(item.parent) + " (the own-offset rule then misses the node)");
    }
    if (node.prevSibling != item.prevSibling) {
      Report(item.at, "DirNode",
             "prevSibling is " + std::to_string(node.prevSibling) + ", not the previous sibling " +
                 std::to_string(item.prevSibling) + " (the own-offset rule then misses the node)");
    }
    // Its parent's name is a leading part of it, and it ends in '\'. The library makes each
    // directory one part below its parent, but a package's maker may put "a\b\" right under the root.
    const std::string& parentName = item.parentName;
    bool named = name.size() > parentName.size() &&
                 name.compare(0, parentName.size(), parentName) == 0 && name.back() == '\\';
    if (!named) {
      Report(item.at, "DirNode", "the name does not start with the parent's name and end in '\\'");
    }
  }

  void CheckFileList(uint32_t dirAt, const DirNode& node, const std::string& dirName,
                     std::unordered_set<uint32_t>* listedRecords) {
    uint32_t expectedPrev = 0;
    for (uint32_t at = node.firstFile; at != 0;) {
      if (listedRecords->size() >= MaxRecords(sizeof(FileRecord))) {
        Report(at, "FileRecord", "the file lists hold more records than the file can hold");
        return;
      }
      if (!listedRecords->insert(at).second) {
        Report(at, "FileRecord", "the file lists reach this record a second time");
        return;
      }
      FileRecord record{};
      if (!ReadAt(at, &record)) {
        Report(at, "FileRecord", "the record does not lie inside the file");
        return;
      }
      if (record.prevInDir != expectedPrev) {
        Report(at, "FileRecord",
               "prevInDir is " + std::to_string(record.prevInDir) + ", not the previous record " +
                   std::to_string(expectedPrev));
      }
      if (record.dirNodeOffset != dirAt) {
        Report(at, "FileRecord",
               "dirNodeOffset is " + std::to_string(record.dirNodeOffset) +
                   ", not the directory node at " + std::to_string(dirAt) + " whose list holds it");
      }
      const std::string name = FieldText(record.name);
      if (DirectoryOf(name) != dirName) {
        Report(at, "FileRecord", "the name does not lie in the directory whose list holds it");
      }
      auto live = live_.find(at);
      if (live == live_.end()) {
        Report(at, "FileRecord", "the record is in a file list but has no live index entry");
      } else {
        live->second.listed = true;
      }
      expectedPrev = at;
      at = record.nextInDir;
    }
  }

  void CheckFreeDirNodes() {
    std::unordered_set<uint32_t> visited;
    for (uint32_t at = header_.freeDirHead; at != 0;) {
      if (visited.size() >= MaxRecords(sizeof(DirNode))) {
        Report(at, "DirNode",
               "the free directory-node list holds more nodes than the file can hold");
        return;
      }
      if (!visited.insert(at).second) {
        Report(at, "DirNode", "the free directory-node list comes back to this node");
        return;
      }
      DirNode node{};
      if (!ReadAt(at, &node)) {
        Report(at, "DirNode", "the spare node does not lie inside the file");
        return;
      }
      AddSpan(at, sizeof(DirNode), "DirNode");
      at = node.nextFreeDir;
    }
  }

  void CheckFreeSlots() {
    std::unordered_set<uint32_t> visited;
    uint32_t expectedPrev = 0;
    for (uint32_t at = header_.freeSpaceHead; at != 0;) {
      if (visited.size() >= MaxRecords(sizeof(SpaceBlock))) {
        Report(at, "SpaceBlock", "the free-slot list holds more nodes than the file can hold");
        return;
      }
      if (!visited.insert(at).second) {
        Report(at, "SpaceBlock", "the free-slot list comes back to this node");
        return;
      }
      SpaceBlock node{};
      if (!ReadAt(at, &node)) {
        Report(at, "SpaceBlock", "the free node does not lie inside the file");
        return;
      }
      if (node.prevFree != expectedPrev) {
        Report(at, "SpaceBlock",
               "prevFree is " + std::to_string(node.prevFree) + ", not the previous node " +
                   std::to_string(expectedPrev));
      }
      const uint64_t span = kSlotOverhead + uint64_t{node.capacity};
      if (!Inside(at, span))
        Report(at, "SpaceBlock", "the free slot runs past the end of the file");
      AddSpan(at, span, "SpaceBlock");
      expectedPrev = at;
      at = node.nextFree;
    }
  }

  void CheckOverlaps() {
    std::sort(spans_.begin(), spans_.end(), [](const Span& a, const Span& b) {
      return a.start != b.start ? a.start < b.start : a.length > b.length;
    });
    // Each span is compared with the one that reaches furthest among those before it.
    const Span* reach = nullptr;
    for (const Span& span : spans_) {
      if (reach != nullptr && span.start < reach->start + reach->length) {
        Report(span.start, span.what,
               std::string("overlaps the ") + reach->what + " at " + std::to_string(reach->start));
      }
      if (reach == nullptr || span.start + span.length > reach->start + reach->length) {
        reach = &span;
      }
    }
  }

  ByteSource& source_;
  const uint64_t size_;
  PackageHeader header_{};
  std::map<uint32_t, LiveRecord> live_;  // by record offset
  std::vector<Span> spans_;
  std::vector<Violation> found_;
};

}  // namespace

std::vector<Violation> VerifyPackageImage(const uint8_t* data, size_t size) {
  MemorySource source(data, size);
  return Checker(source).Run();
}

std::vector<Violation> VerifyPackage(const std::string& path) {
  std::unique_ptr<platform::File> file =
      platform::CurrentEnv()->Open(platform::ToLocalPath(path), "rb");
  if (file == nullptr) return {{0, "PackageHeader", "the file cannot be opened for reading"}};
  FileSource source(file.get());
  return Checker(source).Run();
}

std::string DescribeViolation(const Violation& violation) {
  return violation.what + " at " + std::to_string(violation.offset) + ": " + violation.rule;
}

}  // namespace VFS
