// package_builder.h - writes package files of any layout a test needs.
//
// PackageBuilder lays out a well-formed package the way the library itself would leave it: the
// header, one index block at 240, the root directory node, further directory nodes (each created
// as the first child of its parent) and one slot per file (each linked as the first file of its
// directory). PackageImage is the raw byte image, for tests that then bend the layout: chain more
// index blocks, break links, change the version, cut the file short.
#ifndef VFS_TESTS_SUPPORT_PACKAGE_BUILDER_H_
#define VFS_TESTS_SUPPORT_PACKAGE_BUILDER_H_

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "format/entry_key.h"
#include "format/records.h"

namespace vfs_test {

using VFS::DirNode;
using VFS::EntryKey;
using VFS::FileRecord;
using VFS::IndexBlock;
using VFS::IndexEntry;
using VFS::PackageHeader;
using VFS::SpaceBlock;

class PackageImage {
 public:
  PackageImage() = default;
  explicit PackageImage(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  static PackageImage ReadFrom(const std::string& path);

  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t>& bytes() { return bytes_; }

  // Writes raw bytes at `offset`, growing the image with zeros as needed.
  void Put(uint32_t offset, const void* data, size_t size);
  uint32_t Append(const void* data, size_t size);  // at the end; returns the offset
  void Truncate(uint32_t size) { bytes_.resize(size); }

  template <typename Record>
  void PutRecord(uint32_t offset, const Record& r) {
    Put(offset, &r, sizeof(r));
  }
  template <typename Record>
  Record Get(uint32_t offset) const {
    Record r{};
    if (offset < bytes_.size()) {
      size_t n = bytes_.size() - offset < sizeof(r) ? bytes_.size() - offset : sizeof(r);
      std::memcpy(&r, bytes_.data() + offset, n);
    }
    return r;
  }
  PackageHeader header() const { return Get<PackageHeader>(0); }
  void SetHeader(const PackageHeader& h) { PutRecord(0, h); }

  // Appends an index block holding `entries` in its first places, `capacity` places in all.
  uint32_t AppendIndexBlock(uint32_t capacity, const std::vector<IndexEntry>& entries,
                            uint32_t next = 0);
  // Sets the `next` link of the index block at `block`.
  void LinkIndexBlock(uint32_t block, uint32_t next);

  void WriteTo(const std::string& path) const;

 private:
  std::vector<uint8_t> bytes_;
};

IndexEntry MakeIndexEntry(const std::string& name, uint32_t recordOffset);

// A header of `fileCount` files whose index chain starts at 240, and nothing after it: the caller
// appends the blocks (the first one lands at 240).
PackageImage HeaderOnlyImage(uint32_t fileCount);

// A header of `fileCount` files and one index block at 240 holding "a\x" (record 1000) and "a\y"
// (record 2000) whose head claims every place up to 2^32: written out and then made far larger
// than it is (a sparse file), it is a package whose places past the written bytes read as zeros.
PackageImage ClaimingIndexImage(uint32_t fileCount);

// Offsets of what PackageBuilder::Build laid out.
struct Layout {
  uint32_t indexBlock = 0;
  uint32_t rootDir = 0;
  std::map<std::string, uint32_t> dirs;   // by directory name ("" for the root)
  std::map<std::string, uint32_t> files;  // record offsets, by stored name
  std::vector<uint32_t> freeSlots;        // in list order, head first
  std::vector<uint32_t> freeDirs;         // in list order, head first
};

class PackageBuilder {
 public:
  explicit PackageBuilder(std::string rootPrefix = "") : rootPrefix_(std::move(rootPrefix)) {}

  // No directory tree: rootDirOffset 0 and no directory nodes.
  PackageBuilder& WithoutTree() {
    tree_ = false;
    return *this;
  }
  // Places of the index block at 240 (at least the number of files).
  PackageBuilder& IndexCapacity(uint32_t capacity) {
    indexCapacity_ = capacity;
    return *this;
  }
  // A stored file; its directories are created as needed. `capacity` 0 means the data's size.
  PackageBuilder& File(const std::string& name, const std::string& data, uint64_t fileTime = 0,
                       uint32_t capacity = 0) {
    files_.push_back({name, data, fileTime, capacity});
    return *this;
  }
  // A directory without files (ancestors created as needed).
  PackageBuilder& Dir(const std::string& name) {
    dirs_.push_back(name);
    return *this;
  }
  // A free slot of `capacity` data bytes; free slots are listed in the order given.
  PackageBuilder& FreeSlot(uint32_t capacity) {
    freeSlots_.push_back(capacity);
    return *this;
  }
  // A spare directory node on the free directory-node list, in the order given.
  PackageBuilder& FreeDirNode() {
    ++freeDirNodes_;
    return *this;
  }
  // The header's fileCount; by default the number of files.
  PackageBuilder& FileCount(uint32_t count) {
    fileCount_ = count;
    fileCountSet_ = true;
    return *this;
  }

  PackageImage Build(Layout* layout = nullptr) const;
  // Builds and writes the package; returns the layout.
  Layout WriteTo(const std::string& path) const;

 private:
  struct FileSpec {
    std::string name;
    std::string data;
    uint64_t fileTime;
    uint32_t capacity;
  };
  std::string rootPrefix_;
  bool tree_ = true;
  uint32_t indexCapacity_ = 64;
  std::vector<FileSpec> files_;
  std::vector<std::string> dirs_;
  std::vector<uint32_t> freeSlots_;
  uint32_t freeDirNodes_ = 0;
  uint32_t fileCount_ = 0;
  bool fileCountSet_ = false;
};

// Bytes of a local file; empty when it cannot be read.
std::string ReadLocalFile(const std::string& path);
void WriteLocalFile(const std::string& path, const std::string& data);

}  // namespace vfs_test

#endif  // VFS_TESTS_SUPPORT_PACKAGE_BUILDER_H_
