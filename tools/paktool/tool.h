// tool.h - what the commands of paktool share: exit codes, messages and opening a package.
#ifndef VFS_TOOLS_PAKTOOL_TOOL_H_
#define VFS_TOOLS_PAKTOOL_TOOL_H_

#include <optional>
#include <string>
#include <vector>

namespace VFS {
class Package;
}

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

// Registers the package file `path` with the library, as Hfopen does, and returns it; on failure
// prints why (missing, unreadable, too short, wrong version) and returns null.
VFS::Package* OpenPackage(const std::string& path);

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

}  // namespace paktool

#endif  // VFS_TOOLS_PAKTOOL_TOOL_H_
