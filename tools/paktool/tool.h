// tool.h - what the commands of paktool share: exit codes, messages and opening a package.
#ifndef VFS_TOOLS_PAKTOOL_TOOL_H_
#define VFS_TOOLS_PAKTOOL_TOOL_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace VFS {
class PackageFileLock;
class PackageListing;
namespace platform {
class File;
}
}  // namespace VFS

namespace paktool {

enum ExitCode {
  kOk = 0,
  kProblem = 1,  // the package has problems, the thing asked for is absent, or a file was refused
  kUsage = 2,    // usage or I/O error
};

using Args = std::vector<std::string>;

enum class Verbosity { kQuiet, kNormal, kVerbose };
void SetVerbosity(Verbosity v);
Verbosity CurrentVerbosity();

// Prints "paktool: <what>: <why>" on standard error, whatever the verbosity.
void Error(const std::string& what, const std::string& why);
// The same for a warning (a file skipped); silent with -q.
void Warn(const std::string& what, const std::string& why);
// A line on standard error that -v asks for (each file handled).
void Verbose(const std::string& line);
// A summary line on standard error; silent with -q.
void Summary(const std::string& line);

// The local file that the package path `path` names. The library reads '\' in a package path as
// '/', so every command does the same: add, check and the rest then work on one file.
std::string PackageFile(const std::string& path);

// An absolute form of PackageFile(path) (the tool may change directory while it works).
std::string Absolute(const std::string& path);

// Why the local file `file` is not a package ("not a package (...)"), or the I/O error that keeps
// it from being read; nullopt when its header is whole with version 1. `ioError` tells which.
std::optional<std::string> HeaderProblem(const std::string& file, bool* ioError);

// How long a command waits for another process to let go of a package (--wait), in seconds; 30
// unless set. 0 does not wait.
void SetWaitSeconds(double seconds);
double WaitSeconds();

// The lock between processes that a command holds on a package for its whole run: shared to read
// it (ls, cat, extract, info, check), exclusive to edit it (add, rm, create, compact); kHeld when
// the command holds it itself through a PackageHold, so that the library's open takes none.
enum class Access { kRead, kEdit, kHeld };

// A package that the command registered with the library: the path it is registered under, which
// the library's calls take as their `package`.
struct Registered {
  std::string path;
  // The library's listing that the command keeps (listing.cc: the root prefix, and the records
  // that opens by offset take, worked out once for the command).
  mutable std::shared_ptr<VFS::PackageListing> records;
};

// Registers the package file `path` with the library, as Hfopen does, holding the lock that
// `access` asks for until it is closed (ShutdownVFS). While another process holds a conflicting
// lock it waits up to WaitSeconds(), saying once on standard error (unless -q) that it waits
// after a second. Returns the package; on failure prints why (missing, unreadable, too short,
// wrong version, in use by another process) and returns nullopt with `*status` the exit status:
// kProblem when another process kept the package, kUsage otherwise.
// `locked` (with Access::kHeld): the command's PackageHold holds the lock (PackageHold::locked)
// until the package is closed, so the package may keep what it read between adds.
std::optional<Registered> OpenPackage(const std::string& path, Access access, int* status,
                                      bool locked = false);

// Registers the package file `path` that the command made itself (a compacted copy) with the
// library's default lock; nullopt when it cannot be opened.
std::optional<Registered> RegisterCopy(const std::string& path);

// The file of a package that OpenPackage returned, opened again for reading it through
// format/inspect.h under the lock that OpenPackage took; null when it cannot be opened.
std::unique_ptr<VFS::platform::File> FileOf(const Registered& package);

// The lock on the package file `path` held by the command itself, for commands that read or
// replace the file past the library's packages (check, compact, create): taken at construction,
// waiting as OpenPackage does, and held until Release or destruction. A file that cannot be
// opened, or a file system that does not lock, gives a hold that holds nothing (the command goes
// on as it would without locks); only a lock that another process kept is a refusal.
class PackageHold {
 public:
  PackageHold(const std::string& path, Access access);
  ~PackageHold();
  PackageHold(const PackageHold&) = delete;
  PackageHold& operator=(const PackageHold&) = delete;

  // Another process kept a conflicting lock until the wait ran out ("in use by another process"
  // has been printed).
  bool refused() const { return refused_; }
  // The lock is held (not a file system without locks, not released).
  bool locked() const { return locked_; }
  void Release();

 private:
  VFS::PackageFileLock* held_ = nullptr;
  bool refused_ = false;
  bool locked_ = false;
};

// True when `args` asks for help; the command then prints its usage.
bool WantsHelp(const Args& args);

// The commands; `args` holds what follows the command's name.
int CmdCreate(const Args& args);
int CmdAdd(const Args& args);
int CmdRm(const Args& args);
int CmdLs(const Args& args);
int CmdCat(const Args& args);
int CmdExtract(const Args& args);
int CmdInfo(const Args& args);
int CmdCheck(const Args& args);
int CmdCompact(const Args& args);
int CmdHash(const Args& args);
int CmdDiff(const Args& args);
int CmdApply(const Args& args);

}  // namespace paktool

#endif  // VFS_TOOLS_PAKTOOL_TOOL_H_
