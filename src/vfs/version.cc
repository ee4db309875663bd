// version.cc - the library's version, as the header it was built with states it.
#include "vfs.h"

#define VFS_STRINGIFY_(x) #x
#define VFS_STRINGIFY(x) VFS_STRINGIFY_(x)

namespace VFS {

const char* GetVersion() {
  return VFS_STRINGIFY(VFS_VERSION_MAJOR) "." VFS_STRINGIFY(VFS_VERSION_MINOR) "." VFS_STRINGIFY(
      VFS_VERSION_PATCH);
}

}  // namespace VFS
