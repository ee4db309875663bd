// last_error.cc - LastError, ErrorText and LastErrorMessage over one record per thread.
#include "vfs/last_error.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/thread_state.h"
#include "vfs.h"
#include "vfs/out_of_memory.h"

namespace VFS {

namespace {

// The text is put together when it is asked for: a failure records its code and a copy of its
// detail, a success its code alone.
struct ErrorRecord {
  int code = kOk;
  std::string detail;   // of the last failure
  std::string message;  // ErrorText(code), ": ", detail, once asked for
  bool built = false;   // message holds the text of the last failure
};

ErrorRecord& Record() { return platform::ThisThreads<ErrorRecord>(); }

}  // namespace

int RecordError(int code, std::string_view detail) {
  ErrorRecord& record = Record();
  record.code = code;
  if (code == kOk) return code;
  // A detail taken from the record itself (LastErrorMessage) is copied before it is replaced.
  const uintptr_t at = reinterpret_cast<uintptr_t>(detail.data());
  for (const std::string* own : {&record.detail, &record.message}) {
    const uintptr_t begin = reinterpret_cast<uintptr_t>(own->data());
    if (at >= begin && at < begin + own->capacity() + 1) {
      const std::string copy(detail);
      return RecordError(code, copy);
    }
  }
  record.detail.assign(detail.data(), detail.size());
  record.built = false;
  return code;
}

std::string SystemErrorText(int error) { return std::strerror(error); }

int LastError() { return Record().code; }

const char* LastErrorMessage() try {
  ErrorRecord& record = Record();
  if (record.code == kOk) return "";
  if (!record.built) {
    record.message.assign(ErrorText(record.code));
    if (!record.detail.empty()) {
      record.message.append(": ", 2);
      record.message.append(record.detail);
    }
    record.built = true;
  }
  return record.message.c_str();
} catch (const std::bad_alloc&) {
  return ErrorText(kOutOfMemory);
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
    case kInUseElsewhere:
      return "in use by another process";
    case kOutOfMemory:
      return "out of memory";
    case kLoadCancelled:
      return "cancelled";
    case kLoadBufferTooSmall:
      return "the buffer is too small";
    case kContentMismatch:
      return "the stored bytes do not match their content hash";
    case kPatchWrongBase:
      return "the package does not hold what the patch was made against";
    case kNotAPatch:
      return "not a patch";
    default:
      return "unknown error";
  }
}

}  // namespace VFS
