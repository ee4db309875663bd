// cmd_create.cc - paktool create: a new, empty package, optionally filled from directories at once.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "add_options.h"
#include "adder.h"
#include "local_files.h"
#include "new_package.h"
#include "options.h"
#include "temp_file.h"
#include "tool.h"
#include "vfs.h"

namespace paktool {

namespace fs = std::filesystem;

namespace {

// How often the write-back of a package being created is started, in bytes stored.
constexpr uint64_t kWriteBackEvery = 32u << 20;

// Creates the package file and, when more operands follow, fills it the way the add command does.
// The file is written and closed through a plain descriptor first and only then opened through the
// library, so the Adder starts from a complete empty package on disk. With the package as the sole
// operand the command ends before the library is used.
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
  std::string file = Absolute(pak);
  LocalInfo existing;
  const bool exists = Inspect(file, false, &existing);
  if (exists && !force) {
    Error(pak, "already exists (use --force to replace it)");
    return kUsage;
  }
  if (exists && existing.kind == LocalInfo::Kind::kLink) {
    // --force replaces the file the link leads to, and the link stays.
    std::error_code error;
    const fs::path target = fs::weakly_canonical(file, error);
    if (!error) file = target.string();
  }
  LocalInfo named;  // what the name leads to
  if (exists && Inspect(file, true, &named) && named.kind == LocalInfo::Kind::kDirectory) {
    Error(pak, std::strerror(EISDIR));
    return kUsage;
  }
  if (exists && named.links > 1) {
    Error(pak, "the file has " + std::to_string(named.links) +
                   " hard links, and the new package would replace only this one (remove the "
                   "other links first)");
    return kUsage;
  }
  // The package is made whole beside its name, synced, and only then renamed into place: a cut
  // or a failure before that leaves the name as it was (absent, or the package replaced), never a
  // package half made. The one replaced is held exclusively until then, so that no other process
  // edits it only to see its change replaced.
  std::unique_ptr<PackageHold> hold;
  if (exists) {
    hold = std::make_unique<PackageHold>(pak, Access::kEdit);
    if (hold->refused()) return kProblem;
  }
  const fs::path where = fs::path(file).parent_path();
  TempFile made(where.string(), fs::path(file).filename().string(), "create");
  if (made.fd() < 0) {
    Error(pak, "no temporary file beside it: " + std::string(std::strerror(errno)));
    return kUsage;
  }
  // A package replaced keeps its permission bits, as it kept them when it was rewritten in place.
  const unsigned permissions = exists && named.kind == LocalInfo::Kind::kRegular
                                   ? named.permissions & 0777
                                   : NewFilePermissions();
  bool ok = SetPermissions(made.fd(), permissions) && WriteEmptyPackage(made.fd(), *stored);
  made.CloseFd();
  if (!ok) {
    Error(pak, "cannot write the package");
    return kUsage;
  }

  int rc = kOk;
  if (parsed.operands.size() > 1) {
    // No other process knows the temporary name; the hold lets the package keep what it read
    // between adds.
    PackageHold madeHold(made.path(), Access::kEdit);
    if (madeHold.refused()) return kProblem;
    DurabilityScope unsynced(VFS::kDurabilityNone);
    int status = kOk;
    std::optional<Registered> package =
        OpenPackage(made.path(), Access::kHeld, &status, madeHold.locked());
    if (!package) return status;
    Adder adder(*package, AddOptionsFrom(parsed));
    adder.ShowPackageAs(fs::path(file).filename().string());
    const int written = open(made.path().c_str(), O_RDONLY | kOpenFlags);
    if (written >= 0) adder.EveryBytes(kWriteBackEvery, [written] { StartWriteBack(written); });
    for (size_t i = 1; i < parsed.operands.size(); ++i) adder.Gather(parsed.operands[i]);
    // One batch: the rewrites of the header, the root and the first index block are made once.
    VFS::BeginBatch();
    rc = adder.Store();
    if (VFS::EndBatch() != VFS::kOk) {
      Error(pak, "cannot write the package");
      rc = kUsage;
    }
    VFS::ShutdownVFS();
    if (written >= 0) close(written);
  }
  if (!SyncPath(made.path())) {
    Error(pak, std::string("cannot write the package: ") + std::strerror(errno));
    return kUsage;
  }
#if defined(_WIN32)
  // Windows refuses to rename over a file that is open.
  if (hold != nullptr) hold->Release();
#endif
  if (!(exists ? RenameOver(made.path(), file) : RenameNew(made.path(), file))) {
    Error(pak, errno == EEXIST ? "already exists (use --force to replace it)"
                               : std::string("cannot be put in place: ") + std::strerror(errno));
    return kUsage;
  }
  made.Keep();
  SyncPath(where.string());  // the new name, so that a cut after the run keeps it
  return rc;
}

}  // namespace paktool
