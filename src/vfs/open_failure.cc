// open_failure.cc - the reason a package was refused, read from the file itself.
#include "vfs/open_failure.h"

#include <cerrno>

#include "package/records.h"
#include "platform/stream.h"
#include "vfs.h"
#include "vfs/last_error.h"

namespace VFS {

namespace {

OpenFailure FromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return {kNoPackage, "no such file"};
    case EISDIR:
      return {kNotAPackage, "a directory, not a regular file"};
    case EINVAL:
      return {kNotAPackage, "not a regular file"};
    default:
      return {kIoError, SystemErrorText(error)};
  }
}

}  // namespace

OpenFailure DiagnoseOpenFailure(const std::string& localPath, int openError) {
  errno = 0;
  FILE* stream = platform::OpenStream(localPath, "rb");
  if (stream == nullptr) return FromErrno(errno != 0 ? errno : openError);
  OpenFailure failure{kIoError, "cannot be read"};
  PackageHeader header{};
  const uint64_t size = platform::StreamFileSize(stream);
  if (size < sizeof(PackageHeader)) {
    failure = {kNotAPackage, std::to_string(size) + " bytes, shorter than a package header (" +
                                 std::to_string(sizeof(PackageHeader)) + " bytes)"};
  } else if (platform::ReadRecordAt(stream, 0, &header) && header.version != 1) {
    failure = {kNotAPackage, "header version " + std::to_string(header.version) + ", not 1"};
  }
  platform::CloseStream(stream);
  return failure;
}

}  // namespace VFS
