// windows_sync.cc - the durability barrier of a Windows file: the handle's data and size to the
// device, once the runtime's buffer has reached the handle.
#include <windows.h>

#include "platform/windows/windows_file.h"

namespace VFS::platform {

bool WindowsFile::SyncData() { return FlushFileBuffers(static_cast<HANDLE>(handle_)) != 0; }

}  // namespace VFS::platform
