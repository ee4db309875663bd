// open_failure.cc - the reason a package was refused, read from the file itself.
#include "vfs/open_failure.h"

#include <cerrno>
#include <memory>

#include "format/record_codec.h"
#include "format/record_io.h"
#include "format/records.h"
#include "platform/env.h"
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
  // Cleared so that an errno left by earlier work is not taken for the cause. If the reopen fails
  // without setting it, openError is used; with both 0, FromErrno falls to its default and gives
  // kIoError.
  errno = 0;
  std::unique_ptr<platform::File> file = platform::CurrentEnv()->Open(localPath, "rb");
  if (file == nullptr) return FromErrno(errno != 0 ? errno : openError);
  // Stands when the file is long enough but its header cannot be read, or when the header is of a
  // known version.
  OpenFailure failure{kIoError, "cannot be read"};
  PackageHeader header{};
  const uint64_t size = file->Size();
  // Tested before the header is read, so an empty file is reported as 0 bytes long and not as
  // unreadable.
  if (size < sizeof(PackageHeader)) {
    failure = {kNotAPackage, std::to_string(size) + " bytes, shorter than a package header (" +
                                 std::to_string(sizeof(PackageHeader)) + " bytes)"};
  } else if (ReadRecord(file.get(), 0, &header) && !IsKnownVersion(header)) {
    failure = {kNotAPackage, "header version " + std::to_string(header.version) + ", not 1"};
  }
  return failure;
}

}  // namespace VFS
