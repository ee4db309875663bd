// synthetic_package.cc - the image of a package built by appended adds.
#include "synthetic_package.h"

#include <cstdio>
#include <cstring>

#include "format/entry_key.h"
#include "format/records.h"
#include "format/verify.h"

namespace bench {

using VFS::DirNode;
using VFS::FileRecord;
using VFS::IndexBlock;
using VFS::IndexEntry;
using VFS::PackageHeader;
using VFS::SpaceBlock;

// Builds a package in memory as one growing byte image in which records link to each other by
// offset. The constructor lays down the header, an empty index block with its places, and the root
// directory; Add then appends a file and ties it into its directory's list and the last index
// block, and WriteTo checks the image and writes it out. Records are edited as copies, through Get
// and Put, because an Append may move the buffer and leave pointers into it dangling.
SyntheticPackage::SyntheticPackage() {
  PackageHeader header{};
  header.version = 1;
  header.indexHead = VFS::kIndexStart;
  Append(&header, sizeof header);
  IndexBlock block{};
  block.capacity = VFS::kNewIndexBlockCapacity;
  lastBlock_ = Append(&block, sizeof block);
  std::vector<IndexEntry> places(VFS::kNewIndexBlockCapacity);
  Append(places.data(), places.size() * sizeof(IndexEntry));
  DirNode root{};
  header.rootDirOffset = Append(&root, sizeof root);
  dirs_[""] = header.rootDirOffset;
  // The header went in first to hold offset 0; it is put again now that the root's offset is
  // known.
  Put(0, header);
}

uint32_t SyntheticPackage::Append(const void* data, size_t size) {
  uint32_t at = static_cast<uint32_t>(image_.size());
  image_.resize(image_.size() + size);
  if (size != 0) std::memcpy(image_.data() + at, data, size);
  return at;
}

// Copied with memcpy rather than read through a cast pointer, since file data of any length may
// precede a record and leave it unaligned.
template <typename Record>
Record SyntheticPackage::Get(uint32_t offset) const {
  Record record;
  std::memcpy(&record, image_.data() + offset, sizeof record);
  return record;
}

template <typename Record>
void SyntheticPackage::Put(uint32_t offset, const Record& record) {
  std::memcpy(image_.data() + offset, &record, sizeof record);
}

// Creates missing parents first, by recursion: `a\b\` has its cut at 1 and asks for `a\`, which
// has no earlier separator and asks for the empty name. The constructor registered that one as the
// root, so the recursion ends there.
uint32_t SyntheticPackage::EnsureDir(const std::string& dir) {
  auto found = dirs_.find(dir);
  if (found != dirs_.end()) return found->second;
  // The parent is the name up to the separator before the last one.
  size_t cut = dir.rfind('\\', dir.size() - 2);
  std::string parentName = cut == std::string::npos ? std::string() : dir.substr(0, cut + 1);
  uint32_t parentAt = EnsureDir(parentName);
  DirNode parent = Get<DirNode>(parentAt);
  DirNode node{};
  node.parent = parentAt;
  node.nextSibling = parent.firstChild;
  VFS::SetFieldText(node.name, dir);
  uint32_t at = Append(&node, sizeof node);
  if (parent.firstChild != 0) {
    DirNode sibling = Get<DirNode>(parent.firstChild);
    sibling.prevSibling = at;
    Put(parent.firstChild, sibling);
  }
  parent.firstChild = at;
  Put(parentAt, parent);
  dirs_[dir] = at;
  return at;
}

// A name without a backslash lands in the root: npos + 1 wraps to 0, which leaves an empty
// directory name.
void SyntheticPackage::Add(const std::string& name, const std::string& data) {
  FileRecord record{};
  record.size = static_cast<uint32_t>(data.size());
  record.storedSize = record.size;
  VFS::SetFieldText(record.name, name);
  // Holds the record's place until its links are known. The space block and data are appended
  // right behind it before EnsureDir runs, as that may append directory nodes, which would
  // otherwise fall in between.
  uint32_t at = Append(&record, sizeof record);
  SpaceBlock space{};
  space.capacity = record.size;
  Append(&space, sizeof space);
  Append(data.data(), data.size());

  // The directory link: the new record heads its directory's list.
  uint32_t dirAt = EnsureDir(name.substr(0, name.rfind('\\') + 1));
  DirNode dir = Get<DirNode>(dirAt);
  record.dirNodeOffset = dirAt;
  record.nextInDir = dir.firstFile;
  if (dir.firstFile != 0) {
    FileRecord next = Get<FileRecord>(dir.firstFile);
    next.prevInDir = at;
    Put(dir.firstFile, next);
  }
  dir.firstFile = at;
  Put(dirAt, dir);
  Put(at, record);

  IndexEntry entry{};
  VFS::EntryKey key = VFS::MakeEntryKey(name);
  std::memcpy(entry.key, key.data(), key.size());
  entry.recordOffset = at;
  IndexBlock block = Get<IndexBlock>(lastBlock_);
  if (block.count < block.capacity) {
    // A block's places were all appended with it, so an entry overwrites the zeroed place at index
    // `count` and the image does not grow.
    Put(lastBlock_ + sizeof(IndexBlock) + block.count * sizeof(IndexEntry), entry);
    ++block.count;
    Put(lastBlock_, block);
  } else {
    IndexBlock fresh{};
    fresh.capacity = VFS::kNewIndexBlockCapacity;
    fresh.count = 1;
    uint32_t freshAt = Append(&fresh, sizeof fresh);
    std::vector<IndexEntry> places(VFS::kNewIndexBlockCapacity);
    // The entry that found the block full takes the new block's first place, hence the count of 1
    // above.
    places[0] = entry;
    Append(places.data(), places.size() * sizeof(IndexEntry));
    block.next = freshAt;
    Put(lastBlock_, block);
    lastBlock_ = freshAt;
  }
  PackageHeader header = Get<PackageHeader>(0);
  header.fileCount = ++fileCount_;
  Put(0, header);
}

bool SyntheticPackage::WriteTo(const std::string& path) const {
  // Checked before the file is opened, so a faulty image leaves whatever is at `path` untouched.
  std::vector<VFS::Violation> faults = VFS::VerifyPackageImage(image_.data(), image_.size());
  if (!faults.empty()) {
    std::fprintf(stderr, "vfs_bench: the synthetic package %s is faulty: %s\n", path.c_str(),
                 VFS::DescribeViolation(faults.front()).c_str());
    return false;
  }
  FILE* out = std::fopen(path.c_str(), "wb");
  bool ok = out != nullptr && std::fwrite(image_.data(), 1, image_.size(), out) == image_.size();
  // fclose stands first so that it runs even after a short write; its result counts too, because
  // buffered bytes may fail only when flushed.
  if (out != nullptr) ok = std::fclose(out) == 0 && ok;
  if (!ok) std::fprintf(stderr, "vfs_bench: cannot write %s\n", path.c_str());
  return ok;
}

}  // namespace bench
