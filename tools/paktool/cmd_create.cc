// cmd_create.cc - paktool create: a new, empty package, optionally filled from directories at once.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "add_options.h"
#include "adder.h"
#include "local_files.h"
#include "new_package.h"
#include "options.h"
#include "tool.h"
#include "vfs.h"

namespace paktool {

namespace {

const char kUsageText[] =
    "usage: paktool create PAK [--prefix PREFIX] [--force] [add options] [FILE...]\n"
    "Writes a new, empty package PAK, then stores each FILE as 'paktool add' does (so\n"
    "'create PAK -r DIR' packs a directory in one step). PREFIX is the root prefix: a path\n"
    "fragment that hosts may put in front of stored names (it is stored in lower case with '\\'\n"
    "separators). An existing file is only replaced with --force.\n";

}  // namespace

int CmdCreate(const Args& args) {
  if (WantsHelp(args)) {
    std::fputs(kUsageText, stdout);
    return kOk;
  }
  std::vector<OptionRule> rules = kAddOptions;
  rules.push_back({"--prefix", true});
  rules.push_back({"--force", false});
  ParsedArgs parsed;
  if (!Parse(args, rules, &parsed) || parsed.operands.empty() || parsed.Has("--json") ||
      (parsed.Has("--name") && parsed.operands.size() != 2)) {
    std::fputs(kUsageText, stderr);
    return kUsage;
  }
  const std::string pak = parsed.operands[0];
  const std::string prefix = parsed.Value("--prefix");
  std::optional<std::string> stored = StoredPrefix(prefix);
  if (!stored) {
    Error(prefix, "root prefix longer than 191 characters");
    return kUsage;
  }
  const bool force = parsed.Has("--force");
  // A package replaced with --force is held exclusively before it is cut short, and a new one
  // right after it is made, until the run is over: no other process reads it half made.
  std::unique_ptr<PackageHold> hold;
  LocalInfo existing;
  if (force && Inspect(PackageFile(pak), true, &existing)) {
    hold = std::make_unique<PackageHold>(pak, Access::kEdit);
    if (hold->refused()) return kProblem;
  }
  int flags = O_WRONLY | O_CREAT | kOpenFlags | (force ? O_TRUNC : O_EXCL);
  int fd = open(PackageFile(pak).c_str(), flags, 0644);
  if (fd < 0) {
    Error(pak,
          errno == EEXIST ? "already exists (use --force to replace it)" : std::strerror(errno));
    return kUsage;
  }
  if (hold == nullptr) {
    hold = std::make_unique<PackageHold>(pak, Access::kEdit);
    if (hold->refused()) {
      close(fd);
      return kProblem;
    }
  }
  bool ok = WriteEmptyPackage(fd, *stored);
  ok = (close(fd) == 0) && ok;
  if (!ok) {
    Error(pak, "cannot write the package");
    return kUsage;
  }
  if (parsed.operands.size() == 1) return kOk;

  int status = kOk;
  // The hold lives until the run is over, after ShutdownVFS has closed the package.
  VFS::Package* package = OpenPackage(pak, Access::kHeld, &status, hold->locked());
  if (package == nullptr) return status;
  Adder adder(*package, AddOptionsFrom(parsed));
  for (size_t i = 1; i < parsed.operands.size(); ++i) adder.Gather(parsed.operands[i]);
  int rc = adder.Store();
  VFS::ShutdownVFS();
  return rc;
}

}  // namespace paktool
