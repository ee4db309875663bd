// cmd_ls.cc - paktool ls: lists a stored directory.
#include <cstdio>
#include <ctime>

#include "listing.h"
#include "platform/file_time.h"
#include "tool.h"
#include "vfs.h"

namespace paktool {

namespace {

const char kUsageText[] =
    "usage: paktool ls PAK [DIR] [-r] [-l]\n"
    "Lists the stored directory DIR (default: the root): its subdirectories (ending in '\\'), "
    "then\n"
    "its files, most recently added first. -r lists every directory below DIR too; -l adds the\n"
    "size in bytes, the modification time (local time) and the record offset.\n";

std::string LocalTime(uint64_t fileTime) {
  if (fileTime == 0) return "-                  ";
  int64_t seconds;
  int32_t nanos;
  VFS::platform::FileTimeToUnix(fileTime, &seconds, &nanos);
  time_t t = static_cast<time_t>(seconds);
  struct tm tm;
  char buf[32];
  if (localtime_r(&t, &tm) == nullptr ||
      std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm) == 0)
    return "?                  ";
  return buf;
}

void Print(const StoredFile& f, bool longFormat) {
  if (longFormat) {
    std::printf("%10u  %s  %10u  %s\n", f.size, LocalTime(f.fileTime).c_str(), f.recordOffset,
                f.name.c_str());
  } else {
    std::printf("%s\n", f.name.c_str());
  }
}

}  // namespace

int CmdLs(const Args& args) {
  if (WantsHelp(args)) {
    std::fputs(kUsageText, stdout);
    return kOk;
  }
  std::vector<std::string> positional;
  bool recursive = false, longFormat = false;
  for (const std::string& a : args) {
    if (a == "-r") {
      recursive = true;
    } else if (a == "-l") {
      longFormat = true;
    } else if (a == "-rl" || a == "-lr") {
      recursive = longFormat = true;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.empty() || positional.size() > 2) {
    std::fputs(kUsageText, stderr);
    return kUsage;
  }
  std::string pak = Absolute(positional[0]);
  VFS::Package* package = OpenPackage(positional[0]);
  if (package == nullptr) return kUsage;
  std::optional<std::string> dir =
      ResolveDirectory(*package, positional.size() == 2 ? positional[1] : "");
  if (!dir) {
    VFS::ShutdownVFS();
    return kProblem;
  }
  if (recursive) {
    for (const std::string& d : DirectoryAndBelow(*package, *dir)) {
      for (const StoredFile& f : FilesIn(*package, pak, d)) Print(f, longFormat);
    }
  } else {
    for (const std::string& d : Subdirectories(*package, *dir, false))
      std::printf("%s\n", d.c_str());
    for (const StoredFile& f : FilesIn(*package, pak, *dir)) Print(f, longFormat);
  }
  VFS::ShutdownVFS();
  return kOk;
}

}  // namespace paktool
