// record_slots.cc - a stored file's record read as a handle opens it: the record and its
// SpaceBlock in one read, with as much of the data as the slot's known end allows, the file's
// position left at the data.
#include "package/record_slots.h"

#include "format/record_codec.h"

namespace VFS {

void RecordSlots::Finish(uint32_t recordOffset, FileRecord* record) {
  record->name[sizeof(record->name) - 1] = '\0';
  if (static_cast<uint64_t>(recordOffset) + kSlotOverhead + record->size > UINT32_MAX) {
    record->size = 0;
  }
}

bool RecordSlots::Open(platform::File* file, uint32_t recordOffset, OpenedSlot* slot,
                       size_t readSize) {
  if (file == nullptr) return false;
  if (readSize > kSlotOverhead) file->ExpectReads(recordOffset, readSize);
  slot->walkSteps = 0;
  slot->savedPosition = file->Tell();
  slot->dataStart = recordOffset + kSlotOverhead;
  uint8_t bytes[kSlotOverhead];
  size_t got = 0;
  if (file->SeekLater(recordOffset) && file->ReadAt(recordOffset, bytes, sizeof(bytes), &got)) {
    DecodePrefix(bytes, got, &slot->record);
  }
  Finish(recordOffset, &slot->record);
  if (got != sizeof(bytes) || file->Tell64() != int64_t{slot->dataStart}) {
    file->SeekLater(slot->dataStart);
  }
  return true;
}

bool RecordSlots::OpenPositional(platform::File* reader, uint32_t recordOffset, OpenedSlot* slot,
                                 uint8_t* buffer, size_t capacity, size_t* got) {
  *got = 0;
  if (reader == nullptr) return false;
  slot->walkSteps = 0;
  slot->savedPosition = 0;
  slot->dataStart = recordOffset + kSlotOverhead;
  *got = reader->ReadPositional(recordOffset, buffer, capacity);
  DecodePrefix(buffer, *got < kSlotOverhead ? *got : kSlotOverhead, &slot->record);
  Finish(recordOffset, &slot->record);
  return true;
}

size_t RecordSlots::ReadSize(const EntryIndex& index, uint32_t recordOffset) const {
  if (!spansTaken_.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(spansMutex_);
    if (!spansTaken_.load(std::memory_order_relaxed)) {
      spans_.Build(index);
      spansTaken_.store(true, std::memory_order_release);
    }
  }
  const uint32_t span = spans_.SpanOf(recordOffset);
  if (span == 0) return kSlotOverhead + 4096;
  return span < kSlotOverhead ? kSlotOverhead : span < kMostOpenRead ? span : kMostOpenRead;
}

void RecordSlots::Close(platform::File* file, const OpenedSlot& slot) {
  // Deferred like every seek: whoever looks at the file next sees it at the saved offset.
  if (file != nullptr && slot.savedPosition != 0) file->SeekLater(slot.savedPosition);
}

}  // namespace VFS
