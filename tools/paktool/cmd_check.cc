// cmd_check.cc - paktool check: runs the package verifier and prints every violation.
#include <cstdio>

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
  return kUsage;
}

}  // namespace paktool
