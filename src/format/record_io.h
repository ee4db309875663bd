// record_io.h - whole records read from and written to a package file at absolute offsets, through
// the record codec.
#ifndef VFS_FORMAT_RECORD_IO_H_
#define VFS_FORMAT_RECORD_IO_H_

#include <cstddef>
#include <cstdint>

#include "format/record_codec.h"
#include "platform/env.h"

namespace VFS {

// The size of `file` in bytes as it sees it; 0 without a file.
inline uint64_t FileSizeOf(platform::File* file) { return file != nullptr ? file->Size() : 0; }

// Reads the record at `offset` (the file's position is left after what was read); false unless
// it arrived whole. A read that ends early leaves the fields it covered in `*record`.
template <typename Record>
bool ReadRecord(platform::File* file, uint32_t offset, Record* record) {
  uint8_t bytes[sizeof(Record)];
  size_t got = 0;
  if (file == nullptr || !file->SeekLater(offset) ||
      !file->ReadAt(offset, bytes, sizeof(bytes), &got)) {
    return false;
  }
  if (DecodeRecord(bytes, got, record)) return true;
  DecodePrefix(bytes, got, record);
  return false;
}

// Reads the record at the file's position; false unless it arrived whole. A read that ends early
// leaves the fields it covered in `*record`.
template <typename Record>
bool ReadNextRecord(platform::File* file, Record* record) {
  uint8_t bytes[sizeof(Record)];
  const size_t got = file->Read(bytes, 1, sizeof(bytes));
  DecodePrefix(bytes, got, record);
  return got == sizeof(Record);
}

// Writes `record` whole at the file's position (no flush).
template <typename Record>
bool WriteNextRecord(platform::File* file, const Record& record) {
  uint8_t bytes[sizeof(Record)];
  EncodeRecord(record, bytes);
  return file->Write(bytes, sizeof(bytes));
}

// Writes `record` whole at `offset` and flushes it.
template <typename Record>
bool WriteRecordAt(platform::File* file, uint32_t offset, const Record& record) {
  uint8_t bytes[sizeof(Record)];
  EncodeRecord(record, bytes);
  return file != nullptr && file->WriteAt(offset, bytes, sizeof(bytes)) && file->Flush();
}

}  // namespace VFS

#endif  // VFS_FORMAT_RECORD_IO_H_
