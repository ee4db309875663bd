// last_error.h - what the calling thread's last call into the library recorded: a Result code and
// what the failure was about (a path, a package and the reason it was refused).
#ifndef VFS_VFS_LAST_ERROR_H_
#define VFS_VFS_LAST_ERROR_H_

#include <string>
#include <string_view>

namespace VFS {

// Records `code` (kOk clears the detail) and `detail` for this thread. Returns `code`, so that a
// caller can record and return in one step. Recording kOk stores the code and nothing else; a
// failure keeps a copy of `detail`, and its text is put together when LastErrorMessage asks.
int RecordError(int code, std::string_view detail = std::string_view());
// Records kOk.
inline void RecordSuccess() { RecordError(0); }

// The system's text for the error number `error` ("No such file or directory").
std::string SystemErrorText(int error);

}  // namespace VFS

#endif  // VFS_VFS_LAST_ERROR_H_
