// record_slots.h - a stored file's record read as a handle opens it: the record and its
// SpaceBlock in one read, with as much of the data as the slot's known end allows.
#ifndef VFS_PACKAGE_RECORD_SLOTS_H_
#define VFS_PACKAGE_RECORD_SLOTS_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "format/records.h"
#include "package/entry_index.h"
#include "package/record_spans.h"
#include "platform/env.h"

namespace VFS {

// The most that a handle's open reads in one go (RecordSlots::ReadSize): the record, its
// SpaceBlock and 16 KiB of data, so that a file of up to 16 KiB costs one system call.
constexpr size_t kMostOpenRead = kSlotOverhead + 16 * 1024;

// A stored file's record as a handle opens it.
struct OpenedSlot {
  FileRecord record{};         // as read; what could not be read keeps what the caller put there
  uint32_t dataStart = 0;      // the first data byte: the record's offset + kSlotOverhead
  uint32_t savedPosition = 0;  // where the file stood before RecordSlots::Open
  uint64_t walkSteps = 0;      // records a directory walk visited to reach it (DirWalk::Next)
};

// A stored file's bytes in a mapping of the package, as a view shows them (Package::MapSlot). A
// record that does not lie whole in the file, whose data would run past 4 GiB, or (looked up by
// name) that does not carry the name looked up on this thread gives no bytes (size 0), as a handle
// gives; data that runs past the end of the file ends there.
struct MappedSlot {
  std::shared_ptr<const platform::Mapping> mapping;  // keeps `data` valid
  const uint8_t* data = nullptr;                     // never null once mapped
  uint32_t size = 0;
};

class RecordSlots {
 public:
  // What a handle takes of the record as read at `recordOffset`: the name ends inside its field,
  // since handles hand it out as a C string, and data that would run past the 4 GiB range cannot
  // be addressed, so such a record holds nothing.
  static void Finish(uint32_t recordOffset, FileRecord* record);
  // Reads the record and the SpaceBlock at `recordOffset` in one read and leaves the file's
  // position at the data. The name in `slot->record` ends inside its field, and a record whose
  // data would run past 4 GiB holds nothing. False, with nothing read, without a file. With
  // `readSize` above kSlotOverhead the file is told that reads of that many bytes from the record
  // on follow (File::ExpectReads), so that the read of the record may bring the data along.
  static bool Open(platform::File* file, uint32_t recordOffset, OpenedSlot* slot,
                   size_t readSize = 0);
  // Open through `reader`, the package's reader, for a thread that does not keep the stream's
  // position: the stream is not touched and `slot->savedPosition` is 0. Reads `capacity` bytes (at
  // least kSlotOverhead) from the record on into `buffer` in one read, so that a small file's data
  // comes with its record; `*got` is the bytes read. Safe beside other threads.
  static bool OpenPositional(platform::File* reader, uint32_t recordOffset, OpenedSlot* slot,
                             uint8_t* buffer, size_t capacity, size_t* got);
  // What closing a handle on `slot` does to the file: its position goes back to where it stood
  // before the open, unless that was 0.
  static void Close(platform::File* file, const OpenedSlot& slot);
  // How many bytes from `recordOffset` on a handle's open reads in one go: the record, its
  // SpaceBlock and its slot's data up to the next record (record_spans.h), at most
  // kMostOpenRead; kSlotOverhead + 4 KiB where the slot's end is not known. The record offsets
  // are taken from `index` at the first call; a record added later has no known end. Safe
  // beside other threads that hold the package's accessLock.
  size_t ReadSize(const EntryIndex& index, uint32_t recordOffset) const;

 private:
  // The index's record offsets in file order, taken once by the first ReadSize.
  mutable RecordSpans spans_;
  mutable std::atomic<bool> spansTaken_{false};
  mutable std::mutex spansMutex_;
};

}  // namespace VFS

#endif  // VFS_PACKAGE_RECORD_SLOTS_H_
