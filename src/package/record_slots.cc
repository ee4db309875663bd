// record_slots.cc - a stored file's record read as a handle opens it: the record and its
// SpaceBlock in one read, with as much of the data as the slot's known end allows, the file's
// position left at the data.
#include "format/record_codec.h"
#include "package/package.h"

namespace VFS {

namespace {

// What a handle takes of the record as read: the name ends inside its field, since handles hand
// it out as a C string, and data that would run past the 4 GiB range cannot be addressed, so such
// a record holds nothing.
void FinishRecord(uint32_t recordOffset, FileRecord* record) {
  record->name[sizeof(record->name) - 1] = '\0';
  if (static_cast<uint64_t>(recordOffset) + kSlotOverhead + record->size > UINT32_MAX) {
    record->size = 0;
  }
}

}  // namespace

bool Package::OpenSlot(uint32_t recordOffset, OpenedSlot* slot, size_t readSize) {
  platform::File* file = file_.get();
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
  FinishRecord(recordOffset, &slot->record);
  if (got != sizeof(bytes) || file->Tell64() != int64_t{slot->dataStart}) {
    file->SeekLater(slot->dataStart);
  }
  return true;
}

bool Package::OpenSlotPositional(uint32_t recordOffset, OpenedSlot* slot, uint8_t* buffer,
                                 size_t capacity, size_t* got) const {
  platform::File* reader = reader_.get();
  *got = 0;
  if (reader == nullptr) return false;
  slot->walkSteps = 0;
  slot->savedPosition = 0;
  slot->dataStart = recordOffset + kSlotOverhead;
  *got = reader->ReadPositional(recordOffset, buffer, capacity);
  DecodePrefix(buffer, *got < kSlotOverhead ? *got : kSlotOverhead, &slot->record);
  FinishRecord(recordOffset, &slot->record);
  return true;
}

size_t Package::OpenReadSize(uint32_t recordOffset) const {
  if (!spansTaken_.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(spansMutex_);
    if (!spansTaken_.load(std::memory_order_relaxed)) {
      spans_.Build(index_);
      spansTaken_.store(true, std::memory_order_release);
    }
  }
  const uint32_t span = spans_.SpanOf(recordOffset);
  if (span == 0) return kSlotOverhead + 4096;
  return span < kSlotOverhead ? kSlotOverhead : span < kMostOpenRead ? span : kMostOpenRead;
}

void Package::CloseSlot(const OpenedSlot& slot) {
  // Deferred like every seek: whoever looks at the file next sees it at the saved offset.
  if (file_ != nullptr && slot.savedPosition != 0) file_->SeekLater(slot.savedPosition);
}

bool Package::MapReads(bool on) {
  bool done = true;
  if (reader_ != nullptr) done = reader_->MapReads(on);
  if (file_ != nullptr) done = file_->MapReads(on && done) && done;
  // Where one cannot be mapped, both read through the system, as before.
  if (!done && reader_ != nullptr) reader_->MapReads(false);
  mappedReads_ = on && done;
  return done;
}

bool Package::MapSlot(uint32_t recordOffset, bool byName, MappedSlot* slot, SlotHold* hold) {
  platform::File* reader = reader_.get();
  if (reader == nullptr) return false;
  const uint64_t dataStart = uint64_t{recordOffset} + kSlotOverhead;
  std::shared_ptr<const platform::Mapping> mapping = reader->MapCovering(dataStart);
  FileRecord record{};
  if (mapping != nullptr) {
    DecodePrefix(mapping->data() + recordOffset, kSlotOverhead, &record);
    FinishRecord(recordOffset, &record);
    if (byName && !CarriesLookedUpName(record)) record.size = 0;
    const uint64_t end = dataStart + record.size;
    if (mapping->size() < end) {
      // Mapped again where the file has grown since; data past the end of the file ends there.
      if (auto longer = reader->MapCovering(end)) mapping = std::move(longer);
      if (mapping->size() < end) record.size = static_cast<uint32_t>(mapping->size() - dataStart);
    }
  } else {
    // A record that does not lie whole in the file holds nothing.
    mapping = reader->MapCovering(0);
    if (mapping == nullptr) return false;
  }
  slot->data = mapping->data() + (mapping->size() >= dataStart ? dataStart : 0);
  slot->size = record.size;
  slot->mapping = std::move(mapping);
  HoldForStream(recordOffset, hold);
  return true;
}

}  // namespace VFS
