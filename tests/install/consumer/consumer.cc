// consumer.cc - a host built against an installed libvfs: it must compile, link, find the shared
// library at run time, and see the version of the header it was compiled with.
#include <cstdio>
#include <cstring>
#include <string>

#include <vfs.h>

int main() {
  const std::string header = std::to_string(VFS_VERSION_MAJOR) + "." +
                             std::to_string(VFS_VERSION_MINOR) + "." +
                             std::to_string(VFS_VERSION_PATCH);
  if (header != VFS::GetVersion()) {
    std::fprintf(stderr, "header %s, library %s\n", header.c_str(), VFS::GetVersion());
    return 1;
  }
  // No package directory here: nothing is registered, so a store has nowhere to go.
  VFS::InitVFS();
  int stored = VFS::AddFile("data/a.txt", "consumer.cc", nullptr);
  VFS::ShutdownVFS();
  if (stored != VFS::kNoPackage) {
    std::fprintf(stderr, "AddFile without packages gave %d\n", stored);
    return 1;
  }
  std::printf("vfs %s\n", VFS::GetVersion());
  return 0;
}
