// descriptor_room_test.cc - many packages open under a low limit of descriptors: the library
// leaves the host room for opens of its own.
#include "platform/descriptor_room.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/package_builder.h"
#include "support/stored_files.h"
#include "support/test_env.h"
#include "vfs.h"

namespace vfs_test {
namespace {

class DescriptorRoomTest : public VfsTest {};

std::string Numbered(int i) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", i);
  return text;
}

// Under a limit of 256 descriptors, mounts 300 packages (two descriptors each while open), reads
// one file of each through a handle, and then opens files of the host's own. Runs in a child
// process, whose limit can be lowered without touching the test program's; its exit code names
// the first check that failed.
TEST_F(DescriptorRoomTest, TheHostCanStillOpenFilesWithManyPackagesMounted) {
  constexpr int kPackages = 300;
  constexpr int kLimit = 256;
  for (int i = 0; i < kPackages; ++i) {
    PackageBuilder()
        .File("d\\f" + Numbered(i) + ".txt", "file " + Numbered(i))
        .WriteTo(Resource("p" + Numbered(i) + ".pak"));
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(2);
    limit.rlim_cur = kLimit;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(3);
    // The descriptors the host has open already below the room.
    const int usable = kLimit - VFS::platform::HostRoom(kLimit);
    int inUse = 0;
    for (int fd = 0; fd < usable; ++fd) inUse += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    std::vector<int> mounted;
    for (int i = 0; i < kPackages; ++i) {
      const std::string pak = Resource("p" + Numbered(i) + ".pak");
      const int result = VFS::MountPackage(pak.c_str(), 0);
      if (result == VFS::kOk) {
        mounted.push_back(i);
      } else if (result != VFS::kIoError) {
        _exit(4);  // a package refused for want of descriptors fails as at the limit
      }
    }
    for (int i : mounted) {
      const std::string n = Numbered(i);
      if (ReadStored("d/f" + n + ".txt") != std::optional<std::string>("file " + n)) _exit(7);
    }
    std::vector<FILE*> own;
    for (int i = 0; i < VFS::platform::HostRoom(kLimit) / 2; ++i) {
      FILE* file = std::fopen("/dev/null", "rb");
      if (file == nullptr) _exit(8);
      own.push_back(file);
    }
    for (FILE* file : own) std::fclose(file);
    // The mounts stop at the room and no sooner: descriptors are handed out lowest first, so
    // the library's last one lies just below it (a package takes two).
    const int used = inUse + 2 * static_cast<int>(mounted.size());
    if (used > usable) _exit(5);
    if (used < usable - 1) _exit(6);
    VFS::ShutdownVFS();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vfs_test
