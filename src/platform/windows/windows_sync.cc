// windows_sync.cc - the durability barrier of a Windows file: the runtime's buffer to the handle,
// then the handle's data and size to the device.
#include <io.h>
#include <windows.h>

#include "platform/windows/windows_file.h"

namespace VFS::platform {

bool WindowsFile::Sync() {
  if (!Flush()) return false;
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream())));
  return FlushFileBuffers(file) != 0;
}

}  // namespace VFS::platform
