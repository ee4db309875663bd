// file_kind.cc - fstat() on the stream's descriptor.
#include "platform/file_kind.h"

#include <sys/stat.h>

namespace VFS::platform {

bool IsRegularFile(FILE* stream) {
  struct stat st;
  return stream != nullptr && fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace VFS::platform
