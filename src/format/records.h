// records.h - the fixed-size records of a package file, described once.
//
// Every record is read and written whole at an absolute offset, little-endian, with no padding.
// Offsets are unsigned 32-bit byte offsets from the start of the package; 0 means "none" in every
// link field (offset 0 holds the header). docs/format.md draws the same layouts.
#ifndef VFS_FORMAT_RECORDS_H_
#define VFS_FORMAT_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace VFS {

// Offset 0 of the package.
struct PackageHeader {
  uint32_t version;        // a package opens only when this is 1
  uint32_t fileCount;      // number of stored files
  uint8_t reserved0[16];
  uint32_t rootDirOffset;  // root DirNode; 0 = no directory tree
  uint32_t freeDirHead;    // first spare DirNode; 0 = none
  uint8_t reserved1[4];
  uint32_t freeSpaceHead;  // first free slot; 0 = none
  uint32_t indexHead;      // first IndexBlock: 240
  uint8_t reserved2[4];
  char rootPrefix[192];    // NUL-terminated; lower-cased in memory
};

// Head of one index block; `capacity` 24-byte IndexEntry places follow it directly.
struct IndexBlock {
  uint32_t capacity;  // places after the head
  uint32_t count;     // live entries, in places 0 .. count - 1
  uint32_t next;      // next block; 0 = last
  uint8_t reserved[64];
};

struct IndexEntry {
  uint8_t key[16];        // MD5 of the stored name
  uint32_t recordOffset;  // the slot's FileRecord
  uint32_t reserved;
};

// The first 228 bytes of a slot.
struct FileRecord {
  uint32_t size;           // stored data bytes
  uint32_t storedSize;     // written equal to size
  // Hash of the `size` stored bytes (content_hash.h), low half first; 0 = none (a writer that
  // does not know the field writes zeros there).
  uint32_t contentHashLow;
  uint32_t contentHashHigh;
  uint32_t fileTimeLow;    // FILETIME, low half
  uint32_t fileTimeHigh;   // FILETIME, high half
  uint32_t nextInDir;      // next record of the directory's file list; 0 = last
  uint32_t prevInDir;      // previous record; 0 = first
  uint32_t dirNodeOffset;  // DirNode whose list holds the record
  char name[192];          // stored name, NUL-terminated, at most 127 characters
};

// At slot + 228 while the slot is in use (only `capacity` counts there); at the slot's start when
// the slot is free, as a node of the doubly linked free-slot list.
struct SpaceBlock {
  uint32_t flag;      // 1 when written by a delete, 0 when split off a larger slot
  uint32_t capacity;  // data bytes the slot can hold
  uint32_t nextFree;
  uint32_t prevFree;
  uint8_t reserved[64];
};

struct DirNode {
  uint32_t prevSibling;
  uint32_t nextSibling;
  uint32_t parent;       // 0 for the root
  uint32_t firstChild;
  uint32_t firstFile;
  uint8_t reserved0[16];
  char name[128];        // relative directory name ending in '\'; "" for the root
  uint32_t nextFreeDir;  // meaningful only on the free directory-node list
  uint8_t reserved1[68];
};

static_assert(sizeof(PackageHeader) == 240);
static_assert(offsetof(PackageHeader, rootDirOffset) == 24);
static_assert(offsetof(PackageHeader, freeDirHead) == 28);
static_assert(offsetof(PackageHeader, freeSpaceHead) == 36);
static_assert(offsetof(PackageHeader, indexHead) == 40);
static_assert(offsetof(PackageHeader, rootPrefix) == 48);
static_assert(sizeof(IndexBlock) == 76);
static_assert(sizeof(IndexEntry) == 24);
static_assert(offsetof(IndexEntry, recordOffset) == 16);
static_assert(sizeof(FileRecord) == 228);
static_assert(offsetof(FileRecord, contentHashLow) == 8);
static_assert(offsetof(FileRecord, fileTimeLow) == 16);
static_assert(offsetof(FileRecord, nextInDir) == 24);
static_assert(offsetof(FileRecord, dirNodeOffset) == 32);
static_assert(offsetof(FileRecord, name) == 36);
static_assert(sizeof(SpaceBlock) == 80);
static_assert(sizeof(DirNode) == 236);
static_assert(offsetof(DirNode, firstFile) == 16);
static_assert(offsetof(DirNode, name) == 36);
static_assert(offsetof(DirNode, nextFreeDir) == 164);

// Layout constants of the package file.
constexpr uint32_t kHeaderSize = sizeof(PackageHeader);
constexpr uint32_t kIndexStart = 240;  // the index chain always starts here
constexpr uint32_t kSlotOverhead = sizeof(FileRecord) + sizeof(SpaceBlock);  // data at slot + 308
constexpr uint32_t kSplitThreshold = 1024 + kSlotOverhead;  // spare capacity worth a new free slot
constexpr uint32_t kNewIndexBlockCapacity = 64;
constexpr uint32_t kMaxNameLength = 127;  // stored file and directory names
static_assert(kSlotOverhead == 308 && kSplitThreshold == 1332);

// Text of a fixed-size name field: up to the first NUL, or the whole field when it holds none.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  const void* nul = std::memchr(field, '\0', N);
  return std::string(field, nul ? static_cast<const char*>(nul) - field : N);
}

// Copies `text` into a zero-filled name field. REQUIRES: text.size() < N.
template <size_t N>
void SetFieldText(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size() < N ? text.size() : N - 1);
}

inline uint64_t FileTimeOf(const FileRecord& r) {
  return (static_cast<uint64_t>(r.fileTimeHigh) << 32) | r.fileTimeLow;
}

}  // namespace VFS

#endif  // VFS_FORMAT_RECORDS_H_
