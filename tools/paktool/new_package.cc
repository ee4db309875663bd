// new_package.cc - the empty package image written to a descriptor.
#include "new_package.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "local_files.h"

#include "format/empty_package.h"
#include "format/path_normalize.h"
#include "format/records.h"

namespace paktool {

std::optional<std::string> StoredPrefix(const std::string& prefix) {
  std::string stored = VFS::NormalizePath(prefix.c_str(), nullptr, VFS::PrefixMode::kWholeIfAbsent)
                           .value_or(std::string());
  if (stored.size() >= sizeof(VFS::PackageHeader::rootPrefix)) return std::nullopt;
  return stored;
}

bool WriteEmptyPackage(int fd, const std::string& storedPrefix) {
  const std::vector<uint8_t> image = VFS::EmptyPackageImage(storedPrefix);
  for (size_t done = 0; done < image.size();) {
    ssize_t n = write(fd, image.data() + done, image.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return SyncDescriptor(fd);
}

}  // namespace paktool
