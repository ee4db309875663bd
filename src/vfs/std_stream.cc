// std_stream.cc - OpenStdStream: a FILE stream bounded to one stored file, for decoders that read
// only FILE streams.
#include <cerrno>
#include <string>

#include "handle/cvfile.h"
#include "package/package.h"
#include "platform/bounded_stream.h"
#include "platform/stream.h"
#include "vfs.h"
#include "vfs/last_error.h"

namespace VFS {

FILE* OpenStdStream(const char* path, const char* package) {
  // Hfopen picks the stored file and records why when there is none.
  IFile* file = Hfopen(path, "rb", package);
  CVFile* handle = dynamic_cast<CVFile*>(file);
  if (handle == nullptr) return nullptr;
  auto copy = [handle](FILE* into) {
    char buffer[64 * 1024];
    handle->Seek(0, SEEK_SET);
    for (uint32_t got; (got = handle->Read(buffer, 1, sizeof buffer)) > 0;) {
      if (!platform::WriteAll(into, buffer, got)) return false;
    }
    return true;
  };
  errno = 0;
  FILE* stream = platform::OpenBoundedStream(handle->package()->handleStream(), handle->dataStart(),
                                             handle->GetSize(), copy);
  const int error = errno;
  handle->Close();
  if (stream == nullptr) {
    RecordError(kIoError, std::string(path) + ": " + SystemErrorText(error));
    return nullptr;
  }
  RecordSuccess();
  return stream;
}

}  // namespace VFS
