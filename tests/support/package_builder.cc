// package_builder.cc - laying out test packages.
#include "support/package_builder.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace vfs_test {

// Keeps a package as one growable byte vector and edits each record by copying it out, changing
// the copy and writing it back at the same offset. PackageBuilder::Build appends the parts in file
// order, with directory nodes made just before the first slot that needs them. An offset is known
// only once its part is appended, so index places, list links and header fields are filled in
// afterwards. Offset 0 belongs to the header and therefore serves as the null link in every list.
PackageImage PackageImage::ReadFrom(const std::string& path) {
  std::string data = ReadLocalFile(path);
  return PackageImage(std::vector<uint8_t>(data.begin(), data.end()));
}

// The image grows here but never shrinks: with 10 bytes present, putting 4 bytes at 12 makes 16,
// and bytes 10 and 11 read as zero. The copy is skipped for size 0 because an empty vector may
// hand over a null pointer.
void PackageImage::Put(uint32_t offset, const void* data, size_t size) {
  if (bytes_.size() < offset + size) bytes_.resize(offset + size, 0);
  if (size != 0) std::memcpy(bytes_.data() + offset, data, size);
}

uint32_t PackageImage::Append(const void* data, size_t size) {
  uint32_t at = this->size();
  Put(at, data, size);
  return at;
}

uint32_t PackageImage::AppendIndexBlock(uint32_t capacity, const std::vector<IndexEntry>& entries,
                                        uint32_t next) {
  IndexBlock head{};
  head.capacity = capacity;
  head.count = static_cast<uint32_t>(entries.size());
  head.next = next;
  uint32_t at = Append(&head, sizeof(head));
  // The block takes the larger of the two counts: capacity 4 with 2 entries writes four places,
  // the last two blank. More entries than capacity are still all written, while the head keeps the
  // capacity it was given.
  std::vector<IndexEntry> places(capacity > entries.size() ? capacity : entries.size());
  for (size_t i = 0; i < entries.size(); ++i) places[i] = entries[i];
  Put(at + sizeof(head), places.data(), places.size() * sizeof(IndexEntry));
  return at;
}

// Only the link changes; capacity and count survive because the head is read back first. The
// offset is not checked, so a test may link a block to itself or past the end.
void PackageImage::LinkIndexBlock(uint32_t block, uint32_t next) {
  IndexBlock head = Get<IndexBlock>(block);
  head.next = next;
  PutRecord(block, head);
}

void PackageImage::WriteTo(const std::string& path) const {
  WriteLocalFile(path, std::string(bytes_.begin(), bytes_.end()));
}

IndexEntry MakeIndexEntry(const std::string& name, uint32_t recordOffset) {
  IndexEntry e{};
  EntryKey key = VFS::MakeEntryKey(name);
  std::memcpy(e.key, key.data(), key.size());
  e.recordOffset = recordOffset;
  return e;
}

PackageImage HeaderOnlyImage(uint32_t fileCount) {
  PackageImage image;
  PackageHeader header{};
  header.version = 1;
  header.fileCount = fileCount;
  header.indexHead = VFS::kIndexStart;
  image.SetHeader(header);
  return image;
}

PackageImage ClaimingIndexImage(uint32_t fileCount) {
  PackageImage image = HeaderOnlyImage(fileCount);
  image.AppendIndexBlock(4, {MakeIndexEntry("a\\x", 1000), MakeIndexEntry("a\\y", 2000)});
  IndexBlock head = image.Get<IndexBlock>(VFS::kIndexStart);
  // The head is inflated after the append because AppendIndexBlock allocates as many places as the
  // capacity it is given; only four are really in the image.
  head.capacity = head.count = 0xFFFFFFFF;
  image.PutRecord(VFS::kIndexStart, head);
  return image;
}

namespace {

// The trailing backslash is kept, as directory names carry it: "a\b\c" gives "a\b\", and a plain
// "c" gives "", the name under which the root is recorded.
std::string DirectoryOf(const std::string& name) {
  size_t slash = name.rfind('\\');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

}  // namespace

PackageImage PackageBuilder::Build(Layout* layoutOut) const {
  Layout layout;
  PackageImage image;
  PackageHeader header{};
  header.version = 1;
  header.indexHead = VFS::kIndexStart;
  VFS::SetFieldText(header.rootPrefix, rootPrefix_);
  // Written now so that the header occupies its bytes and the next append lands at kIndexStart;
  // its counts and list heads are set at the end.
  image.PutRecord(0, header);

  uint32_t capacity =
      indexCapacity_ > files_.size() ? indexCapacity_ : static_cast<uint32_t>(files_.size());
  // The block is reserved empty, since the record offsets its entries need do not exist yet.
  layout.indexBlock = image.AppendIndexBlock(capacity, {});

  // Creates the missing directories of a path from the outermost inwards, one per backslash:
  // "a\b\" makes "a\" and then "a\b\". Text after the last backslash is ignored, and "" makes
  // nothing. The root must already be recorded under "", or the lookup of the first parent throws.
  auto ensureDir = [&](const std::string& dir) {
    std::string parent;
    for (size_t i = 0; i < dir.size(); ++i) {
      if (dir[i] != '\\') continue;
      std::string name = dir.substr(0, i + 1);
      if (layout.dirs.count(name) == 0) {
        uint32_t parentAt = layout.dirs.at(parent);
        DirNode p = image.Get<DirNode>(parentAt);
        DirNode node{};
        node.parent = parentAt;
        node.nextSibling = p.firstChild;
        VFS::SetFieldText(node.name, name);
        uint32_t at = image.Append(&node, sizeof(node));
        // The new node goes in front of its siblings, so the old first child needs its back link
        // set. Creating x, y and z under one parent leaves the chain z, y, x.
        if (p.firstChild != 0) {
          DirNode sibling = image.Get<DirNode>(p.firstChild);
          sibling.prevSibling = at;
          image.PutRecord(p.firstChild, sibling);
        }
        p.firstChild = at;
        image.PutRecord(parentAt, p);
        layout.dirs[name] = at;
      }
      parent = name;
    }
  };

  if (tree_) {
    DirNode root{};
    layout.rootDir = image.Append(&root, sizeof(root));
    layout.dirs[""] = layout.rootDir;
    for (const std::string& dir : dirs_) ensureDir(dir);
  }

  std::vector<IndexEntry> entries;
  for (const FileSpec& f : files_) {
    std::string dir = DirectoryOf(f.name);
    if (tree_) ensureDir(dir);
    FileRecord record{};
    record.size = record.storedSize = static_cast<uint32_t>(f.data.size());
    record.fileTimeLow = static_cast<uint32_t>(f.fileTime);
    record.fileTimeHigh = static_cast<uint32_t>(f.fileTime >> 32);
    VFS::SetFieldText(record.name, f.name);
    SpaceBlock space{};
    space.capacity = f.capacity != 0 ? f.capacity : record.size;
    // Taken after ensureDir, which may append nodes. Nothing may be appended between here and the
    // writes of the slot, or `at` would no longer be the end of the image.
    uint32_t at = image.size();
    if (tree_) {
      uint32_t dirAt = layout.dirs.at(dir);
      DirNode node = image.Get<DirNode>(dirAt);
      record.nextInDir = node.firstFile;
      record.dirNodeOffset = dirAt;
      // As with directories, the newest file becomes the head of its directory's list, and the
      // former head points back to it.
      if (node.firstFile != 0) {
        FileRecord old = image.Get<FileRecord>(node.firstFile);
        old.prevInDir = at;
        image.PutRecord(node.firstFile, old);
      }
      node.firstFile = at;
      image.PutRecord(dirAt, node);
    }
    image.PutRecord(at, record);
    image.PutRecord(at + sizeof(FileRecord), space);
    std::string data = f.data;
    // Zeros fill the slot up to its capacity: 10 bytes in a slot of 16 get 6 zeros. Data longer
    // than the capacity is still written whole, so the next slot starts after it.
    data.resize(space.capacity > data.size() ? space.capacity : data.size(), '\0');
    image.Put(at + VFS::kSlotOverhead, data.data(), data.size());
    // A name added twice gets two slots and two index entries, while the layout keeps the later
    // offset.
    layout.files[f.name] = at;
    entries.push_back(MakeIndexEntry(f.name, at));
  }
  // Entries go in the order the files were added, and they fit because the capacity was raised to
  // at least the number of files.
  image.Put(layout.indexBlock + sizeof(IndexBlock), entries.data(),
            entries.size() * sizeof(IndexEntry));
  IndexBlock head = image.Get<IndexBlock>(layout.indexBlock);
  head.count = static_cast<uint32_t>(entries.size());
  image.PutRecord(layout.indexBlock, head);

  for (uint32_t cap : freeSlots_) {
    uint32_t at = image.size();
    std::vector<uint8_t> slot(VFS::kSlotOverhead + cap, 0xEE);  // stale bytes
    image.Put(at, slot.data(), slot.size());
    layout.freeSlots.push_back(at);
  }
  // Linking takes a second pass because each node needs the offset of the one after it. In a free
  // slot the SpaceBlock sits at the very start, whereas in a used slot it follows the FileRecord.
  for (size_t i = 0; i < layout.freeSlots.size(); ++i) {
    SpaceBlock node{};
    node.flag = 1;
    node.capacity = freeSlots_[i];
    node.prevFree = i == 0 ? 0 : layout.freeSlots[i - 1];
    node.nextFree = i + 1 < layout.freeSlots.size() ? layout.freeSlots[i + 1] : 0;
    image.PutRecord(layout.freeSlots[i], node);
  }
  for (uint32_t i = 0; i < freeDirNodes_; ++i) {
    DirNode spare{};
    layout.freeDirs.push_back(image.Append(&spare, sizeof(spare)));
  }
  // Writing the bound as i + 1 keeps an empty list from underflowing; the last node keeps its zero
  // link.
  for (size_t i = 0; i + 1 < layout.freeDirs.size(); ++i) {
    DirNode spare = image.Get<DirNode>(layout.freeDirs[i]);
    spare.nextFreeDir = layout.freeDirs[i + 1];
    image.PutRecord(layout.freeDirs[i], spare);
  }

  // Read back from the image so that the version, index head and root prefix written at the start
  // are kept.
  header = image.header();
  header.fileCount = fileCountSet_ ? fileCount_ : static_cast<uint32_t>(files_.size());
  header.rootDirOffset = layout.rootDir;
  header.freeSpaceHead = layout.freeSlots.empty() ? 0 : layout.freeSlots.front();
  header.freeDirHead = layout.freeDirs.empty() ? 0 : layout.freeDirs.front();
  image.SetHeader(header);
  if (layoutOut != nullptr) *layoutOut = layout;
  return image;
}

Layout PackageBuilder::WriteTo(const std::string& path) const {
  Layout layout;
  Build(&layout).WriteTo(path);
  return layout;
}

std::string ReadLocalFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteLocalFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace vfs_test
