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
#include "vfs/out_of_memory.h"

namespace VFS {

FILE* OpenStdStream(const char* path, const char* package) try {
  // Hfopen picks the stored file and records why when there is none.
  IFile* file = Hfopen(path, "rb", package);
  CVFile* handle = dynamic_cast<CVFile*>(file);
  if (handle == nullptr) return nullptr;
  bool sought = false;
  auto source = [handle, &sought](void* buffer, size_t capacity) -> size_t {
    if (!sought) handle->Seek(0, SEEK_SET);
    sought = true;
    return handle->Read(buffer, 1, static_cast<uint32_t>(capacity));
  };
  errno = 0;
  FILE* stream = nullptr;
  int error = 0;
  {
    // The package's stream is used by the thread that keeps its position too.
    std::lock_guard<platform::KeeperLock> lock(handle->package()->streamLock());
    platform::File* packageFile = handle->package()->file();
    stream = packageFile != nullptr
                 ? packageFile->OpenRangeStream(handle->dataStart(), handle->GetSize(), source)
                 : nullptr;
    if (packageFile == nullptr) errno = EBADF;
    error = errno;
  }
  handle->Close();
  if (stream == nullptr) {
    RecordError(kIoError, std::string(path) + ": " + SystemErrorText(error));
    return nullptr;
  }
  RecordSuccess();
  return stream;
} catch (const std::bad_alloc&) {
  OutOfMemory();
  return nullptr;
}

}  // namespace VFS
