// cmd_rm.cc - paktool rm: deletes stored files through the library's DelFile.
#include <cstdio>

#include "tool.h"
#include "vfs.h"

namespace paktool {

int CmdRm(const Args& args) {
  static const char kUsageText[] =
      "usage: paktool rm PAK PATH...\n"
      "Deletes the stored files PATH from PAK; their space is reused by later adds.\n";
  if (WantsHelp(args)) {
    std::fputs(kUsageText, stdout);
    return kOk;
  }
  if (args.size() < 2) {
    std::fputs(kUsageText, stderr);
    return kUsage;
  }
  std::string pak = Absolute(args[0]);
  if (OpenPackage(args[0]) == nullptr) return kUsage;
  int rc = kOk;
  for (size_t i = 1; i < args.size(); ++i) {
    int code = VFS::DelFile(args[i].c_str(), pak.c_str());
    if (code == 1 || code == 3) {
      Error(args[i], "not stored in " + args[0]);
      if (rc == kOk) rc = kProblem;
    } else if (code != 0) {
      Error(args[i], "the package could not be written (code " + std::to_string(code) + ")");
      rc = kUsage;
    }
  }
  VFS::ShutdownVFS();
  return rc;
}

}  // namespace paktool
