// verify.cc - the package checker (see verify.h for the rules).
//
// Offsets are handled as 64-bit numbers so that a link near 4 GiB plus a record's size cannot wrap
// around; a record is read only when it lies wholly inside the file. The findings that a write
// stopped part-way can leave are told from damage once every span is known (ClassifyLeftovers).
#include "format/verify.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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
      const size_t i =
          Report(0, "PackageHeader",
                 "fileCount is " + std::to_string(header_.fileCount) + " but the index holds " +
                     std::to_string(live_.size()) + " live entries");
      // An add stops between its entry and the header, a delete between the two the other way; a
      // batch of adds between its counts and its header leaves the count below by any number.
      const uint64_t off = header_.fileCount > live_.size() ? header_.fileCount - live_.size()
                                                            : live_.size() - header_.fileCount;
      if (off == 1 || header_.fileCount < live_.size())
        Mark(i, Leftover::kFileCount, static_cast<uint32_t>(live_.size()));
    }
    ClassifyLeftovers();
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
  // A record met in a file list that no live entry names.
  struct Unindexed {
    size_t finding;
    uint32_t at;
    uint32_t size;  // the record's
  };
  // A record whose prevInDir does not name the record before it in its list.
  struct BackLink {
    size_t finding;
    uint32_t before;  // the record before it in the list
    bool backwards;   // prevInDir is 0 or names a record earlier in the same list
  };
  // A node whose prevSibling does not name the sibling before it.
  struct SiblingLink {
    size_t finding;
    uint32_t at;
    uint32_t parent;       // the node whose child list holds it
    uint32_t prevSibling;  // what the node holds; the list says 0
  };

  static constexpr size_t kNotListed = SIZE_MAX;

  // Returns the finding's place in the list, or kNotListed once the list is full.
  size_t Report(uint64_t offset, const char* what, std::string rule) {
    if (found_.size() > kMaxViolations) return kNotListed;
    if (found_.size() == kMaxViolations) {
      found_.push_back({0, "PackageHeader", "further violations are not listed"});
      return kNotListed;
    }
    found_.push_back({offset, what, std::move(rule)});
    return found_.size() - 1;
  }

  void Mark(size_t finding, Leftover kind, uint32_t repairValue) {
    if (finding == kNotListed) return;
    found_[finding].leftover = kind;
    found_[finding].repairValue = repairValue;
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
    std::set<EntryKey>& keys = keys_;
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
        const bool repeats = i + 1 == head.count && RepeatsEarlierPlace(places, i, entry, keys);
        CheckEntry(placeAt, entry, &keys, repeats ? static_cast<uint32_t>(at) : 0);
      }
      // An add writes its entry into the first place free along the chain, then the count.
      const uint64_t next = places + uint64_t{head.count} * sizeof(IndexEntry);
      if (firstRoom_ == 0 && live == head.count && head.count < head.capacity &&
          Inside(next, sizeof(IndexEntry))) {
        firstRoom_ = static_cast<uint32_t>(at);
        firstRoomPlace_ = next;
      }
      at = head.next;
    }
  }

  // Whether the entry at place `last` of the block whose places start at `places` repeats one of
  // its places before it byte for byte: what a delete leaves once it has moved the block's last
  // entry into the place it empties and before it lowers the count. Only a key already met is
  // looked for, so a block is read again only in a package with findings.
  bool RepeatsEarlierPlace(uint64_t places, uint64_t last, const IndexEntry& entry,
                           const std::set<EntryKey>& keys) {
    EntryKey key;
    std::copy(std::begin(entry.key), std::end(entry.key), key.begin());
    if (keys.count(key) == 0) return false;
    for (uint64_t i = 0; i < last; ++i) {
      IndexEntry earlier{};
      if (source_.Read(places + i * sizeof(IndexEntry), &earlier, sizeof(earlier)) &&
          std::memcmp(&earlier, &entry, sizeof(entry)) == 0) {
        return true;
      }
    }
    return false;
  }

  // `repeatsInBlock`: the block at which this last live place repeats an earlier place; 0: none.
  void CheckEntry(uint64_t placeAt, const IndexEntry& entry, std::set<EntryKey>* keys,
                  uint32_t repeatsInBlock) {
    EntryKey key;
    std::copy(std::begin(entry.key), std::end(entry.key), key.begin());
    if (!keys->insert(key).second) {
      const size_t i = Report(placeAt, "IndexEntry",
                              "a live entry met earlier along the chain has the same key");
      if (repeatsInBlock != 0) Mark(i, Leftover::kRepeatedEntry, repeatsInBlock);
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
      const size_t i = Report(placeAt, "IndexEntry", "a second live entry names the same record");
      if (repeatsInBlock != 0) Mark(i, Leftover::kRepeatedEntry, repeatsInBlock);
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
    std::unordered_set<uint32_t>& visitedNodes = treeNodes_;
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
      const size_t i = Report(item.at, "DirNode",
                              "prevSibling is " + std::to_string(node.prevSibling) +
                                  ", not the previous sibling " + std::to_string(item.prevSibling) +
                                  " (the own-offset rule then misses the node)");
      if (item.prevSibling == 0)
        siblingLinks_.push_back({i, item.at, item.parent, node.prevSibling});
    }
    // Its parent's name is a leading part of it, and it ends in '\'. The library makes each
    // directory one part below its parent, but a package's maker may put "a\b\" right under the
    // root.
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
    std::unordered_set<uint32_t> earlier;  // the records of this list met so far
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
        const size_t i = Report(at, "FileRecord",
                                "prevInDir is " + std::to_string(record.prevInDir) +
                                    ", not the previous record " + std::to_string(expectedPrev));
        if (expectedPrev != 0 && live_.count(expectedPrev) == 0) {
          backLinks_.push_back(
              {i, expectedPrev, record.prevInDir == 0 || earlier.count(record.prevInDir) != 0});
        }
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
        const size_t i =
            Report(at, "FileRecord", "the record is in a file list but has no live index entry");
        unindexed_.push_back({i, at, record.size});
      } else {
        live->second.listed = true;
      }
      earlier.insert(at);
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
        const size_t i = Report(at, "SpaceBlock",
                                "prevFree is " + std::to_string(node.prevFree) +
                                    ", not the previous node " + std::to_string(expectedPrev));
        // Every walk along the list works the predecessor out itself and writes it; none reads it.
        Mark(i, Leftover::kStalePrevFree, expectedPrev);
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

  // Tells the leftovers among the findings about records left half-linked, once every span is
  // known: a record that no entry names is a leftover only when its slot lies in the file and
  // overlaps nothing, a back link only when the record before it is such a leftover, and a
  // prevSibling only when it names a node outside the tree that leads back to this one.
  void ClassifyLeftovers() {
    std::sort(spans_.begin(), spans_.end(),
              [](const Span& a, const Span& b) { return a.start < b.start; });
    // reach[i]: the furthest end among spans_[0..i].
    std::vector<uint64_t> reach(spans_.size());
    for (size_t i = 0; i < spans_.size(); ++i) {
      reach[i] = std::max(i == 0 ? 0 : reach[i - 1], spans_[i].start + spans_[i].length);
    }
    auto clear = [&](uint64_t start, uint64_t end) {
      auto after = std::lower_bound(spans_.begin(), spans_.end(), end,
                                    [](const Span& s, uint64_t at) { return s.start < at; });
      return after == spans_.begin() || reach[(after - spans_.begin()) - 1] <= start;
    };

    std::map<uint64_t, uint64_t> halfLinked;  // slot start -> end, of the leftover records
    bool apart = true;
    for (const Unindexed& u : unindexed_) {
      // What lies in memory is asked first, so that a hostile list costs no read per record.
      SpaceBlock space{};
      if (!clear(u.at, uint64_t{u.at} + kSlotOverhead) ||
          !ReadAt(uint64_t{u.at} + sizeof(FileRecord), &space)) {
        continue;
      }
      const uint64_t end = uint64_t{u.at} + kSlotOverhead + space.capacity;
      if (!Inside(u.at, end - u.at) || u.size > space.capacity || !clear(u.at, end)) continue;
      auto next = halfLinked.lower_bound(u.at);
      if ((next != halfLinked.end() && next->first < end) ||
          (next != halfLinked.begin() && std::prev(next)->second > u.at)) {
        apart = false;
      }
      halfLinked.emplace(u.at, end);
    }
    if (apart) {
      const uint32_t written = WrittenButNotCounted();
      for (const Unindexed& u : unindexed_) {
        if (halfLinked.count(u.at) == 0) continue;
        Mark(u.finding, Leftover::kUnindexedRecord, u.at == written ? firstRoom_ : 0);
      }
      for (const BackLink& b : backLinks_) {
        if (b.backwards && halfLinked.count(b.before) != 0) {
          Mark(b.finding, Leftover::kStaleBackLink, b.before);
        }
      }
    }
    for (const SiblingLink& s : siblingLinks_) {
      DirNode node{};
      if (treeNodes_.count(s.prevSibling) == 0 &&
          clear(s.prevSibling, uint64_t{s.prevSibling} + sizeof(DirNode)) &&
          ReadAt(s.prevSibling, &node) && node.nextSibling == s.at && node.parent == s.parent) {
        Mark(s.finding, Leftover::kStalePrevSibling, 0);
      }
    }
  }

  // The record that the first free place of the index names under the key of its name, when no
  // live entry has that key: an add that stopped after writing its entry and before the count.
  // 0 when there is none.
  uint32_t WrittenButNotCounted() {
    IndexEntry entry{};
    FileRecord record{};
    if (firstRoom_ == 0 || unindexed_.empty() ||
        !source_.Read(firstRoomPlace_, &entry, sizeof(entry)) ||
        !ReadAt(entry.recordOffset, &record)) {
      return 0;
    }
    EntryKey key;
    std::copy(std::begin(entry.key), std::end(entry.key), key.begin());
    const bool named = MakeEntryKey(FieldText(record.name)) == key && keys_.count(key) == 0;
    return named ? entry.recordOffset : 0;
  }

  ByteSource& source_;
  const uint64_t size_;
  PackageHeader header_{};
  std::map<uint32_t, LiveRecord> live_;  // by record offset
  std::vector<Span> spans_;
  std::vector<Violation> found_;
  std::unordered_set<uint32_t> treeNodes_;  // the nodes reached from the root
  std::vector<Unindexed> unindexed_;
  std::vector<BackLink> backLinks_;
  std::vector<SiblingLink> siblingLinks_;
  std::set<EntryKey> keys_;      // of the live entries
  uint32_t firstRoom_ = 0;       // the first block along the chain with a free place
  uint64_t firstRoomPlace_ = 0;  // that place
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

bool HasDamage(const std::vector<Violation>& found) {
  return std::any_of(found.begin(), found.end(),
                     [](const Violation& v) { return v.leftover == Leftover::kNone; });
}

std::string DescribeViolation(const Violation& violation) {
  return violation.what + " at " + std::to_string(violation.offset) + ": " + violation.rule;
}

}  // namespace VFS
