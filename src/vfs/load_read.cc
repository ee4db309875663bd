// load_read.cc - one request of a batch, read as Hfopen and Hfread of the whole file read it.
//
// The record and the first data bytes come in one read into the thread's scratch buffer (a file of
// up to 16 KiB is then whole), under the package's access lock held shared, as a handle opens. A
// file whose data goes on past that read keeps its slot held (as a handle does) while the rest is
// read straight into the buffer, without the access lock: no add reuses a held slot, so the bytes
// stay those the lookup found.
#include "vfs/load_read.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "package/held_slots.h"
#include "platform/read_mostly_lock.h"
#include "vfs/manager.h"
#include "vfs/overlay.h"

namespace VFS {

namespace {

LoadResult Failed(const LoadRequest& request, uint64_t index, int code, uint32_t size = 0) {
  return LoadResult{code, size, code == kLoadBufferTooSmall ? request.buffer : nullptr, index,
                    request.user};
}

// What the lookup found: the record's slot in `package`, its first bytes in the scratch buffer.
struct Found {
  Package* package = nullptr;
  uint32_t recordOffset = 0;
  Package::OpenedSlot slot;
  size_t got = 0;  // bytes read into the scratch buffer from the record on
};

// Looks `path` up in `package` and reads its record as a handle's open does; false when the
// package does not hold it. The caller holds the registry.
bool LookUp(Package* package, const char* path, uint8_t* scratch, Found* found, SlotHold* hold) {
  platform::SharedHold lookupHold(package->accessLock());
  const uint32_t recordOffset = package->FindRecord(path);
  if (recordOffset == 0) return false;
  Package::OpenedSlot slot;
  size_t got = 0;
  if (!package->OpenSlotPositional(recordOffset, &slot, scratch,
                                   package->OpenReadSize(recordOffset), &got)) {
    return false;
  }
  // An entry that leads to another file's record hands out none of its bytes (see Hfopen).
  if (!Package::CarriesLookedUpName(slot.record)) slot.record = FileRecord{};
  const size_t inScratch = got > kSlotOverhead ? got - kSlotOverhead : 0;
  if (inScratch < slot.record.size) package->HoldForStream(recordOffset, hold);
  *found = Found{package, recordOffset, slot, got};
  return true;
}

// Reads the loose file that `file` (a handle of a mounted directory) opened, as Hfread of the
// whole file reads it, and closes the handle.
LoadResult ReadLoose(const LoadRequest& request, uint64_t index, IFile* file) {
  const uint32_t size = file->GetSize();
  uint8_t* out = static_cast<uint8_t*>(request.buffer);
  if (out != nullptr && request.capacity < size) {
    file->Close();
    return Failed(request, index, kLoadBufferTooSmall, size);
  }
  if (out == nullptr && size != 0) {
    out = static_cast<uint8_t*>(std::malloc(size));
    if (out == nullptr) {
      file->Close();
      return Failed(request, index, kOutOfMemory);
    }
  }
  const uint32_t done = size != 0 ? file->Read(out, 1, size) : 0;
  file->Close();
  return LoadResult{done == size ? kOk : kIoError, done, out, index, request.user};
}

}  // namespace

LoadResult ReadRequest(const LoadJob& job, uint64_t index, uint8_t* scratch) {
  const LoadRequest& request = job.request(index);
  platform::SharedHold registry(RegistryLock());
  VfsManager* manager = CurrentManager();
  if (manager == nullptr || manager->generation() != job.generation()) {
    return Failed(request, index, kLoadCancelled);
  }
  if (request.path == nullptr || *request.path == '\0') return Failed(request, index, kBadName);
  SlotHold hold;
  Found found;
  // A name that a mounted directory gives first is read from its loose file, as Hfopen opens it.
  IFile* loose = nullptr;
  try {
    if (request.package != nullptr) {
      if (Overlay* overlay = manager->FindOverlay(request.package)) {
        loose = overlay->Open(request.path);
        if (loose == nullptr) return Failed(request, index, kNotStored);
      } else {
        Package* package = manager->FindPackage(request.package);
        if (package == nullptr) return Failed(request, index, kNoPackage);
        if (!LookUp(package, request.path, scratch, &found, &hold)) {
          return Failed(request, index, kNotStored);
        }
      }
    } else {
      if (manager->Empty()) return Failed(request, index, kNoPackage);
      manager->VisitSources([&](const Source& source) {
        if (source.overlay != nullptr) return (loose = source.overlay->Open(request.path)) != nullptr;
        return LookUp(source.package, request.path, scratch, &found, &hold);
      });
      if (loose == nullptr && found.package == nullptr) return Failed(request, index, kNotStored);
    }
  } catch (const std::bad_alloc&) {
    if (loose != nullptr) loose->Close();
    return Failed(request, index, kOutOfMemory);
  }
  if (loose != nullptr) return ReadLoose(request, index, loose);

  const uint32_t size = found.slot.record.size;
  uint8_t* out = static_cast<uint8_t*>(request.buffer);
  if (out != nullptr && request.capacity < size) {
    return Failed(request, index, kLoadBufferTooSmall, size);
  }
  if (out == nullptr && size != 0) {
    out = static_cast<uint8_t*>(std::malloc(size));
    if (out == nullptr) return Failed(request, index, kOutOfMemory);
  }
  const size_t inScratch = found.got > kSlotOverhead ? found.got - kSlotOverhead : 0;
  size_t done = inScratch < size ? inScratch : size;
  if (done != 0) std::memcpy(out, scratch + kSlotOverhead, done);
  if (done < size) {
    platform::File* reader = found.package->reader();
    if (reader != nullptr) {
      done += reader->ReadPositional(found.slot.dataStart + done, out + done, size - done);
    }
  }
  return LoadResult{done == size ? kOk : kIoError, static_cast<uint32_t>(done), out, index,
                    request.user};
}

}  // namespace VFS
