// last_error.cc - LastError, ErrorText and LastErrorMessage over one record per thread.
#include "vfs/last_error.h"

#include <cstring>
#include <utility>

#include "vfs.h"

namespace VFS {

namespace {

struct ErrorRecord {
  int code = kOk;
  std::string message;  // ErrorText(code), ": ", detail; empty for kOk
};

thread_local ErrorRecord t_record;

}  // namespace

int RecordError(int code, std::string detail) {
  t_record.code = code;
  if (code == kOk) {
    t_record.message.clear();
  } else {
    t_record.message = ErrorText(code);
    if (!detail.empty()) t_record.message += ": " + detail;
  }
  return code;
}

std::string SystemErrorText(int error) { return std::strerror(error); }

int LastError() { return t_record.code; }

const char* LastErrorMessage() { return t_record.message.c_str(); }

const char* ErrorText(int code) {
  switch (code) {
    case kOk:
      return "no error";
    case kNoPackage:
      return "no such package";
    case kNoRootPrefix:
      return "the path does not contain the package's root prefix";
    case kNotStored:
      return "not stored";
    case kSourceUnreadable:
      return "the source file cannot be read";
    case kNoDirectory:
      return "the stored name has no directory or is too long";
    case kNotWritable:
      return "the package cannot be written";
    case kTooLarge:
      return "too large";
    case kNotAPackage:
      return "not a package";
    case kInUse:
      return "the package is in use";
    case kIoError:
      return "I/O error";
    case kBadName:
      return "no name given";
    case kBadHandle:
      return "no open handle";
    default:
      return "unknown error";
  }
}

}  // namespace VFS
