// cmd_compact.cc - paktool compact: gives a package's dead space back.
#include <cinttypes>
#include <cstdio>

#include "compaction.h"
#include "options.h"
#include "tool.h"
#include "vfs.h"

namespace paktool {

// Runs Compact on each named package in turn and translates the result into output and an exit
// status. The library is shut down after each one, before its result is looked at, and a package
// that is refused, in use or failing does not stop the next.
int CmdCompact(const Args& args) {
  static const char kUsageText[] =
      "usage: paktool compact PAK...\n"
      "Rewrites each package without dead space (deleted files, free slots, spare nodes) into a\n"
      "temporary file beside it, and renames that over the package only when the copy passes the\n"
      "check and holds every stored file with its name, time and bytes, and every directory.\n"
      "Otherwise the package is left as it was. A symbolic link is followed to the package it\n"
      "names; a file with several hard links is refused. A package that another process has open is\n"
      "waited for (--wait). Exits with 1 when a package was refused or stayed in use, 2 on an\n"
      "I/O error.\n";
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
    CompactResult r = Compact(pak);
    VFS::ShutdownVFS();
    switch (r.kind) {
      case CompactResult::kDone: {
        char line[256];
        // The sizes are unsigned, so the plain difference would wrap if the copy came out larger:
        // 1000 -> 1024 has to report 0 bytes given back.
        std::snprintf(line, sizeof line,
                      "%s: %" PRIu64 " -> %" PRIu64 " bytes (%" PRIu64 " bytes given back)",
                      pak.c_str(), r.before, r.after, r.before > r.after ? r.before - r.after : 0);
        Summary(line);
        break;
      }
      case CompactResult::kRefused:
        Error(pak, "not compacted: " + r.why);
        if (rc == kOk) rc = kProblem;
        break;
      // Nothing is printed here, unlike for the other failures, but the status still becomes
      // kProblem.
      case CompactResult::kInUse:
        if (rc == kOk) rc = kProblem;
        break;
      case CompactResult::kIoError:
        Error(pak, "not compacted: " + r.why);
        // Overwrites kProblem, whereas the two cases above leave a kUsage from an earlier package
        // in place.
        rc = kUsage;
        break;
    }
  }
  return rc;
}

}  // namespace paktool
