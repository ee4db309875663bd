// cmd_add.cc - paktool add: stores local files, directories walked with -r, or standard input.
#include <cstdio>

#include "add_options.h"
#include "adder.h"
#include "options.h"
#include "tool.h"
#include "vfs.h"

namespace paktool {

namespace {

const char kUsageText[] =
    "usage: paktool add PAK [-r] [--dereference] [--as DIR] [--name NAME]\n"
    "                   [--include GLOB]... [--exclude GLOB]... FILE...\n"
    "Stores each FILE in PAK under the name it is given by (a leading '/' or './' dropped),\n"
    "replacing a stored file of that name. With -r a directory stores every file below it, named\n"
    "by its path relative to that directory; --include and --exclude choose among those files.\n"
    "--as DIR puts the names inside the stored directory DIR; --name NAME stores the one FILE\n"
    "under NAME. FILE '-' is standard input (it needs --name). Symbolic links are skipped unless\n"
    "--dereference is given, which stores the target's bytes under the link's name. The package's\n"
    "root prefix is put in front of names that do not start with it.\n"
    "Names are refused when they have no directory, an empty, '.' or '..' part, end in a\n"
    "separator, pass 127 characters, or equal an earlier name of the run once letter case and\n"
    "separators are set aside. Each refusal is one line that names the rule and what to do (a\n"
    "file at the top of a tree: --as DIR); the summary counts the refusals by rule. Exits with 1\n"
    "when anything was refused.\n"
    "  -q  only errors      -v  one line per file stored\n";

}  // namespace

int CmdAdd(const Args& args) {
  if (WantsHelp(args)) {
    std::fputs(kUsageText, stdout);
    return kOk;
  }
  ParsedArgs parsed;
  if (!Parse(args, kAddOptions, &parsed) || parsed.operands.size() < 2 ||
      (parsed.Has("--name") && parsed.operands.size() != 2) || parsed.Has("--json")) {
    std::fputs(kUsageText, stderr);
    return kUsage;
  }
  AddOptions options = AddOptionsFrom(parsed);
  for (size_t i = 1; i < parsed.operands.size(); ++i) {
    if (parsed.operands[i] == "-" && options.name.empty()) {
      Error("-", "standard input needs --name NAME");
      return kUsage;
    }
  }
  int status = kOk;
  std::optional<Registered> package = OpenPackage(parsed.operands[0], Access::kEdit, &status);
  if (!package) return status;
  Adder adder(*package, options);
  for (size_t i = 1; i < parsed.operands.size(); ++i) adder.Gather(parsed.operands[i]);
  // The adds of new names hold back their writes into the package as it stood and EndBatch makes
  // them in four synced phases, whatever their number; a replacement or an add into free space
  // writes out what was held first and syncs as it always does.
  VFS::BeginBatch();
  int rc = adder.Store();
  if (VFS::EndBatch() != VFS::kOk) {
    Error(parsed.operands[0], "cannot be synced to the disk");
    rc = kUsage;
  }
  VFS::ShutdownVFS();
  return rc;
}

}  // namespace paktool
