// stdio_calls.cc - the Windows C runtime's stdio with 64-bit offsets.
#include "platform/stdio_calls.h"

namespace VFS::platform::stdio {

// A seek clears the end-of-file indicator; the runtime's 64-bit seek goes through fsetpos, which
// may leave it set, so it is cleared here when the seek did not: a successful seek leaves no other
// indicator to keep.
bool Seek(FILE* stream, int64_t offset, int whence) {
  if (whence == SEEK_SET && offset >= 0 && offset <= 0x7fffffff) {
    return std::fseek(stream, static_cast<long>(offset), SEEK_SET) == 0;
  }
  if (_fseeki64(stream, offset, whence) != 0) return false;
  if (std::feof(stream) && !std::ferror(stream)) std::clearerr(stream);
  return true;
}

int64_t Tell(FILE* stream) { return static_cast<int64_t>(_ftelli64(stream)); }

// The runtime has no __fpending: a write counts as waiting until the next flush or seek.
bool OutputSettled(FILE* /*stream*/, bool wrote) { return !wrote; }

// The file has no positional writes here (WindowsFile::WritesAtOffsets), so nothing calls this.
void DropReadAhead(FILE* /*stream*/) {}

}  // namespace VFS::platform::stdio
