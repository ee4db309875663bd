// record_slots.cc - a stored file's record read as a handle opens it: the record and its
// SpaceBlock in one read, the file's position left at the data.
#include "package/package.h"
#include "package/record_codec.h"

namespace VFS {

bool Package::OpenSlot(uint32_t recordOffset, OpenedSlot* slot) {
  platform::File* file = file_.get();
  if (file == nullptr) return false;
  slot->walkSteps = 0;
  slot->savedPosition = file->Tell();
  slot->dataStart = recordOffset + kSlotOverhead;
  uint8_t bytes[kSlotOverhead];
  size_t got = 0;
  if (file->SeekLater(recordOffset) && file->ReadAt(recordOffset, bytes, sizeof(bytes), &got)) {
    DecodePrefix(bytes, got, &slot->record);
  }
  // Handles hand out the name field as a C string, so it always ends inside its field.
  slot->record.name[sizeof(slot->record.name) - 1] = '\0';
  // Data that would run past the 4 GiB range cannot be addressed; such a record holds nothing.
  if (static_cast<uint64_t>(recordOffset) + kSlotOverhead + slot->record.size > UINT32_MAX) {
    slot->record.size = 0;
  }
  if (got != sizeof(bytes) || file->Tell64() != int64_t{slot->dataStart}) {
    file->SeekLater(slot->dataStart);
  }
  return true;
}

void Package::CloseSlot(const OpenedSlot& slot) {
  // Deferred like every seek: whoever looks at the file next sees it at the saved offset.
  if (file_ != nullptr && slot.savedPosition != 0) file_->SeekLater(slot.savedPosition);
}

}  // namespace VFS
