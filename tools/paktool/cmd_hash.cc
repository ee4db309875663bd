// cmd_hash.cc - paktool hash: gives the stored files of a package that were stored without a
// content hash (by an older writer) the hash of their bytes, in place.
#include <cinttypes>
#include <cstdio>

#include "options.h"
#include "tool.h"
#include "vfs.h"

namespace paktool {

int CmdHash(const Args& args) {
  static const char kUsageText[] =
      "usage: paktool hash PAK...\n"
      "Gives every stored file whose record keeps no content hash the hash of its stored bytes, "
      "in\n"
      "place: only those records' 8 hash bytes change. Files that have a hash are left as they "
      "are\n"
      "(check --data verifies them). A package that another process has open is waited for\n"
      "(--wait). Exits with 1 when a package stayed in use, 2 when it cannot be read or written.\n";
  if (WantsHelp(args)) {
    std::fputs(kUsageText, stdout);
    return kOk;
  }
  ParsedArgs parsed;
  if (!Parse(args, {}, &parsed) || parsed.operands.empty() || parsed.Has("--json")) {
    std::fputs(kUsageText, stderr);
    return kUsage;
  }
  int rc = kOk;
  for (const std::string& pak : parsed.operands) {
    PackageHold hold(pak, Access::kEdit);
    if (hold.refused()) {
      if (rc == kOk) rc = kProblem;
      continue;
    }
    bool ioError = false;
    if (std::optional<std::string> problem = HeaderProblem(Absolute(pak), &ioError)) {
      Error(pak, *problem);
      rc = kUsage;
      continue;
    }
    // The library locks the file itself for the fill: two exclusive locks of one process conflict.
    hold.Release();
    VFS::HashCounts fill{};
    const int code = VFS::AddContentHashes(Absolute(pak).c_str(), &fill);
    if (code == VFS::kInUseElsewhere) {
      // Another process opened it after the check of its header let go of it.
      Error(pak, "in use by another process");
      if (rc == kOk) rc = kProblem;
      continue;
    }
    if (code != VFS::kOk && fill.added == 0 && fill.kept == 0) {
      Error(pak, "cannot be opened for writing");
      rc = kUsage;
      continue;
    }
    if (code != VFS::kOk) {
      Error(pak, "some hashes could not be read or written");
      rc = kUsage;
    }
    char line[256];
    std::snprintf(line, sizeof line, "%s: %" PRIu64 " hash%s added, %" PRIu64 " kept", pak.c_str(),
                  fill.added, fill.added == 1 ? "" : "es", fill.kept);
    Summary(line);
  }
  return rc;
}

}  // namespace paktool
