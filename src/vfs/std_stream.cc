// std_stream.cc - OpenStdStream: a FILE stream bounded to one stored file, for decoders that read
// only FILE streams.
#include <cerrno>
#include <mutex>
#include <string>

#include "handle/cvfile.h"
#include "package/package.h"
#include "platform/env.h"
#include "vfs.h"
#include "vfs/last_error.h"
#include "vfs/open_stored.h"

namespace VFS {

namespace {

struct MadeStream {
  FILE* stream = nullptr;
  int error = 0;
};

// Makes the stream of the open `handle` and closes the handle; runs with the registry held, so
// that the handle's package stays until it is done.
void MakeStream(CVFile* handle, void* context) {
  MadeStream* made = static_cast<MadeStream*>(context);
  bool sought = false;
  auto source = [handle, &sought](void* buffer, size_t capacity) -> size_t {
    if (!sought) handle->Seek(0, SEEK_SET);
    sought = true;
    return handle->Read(buffer, 1, static_cast<uint32_t>(capacity));
  };
  errno = 0;
  {
    // The package's stream is used by the thread that keeps its position too.
    std::lock_guard<platform::KeeperLock> lock(handle->package()->streamLock());
    platform::File* packageFile = handle->package()->file();
    made->stream = packageFile != nullptr ? packageFile->OpenRangeStream(handle->dataStart(),
                                                                         handle->GetSize(), source)
                                          : nullptr;
    if (packageFile == nullptr) errno = EBADF;
    made->error = errno;
  }
  handle->Close();
}

}  // namespace

FILE* OpenStdStream(const char* path, const char* package) {
  MadeStream made;
  // The choice of Hfopen, which records why when there is no stored file.
  if (OpenStored(path, package, HandleUse{&MakeStream, &made}) == nullptr) return nullptr;
  if (made.stream == nullptr) {
    RecordError(kIoError, std::string(path) + ": " + SystemErrorText(made.error));
    return nullptr;
  }
  RecordSuccess();
  return made.stream;
}

}  // namespace VFS
