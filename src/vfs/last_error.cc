// last_error.cc - LastError, ErrorText and LastErrorMessage over one record per thread.
#include "vfs/last_error.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "vfs.h"

namespace VFS {

namespace {

struct ErrorRecord {
  int code = kOk;
  std::string message;  // ErrorText(code), ": ", detail; stale while code is kOk
};

thread_local ErrorRecord t_record;

}  // namespace

int RecordError(int code, std::string_view detail) {
  ErrorRecord& record = t_record;
  record.code = code;
  if (code == kOk) return code;
  std::string& message = record.message;
  // A detail taken from the message itself is copied before the message is rebuilt.
  const uintptr_t begin = reinterpret_cast<uintptr_t>(message.data());
  const uintptr_t at = reinterpret_cast<uintptr_t>(detail.data());
  if (at >= begin && at < begin + message.capacity()) {
    const std::string copy(detail);
    return RecordError(code, copy);
  }
  message.assign(ErrorText(code));
  if (!detail.empty()) {
    message.append(": ", 2);
    message.append(detail.data(), detail.size());
  }
  return code;
}

std::string SystemErrorText(int error) { return std::strerror(error); }

int LastError() { return t_record.code; }

const char* LastErrorMessage() {
  const ErrorRecord& record = t_record;
  return record.code == kOk ? "" : record.message.c_str();
}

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
