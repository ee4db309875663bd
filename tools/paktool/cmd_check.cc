// cmd_check.cc - paktool check: runs the package verifier and prints every violation.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "package/records.h"
#include "package/verify.h"
#include "platform/stream.h"
#include "tool.h"

namespace paktool {

int CmdCheck(const Args& args) {
  static const char kUsageText[] =
      "usage: paktool check PAK...\n"
      "Verifies every link rule of each package and prints each violation (record, offset, rule).\n"
      "Exits with 1 when any is found.\n";
  if (WantsHelp(args)) {
    std::fputs(kUsageText, stdout);
    return kOk;
  }
  if (args.empty()) {
    std::fputs(kUsageText, stderr);
    return kUsage;
  }
  int rc = kOk;
  for (const std::string& pak : args) {
    // A file that is missing or unreadable is an I/O error, not a damaged package.
    FILE* f = VFS::platform::OpenStream(pak, "rb");  // never waits on a FIFO
    if (f == nullptr) {
      Error(pak, std::strerror(errno));
      rc = kUsage;
      continue;
    }
    VFS::platform::CloseStream(f);
    std::vector<VFS::Violation> found = VFS::VerifyPackage(pak);
    for (const VFS::Violation& v : found) {
      std::printf("%s: %s\n", pak.c_str(), VFS::DescribeViolation(v).c_str());
    }
    if (found.empty()) {
      std::printf("%s: ok\n", pak.c_str());
    } else {
      std::printf("%s: %zu problem%s\n", pak.c_str(), found.size(), found.size() == 1 ? "" : "s");
      if (rc == kOk) rc = kProblem;
    }
  }
  return rc;
}

}  // namespace paktool
