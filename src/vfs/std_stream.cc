// std_stream.cc - OpenStdStream: a FILE stream bounded to one stored file, for decoders that read
// only FILE streams.
//
// The stream reads the package through a duplicate of the reader's descriptor, so it reads exactly
// its file until the host closes it: in this process it holds the file's slot, which no add then
// reuses (held_slots.h), and the duplicate keeps the reader's lock between processes (open_lock.h),
// so that no other process, nor a later session of this one, changes the package meanwhile, also
// once the package is closed.
#include <cerrno>
#include <memory>
#include <string>

#include "format/records.h"
#include "handle/cvfile.h"
#include "handle/loose_file.h"
#include "package/held_slots.h"
#include "package/package.h"
#include "platform/env.h"
#include "vfs.h"
#include "vfs/last_error.h"
#include "vfs/open_stored.h"
#include "vfs/out_of_memory.h"

namespace VFS {

namespace {

struct MadeStream {
  FILE* stream = nullptr;
  int error = 0;
};

// Makes the stream of the open `handle` into `made`.
void OpenRange(CVFile* handle, MadeStream* made) {
  Package* package = handle->package();
  platform::File* reader = package->reader();
  const uint32_t start = handle->dataStart();
  const uint32_t size = handle->GetSize();
  // Taken while the handle still holds the slot, so that no add comes between.
  auto hold = std::make_shared<SlotHold>();
  package->HoldForStream(start - kSlotOverhead, hold.get());
  // For a platform that copies the range: its bytes, read past the package's stream.
  uint32_t copied = 0;
  auto source = [reader, start, size, &copied](void* buffer, size_t capacity) -> size_t {
    const uint32_t left = size - copied;
    const size_t want = capacity < left ? capacity : left;
    const size_t got = want != 0 ? reader->ReadPositional(start + copied, buffer, want) : 0;
    copied += static_cast<uint32_t>(got);
    return got;
  };
  errno = 0;
  made->stream =
      reader != nullptr ? reader->OpenRangeStream(start, size, source, std::move(hold)) : nullptr;
  made->error = reader != nullptr ? errno : EBADF;
}

// Makes the stream of the open `handle` and closes the handle, also when memory is refused on the
// way; runs with the registry held, so that the handle's package stays until it is done. A loose
// file's stream reads the file through a descriptor of its own.
void MakeStream(IFile* handle, void* context) {
  try {
    auto* made = static_cast<MadeStream*>(context);
    if (auto* stored = dynamic_cast<CVFile*>(handle)) {
      OpenRange(stored, made);
    } else {
      errno = 0;
      made->stream = static_cast<LooseFile*>(handle)->OpenRangeStream();
      made->error = errno;
    }
  } catch (...) {
    handle->Close();
    throw;
  }
  handle->Close();
}

}  // namespace

FILE* OpenStdStream(const char* path, const char* package) try {
  MadeStream made;
  // The choice of Hfopen, which records why when there is no stored file.
  if (OpenStored(path, package, HandleUse{&MakeStream, &made}) == nullptr) return nullptr;
  if (made.stream == nullptr) {
    RecordError(kIoError, std::string(path) + ": " + SystemErrorText(made.error));
    return nullptr;
  }
  RecordSuccess();
  return made.stream;
} catch (const std::bad_alloc&) {
  OutOfMemory();
  return nullptr;
}

}  // namespace VFS
