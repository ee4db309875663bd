// cmd_ls.cc - paktool ls: lists a stored directory.
#include <cstdio>
#include <ctime>

#include "file_times.h"
#include "json.h"
#include "listing.h"
#include "options.h"
#include "stored_name.h"
#include "tool.h"
#include "vfs.h"

namespace paktool {

namespace {

const char kUsageText[] =
    "usage: paktool ls PAK [DIR] [-r] [-l] [--json] [--include GLOB]... [--exclude GLOB]...\n"
    "Lists the stored directory DIR (default: the root): its subdirectories (ending in '/'),\n"
    "then its files, most recently added first. -r lists every file below DIR instead; -l adds a\n"
    "header line, the size in bytes, the modification time (local time) and the record offset of\n"
    "each file, and the totals. --include and --exclude choose among the files. Names are shown\n"
    "with '/' separators, one a line: a control character in a name is shown as its C escape\n"
    "(\\n, \\t) or \\ooo, a byte that is no UTF-8 as \\ooo (octal). --json escapes such a byte\n"
    "as \\udc80-\\udcff (see paktool(1)).\n";

// Gives a zero time as "-" and a time that cannot be converted as "?", both padded to the 19
// characters of "2024-01-31 12:00:00", so that the record column of the long listing stays
// aligned.
std::string LocalTime(uint64_t fileTime) {
  if (fileTime == 0) return "-                  ";
  time_t t = TimespecOf(fileTime).tv_sec;
  struct tm tm;
  char buf[32];
  // localtime_r returns null when the year does not fit struct tm, and strftime returns 0 when the
  // text does not fit buf, whose content is then undefined; neither may reach the return below.
  if (localtime_r(&t, &tm) == nullptr ||
      std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm) == 0)
    return "?                  ";
  return buf;
}

// An empty result stands for both a zero time and one that cannot be converted; JsonFile turns it
// into null.
std::string UtcTime(uint64_t fileTime) {
  if (fileTime == 0) return "";
  time_t t = TimespecOf(fileTime).tv_sec;
  struct tm tm;
  char buf[32];
  if (gmtime_r(&t, &tm) == nullptr ||
      std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0)
    return "";
  return buf;
}

// The column widths (10, 19, 10) are those of the header and directory lines in CmdLs; change them
// together.
void Print(const StoredFile& f, bool longFormat) {
  if (longFormat) {
    std::printf("%10u  %s  %10u  %s\n", f.size, LocalTime(f.fileTime).c_str(), f.recordOffset,
                Printed(f.name).c_str());
  } else {
    std::printf("%s\n", Printed(f.name).c_str());
  }
}

// mtime is cut to whole seconds, so the raw filetime goes beside it and keeps the full value. A
// file with time 0 gives "mtime":null,"filetime":0.
std::string JsonFile(const StoredFile& f) {
  std::string time = UtcTime(f.fileTime);
  return "{\"name\":" + JsonString(Shown(f.name)) + ",\"size\":" + std::to_string(f.size) +
         ",\"mtime\":" + (time.empty() ? std::string("null") : JsonString(time)) +
         ",\"filetime\":" + std::to_string(f.fileTime) +
         ",\"record\":" + std::to_string(f.recordOffset) + "}";
}

}  // namespace

// Resolves DIR, collects directories and files, filters the files and only then prints, so the
// totals and both output forms come from the same two lists.
int CmdLs(const Args& args) {
  if (WantsHelp(args)) {
    std::fputs(kUsageText, stdout);
    return kOk;
  }
  ParsedArgs parsed;
  // --json is not listed here though it is asked for below: Parse takes it for every command, and
  // those without JSON output refuse it themselves.
  if (!Parse(args, {{"-r", false}, {"-l", false}, {"--include", true}, {"--exclude", true}},
             &parsed) ||
      parsed.operands.empty() || parsed.operands.size() > 2) {
    std::fputs(kUsageText, stderr);
    return kUsage;
  }
  const bool recursive = parsed.Has("-r"), longFormat = parsed.Has("-l"),
             json = parsed.Has("--json");
  const NameFilter filter(parsed.All("--include"), parsed.All("--exclude"));
  const std::vector<std::string>& operands = parsed.operands;
  std::string pak = Absolute(operands[0]);
  int status = kOk;
  std::optional<Registered> package = OpenPackage(operands[0], Access::kRead, &status);
  if (!package) return status;
  // Without DIR the empty name is resolved, which stands for the root.
  std::optional<std::string> dir =
      ResolveDirectory(*package, operands.size() == 2 ? operands[1] : "");
  if (!dir) {
    // From the successful open on, each return is preceded by ShutdownVFS.
    VFS::ShutdownVFS();
    return kProblem;
  }
  std::vector<std::string> dirs;
  // With -r the list stays empty, so JSON still has "directories":[] and the text form prints no
  // directory lines.
  if (!recursive) dirs = Subdirectories(*package, *dir, false);
  std::vector<StoredFile> files;
  for (StoredFile& f : recursive ? FilesBelow(*package, pak, *dir) : FilesIn(*package, pak, *dir)) {
    // The name is tested before the move takes it away. Directories are not filtered, so --include
    // leaves the subdirectory lines as they are.
    if (filter.Takes(f.name)) files.push_back(std::move(f));
  }
  const uint64_t bytes = TotalBytes(files);

  if (json) {
    std::string out = "{\"package\":" + JsonString(operands[0]) +
                      ",\"directory\":" + JsonString(Shown(*dir)) + ",\"directories\":[";
    // The comma goes before each element but the first, so an empty list gives [] and two names
    // give ["a","b"].
    for (size_t i = 0; i < dirs.size(); ++i) out += (i ? "," : "") + JsonString(Shown(dirs[i]));
    out += "],\"files\":[";
    for (size_t i = 0; i < files.size(); ++i) out += (i ? "," : "") + JsonFile(files[i]);
    out += "],\"total_files\":" + std::to_string(files.size()) +
           ",\"total_bytes\":" + std::to_string(bytes) + "}";
    std::printf("%s\n", out.c_str());
  } else {
    if (longFormat) std::printf("%10s  %-19s  %10s  %s\n", "size", "modified", "record", "name");
    for (const std::string& d : dirs) {
      if (longFormat) {
        // A directory has no size, time or record of its own here: "-" and blanks fill the
        // columns.
        std::printf("%10s  %-19s  %10s  %s\n", "-", "", "", Printed(d).c_str());
      } else {
        std::printf("%s\n", Printed(d).c_str());
      }
    }
    for (const StoredFile& f : files) Print(f, longFormat);
    if (longFormat) {
      // size_t and uint64_t are different types on different platforms; the casts make them match
      // %llu.
      std::printf("%llu file%s, %llu bytes\n", static_cast<unsigned long long>(files.size()),
                  files.size() == 1 ? "" : "s", static_cast<unsigned long long>(bytes));
    }
  }
  VFS::ShutdownVFS();
  return kOk;
}

}  // namespace paktool
