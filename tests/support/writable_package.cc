// writable_package.cc - packages opened for single write operations in tests.
#include "support/writable_package.h"

namespace vfs_test {

std::unique_ptr<VFS::Package> OpenForWriting(const PackageImage& image, const std::string& path) {
  image.WriteTo(path);
  auto package = std::make_unique<VFS::Package>();
  if (!package->OpenPackage(path, path) || !package->Reopen("r+b")) return nullptr;
  return package;
}

}  // namespace vfs_test
