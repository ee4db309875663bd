// cmd_create.cc - paktool create: a new, empty package that the library can open and extend.
//
// Layout: the header at 0, an empty index block of 64 places at 240 (1612 bytes), and the root
// directory node right after it at 1852.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "package/empty_package.h"
#include "package/path_normalize.h"
#include "package/records.h"
#include "tool.h"

namespace paktool {

namespace {

const char kUsageText[] =
    "usage: paktool create PAK [--prefix PREFIX] [--force]\n"
    "Writes a new, empty package PAK. PREFIX is the root prefix: a path fragment that hosts may "
    "put\n"
    "in front of stored names (it is stored in lower case with '\\' separators). An existing file "
    "is\n"
    "only replaced with --force.\n";

}  // namespace

int CmdCreate(const Args& args) {
  if (WantsHelp(args)) {
    std::fputs(kUsageText, stdout);
    return kOk;
  }
  std::string pak, prefix;
  bool force = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--force") {
      force = true;
    } else if (args[i] == "--prefix" && i + 1 < args.size()) {
      prefix = args[++i];
    } else if (pak.empty() && args[i][0] != '-') {
      pak = args[i];
    } else {
      std::fputs(kUsageText, stderr);
      return kUsage;
    }
  }
  if (pak.empty()) {
    std::fputs(kUsageText, stderr);
    return kUsage;
  }
  std::string stored = VFS::NormalizePath(prefix.c_str(), nullptr, VFS::PrefixMode::kWholeIfAbsent)
                           .value_or(std::string());
  if (stored.size() >= sizeof(VFS::PackageHeader::rootPrefix)) {
    Error(prefix, "root prefix longer than 191 characters");
    return kUsage;
  }

  const std::vector<uint8_t> image = VFS::EmptyPackageImage(stored);

  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (force ? O_TRUNC : O_EXCL);
  int fd = open(pak.c_str(), flags, 0644);
  if (fd < 0) {
    Error(pak,
          errno == EEXIST ? "already exists (use --force to replace it)" : std::strerror(errno));
    return kUsage;
  }
  bool ok = write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size());
  ok = (fsync(fd) == 0) && ok;
  ok = (close(fd) == 0) && ok;
  if (!ok) {
    Error(pak, "cannot write the package");
    return kUsage;
  }
  return kOk;
}

}  // namespace paktool
