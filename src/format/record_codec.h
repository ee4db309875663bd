// record_codec.h - the one place where the records of records.h meet the bytes of a package file:
// byte order, whole-record bounds and the format version.
//
// Every record is stored little-endian with the layout of its struct (records.h), so on a
// little-endian host decoding and encoding copy the bytes as they are. A record is decoded only
// from bytes that hold all of it.
#ifndef VFS_FORMAT_RECORD_CODEC_H_
#define VFS_FORMAT_RECORD_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "format/records.h"

namespace VFS {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "records are decoded by copying, which gives the stored little-endian fields only "
              "on a little-endian host");

// The version field of every package this library reads and writes.
constexpr uint32_t kFormatVersion = 1;
// Whether a package with this header can be opened.
inline bool IsKnownVersion(const PackageHeader& header) { return header.version == kFormatVersion; }

template <typename Record>
constexpr bool kIsRecord =
    std::is_same_v<Record, PackageHeader> || std::is_same_v<Record, IndexBlock> ||
    std::is_same_v<Record, IndexEntry> || std::is_same_v<Record, FileRecord> ||
    std::is_same_v<Record, SpaceBlock> || std::is_same_v<Record, DirNode>;

// Decodes `*record` from the first bytes of `bytes`; false, with `*record` unchanged, unless
// `size` covers the whole record.
template <typename Record>
bool DecodeRecord(const void* bytes, size_t size, Record* record) {
  static_assert(kIsRecord<Record>);
  if (size < sizeof(Record)) return false;
  std::memcpy(record, bytes, sizeof(Record));
  return true;
}

// Decodes the fields that the first `size` bytes cover (at most the whole record) over
// `*record`, leaving the rest as it was: what a read that ended early leaves of a record.
template <typename Record>
void DecodePrefix(const void* bytes, size_t size, Record* record) {
  static_assert(kIsRecord<Record>);
  std::memcpy(record, bytes, size < sizeof(Record) ? size : sizeof(Record));
}

// Encodes `record` into the sizeof(Record) bytes at `bytes`.
template <typename Record>
void EncodeRecord(const Record& record, void* bytes) {
  static_assert(kIsRecord<Record>);
  std::memcpy(bytes, &record, sizeof(Record));
}

}  // namespace VFS

#endif  // VFS_FORMAT_RECORD_CODEC_H_
