// tool.h - what the commands of paktool share: exit codes, error output and opening a package.
#ifndef VFS_TOOLS_PAKTOOL_TOOL_H_
#define VFS_TOOLS_PAKTOOL_TOOL_H_

#include <string>
#include <vector>

namespace VFS {
class Package;
}

namespace paktool {

enum ExitCode {
  kOk = 0,
  kProblem = 1,  // the package has problems, or the thing asked for is absent
  kUsage = 2,    // usage or I/O error
};

using Args = std::vector<std::string>;

// Prints "paktool: <what>: <why>" on standard error.
void Error(const std::string& what, const std::string& why);

// An absolute form of `path` (the tool may change directory while it works).
std::string Absolute(const std::string& path);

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

}  // namespace paktool

#endif  // VFS_TOOLS_PAKTOOL_TOOL_H_
