// new_package.cc - the empty package image written to a descriptor.
#include "new_package.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "local_files.h"

#include "format/inspect.h"

namespace paktool {

// Passes prefix and image building to the VFS library, then writes the image in full and syncs it.
std::optional<std::string> StoredPrefix(const std::string& prefix) {
  return VFS::StoredRootPrefix(prefix);
}

bool WriteEmptyPackage(int fd, const std::string& storedPrefix) {
  const std::vector<uint8_t> image = VFS::EmptyPackageBytes(storedPrefix);
  // write may take only part of the image, so each turn goes on from `done`. An interrupted call
  // is repeated; a result of 0 counts as failure, which prevents an endless loop.
  for (size_t done = 0; done < image.size();) {
    ssize_t n = write(fd, image.data() + done, image.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return SyncDescriptor(fd);
}

}  // namespace paktool
