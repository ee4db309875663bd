// content_hash.h - the 64-bit hash of a stored file's bytes that its record keeps.
//
// The record's field at offset 8 holds the hash of the `size` stored bytes (XXH3, 64 bits, no
// seed), or 0 when the writer kept none: writers that do not know the field write zeros there, so
// the field is always either right or absent. A digest that is itself 0 is stored as 1
// (kZeroDigestStoredAs); a reader compares a record's field with StoredHashOf(the digest).
#ifndef VFS_FORMAT_CONTENT_HASH_H_
#define VFS_FORMAT_CONTENT_HASH_H_

#include <cstddef>
#include <cstdint>

#include "format/records.h"

namespace VFS {

constexpr uint64_t kNoContentHash = 0;
constexpr uint64_t kZeroDigestStoredAs = 1;

// What a record stores for bytes whose digest is `digest`: never kNoContentHash.
constexpr uint64_t StoredHashOf(uint64_t digest) {
  return digest == kNoContentHash ? kZeroDigestStoredAs : digest;
}

inline uint64_t RecordContentHash(const FileRecord& record) {
  return uint64_t{record.contentHashLow} | uint64_t{record.contentHashHigh} << 32;
}
inline void SetRecordContentHash(FileRecord* record, uint64_t hash) {
  record->contentHashLow = static_cast<uint32_t>(hash);
  record->contentHashHigh = static_cast<uint32_t>(hash >> 32);
}

// Hashes bytes fed in pieces, as they are copied; the pieces joined give the same value as one
// piece. Allocates its state without throwing: a hasher whose state was refused (valid() false)
// takes every Update and gives kNoContentHash.
class ContentHasher {
 public:
  ContentHasher();
  ~ContentHasher();
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;

  bool valid() const { return state_ != nullptr; }
  void Update(const void* data, size_t size);
  // The value a record stores for the bytes fed so far (StoredHashOf the digest), or
  // kNoContentHash when the state was refused.
  uint64_t StoredValue() const;
  // Starts again with nothing fed.
  void Reset();

 private:
  void* state_;
};

// The stored value of one piece of bytes.
uint64_t StoredHashOfBytes(const void* data, size_t size);

// Test seam: every digest passes through `hook` (null: as computed) before StoredHashOf, in this
// process, for writers and readers alike. Lets a test give bytes a digest of 0.
void SetContentDigestHookForTesting(uint64_t (*hook)(uint64_t digest));

}  // namespace VFS

#endif  // VFS_FORMAT_CONTENT_HASH_H_
