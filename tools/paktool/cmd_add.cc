// cmd_add.cc - paktool add: stores local files through the library's AddFile.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "package/package.h"
#include "package/path_normalize.h"
#include "platform/file_time.h"
#include "platform/stream.h"
#include "progress.h"
#include "tool.h"
#include "vfs.h"

namespace paktool {

namespace {

namespace fs = std::filesystem;

const char kUsageText[] =
    "usage: paktool add PAK PATH [SOURCE]\n"
    "       paktool add PAK -r LOCALDIR [--as DIR]\n"
    "Stores files in PAK, replacing stored copies. PATH is the stored name (directories separated "
    "by\n"
    "'/' or '\\'); its contents come from SOURCE, or from the local file PATH. With -r every file\n"
    "below LOCALDIR is stored under its path relative to LOCALDIR, inside DIR when --as is given.\n"
    "The package's root prefix is put in front of names that lack it.\n";

std::string Describe(int code) {
  switch (code) {
    case 1:
      return "no package to store into";
    case 2:
      return "the name does not contain the package's root prefix";
    case -1:
      return "the source cannot be opened";
    case 5:
      return "the name has no directory, is longer than 127 characters, or its directory "
             "cannot be created";
    case 6:
      return "the package could not be written";
    case 7:
      return "the file or the package would be too large (4 GiB)";
    default:
      return "failed with code " + std::to_string(code);
  }
}

// The library prints a line on standard output after every add; the tool keeps its own output
// readable by silencing it for the duration of the call.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDOUT_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, STDOUT_FILENO);
      close(saved_);
    }
  }

 private:
  int saved_;
};

// The stored name for `name`: the root prefix put in front when the name lacks it.
std::string WithPrefix(const VFS::Package& package, const std::string& name) {
  const std::string& prefix = package.rootPrefix();
  if (prefix.empty()) return name;
  std::string normalized =
      VFS::NormalizePath(name.c_str(), nullptr, VFS::PrefixMode::kWholeIfAbsent).value_or("");
  return normalized.find(prefix) == std::string::npos ? prefix + normalized : name;
}

// The library records the last-write time of the local file named like the stored path; when the
// contents come from elsewhere, the record gets the source's time instead.
void RecordSourceTime(VFS::Package& package, const std::string& stored, const std::string& source) {
  uint32_t at = package.FindRecord(stored.c_str());
  uint64_t time = VFS::platform::LastWriteFileTime(source);
  if (at == 0 || time == 0) return;
  VFS::FileRecord record{};
  if (!VFS::platform::ReadRecordAt(package.stream(), at, &record)) return;
  if (VFS::FileTimeOf(record) == time) return;
  record.fileTimeLow = static_cast<uint32_t>(time);
  record.fileTimeHigh = static_cast<uint32_t>(time >> 32);
  VFS::platform::WriteRecordAt(package.stream(), at, record);
}

int AddOne(VFS::Package& package, const std::string& pak, const std::string& name,
           const std::string& source) {
  std::string stored = WithPrefix(package, name);
  int rc;
  {
    QuietStdout quiet;
    rc = VFS::AddFile(stored.c_str(), source.c_str(), pak.c_str());
  }
  if (rc != 0) {
    Error(name, Describe(rc));
    return rc;
  }
  if (fs::path(stored).lexically_normal() != fs::path(source).lexically_normal()) {
    RecordSourceTime(package, stored, source);
  }
  return 0;
}

}  // namespace

int CmdAdd(const Args& args) {
  if (WantsHelp(args)) {
    std::fputs(kUsageText, stdout);
    return kOk;
  }
  std::vector<std::string> positional;
  std::string localDir, as;
  bool recursive = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-r" && i + 1 < args.size()) {
      recursive = true;
      localDir = args[++i];
    } else if (args[i] == "--as" && i + 1 < args.size()) {
      as = args[++i];
    } else {
      positional.push_back(args[i]);
    }
  }
  bool ok = recursive ? positional.size() == 1 : (positional.size() == 2 || positional.size() == 3);
  if (!ok || (!recursive && !as.empty())) {
    std::fputs(kUsageText, stderr);
    return kUsage;
  }
  std::string pak = Absolute(positional[0]);
  VFS::Package* package = OpenPackage(positional[0]);
  if (package == nullptr) return kUsage;

  if (!recursive) {
    std::string source = positional.size() == 3 ? positional[2] : positional[1];
    int rc = AddOne(*package, pak, positional[1], source);
    VFS::ShutdownVFS();
    return rc == 0 ? kOk : kUsage;
  }

  std::error_code ec;
  if (!fs::is_directory(localDir, ec)) {
    Error(localDir, "not a directory");
    VFS::ShutdownVFS();
    return kUsage;
  }
  struct Item {
    std::string rel;
    uint64_t size;
  };
  std::vector<Item> items;
  uint64_t totalBytes = 0;
  for (fs::recursive_directory_iterator it(localDir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    Item item{fs::relative(it->path(), localDir, ec).generic_string(), it->file_size(ec)};
    totalBytes += item.size;
    items.push_back(item);
  }
  if (ec) {
    Error(localDir, ec.message());
    VFS::ShutdownVFS();
    return kUsage;
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.rel < b.rel; });

  // Work from inside LOCALDIR so that each stored path is also the local file it came from.
  fs::path oldCwd = fs::current_path(ec);
  fs::current_path(localDir, ec);
  if (ec) {
    Error(localDir, ec.message());
    VFS::ShutdownVFS();
    return kUsage;
  }
  std::string base = as;
  if (!base.empty() && base.back() != '/' && base.back() != '\\') base += '/';
  Progress progress(items.size(), totalBytes);
  uint64_t failed = 0;
  for (const Item& item : items) {
    if (AddOne(*package, pak, base + item.rel, item.rel) != 0) ++failed;
    progress.Step(item.size);
  }
  progress.Finish(failed);
  fs::current_path(oldCwd, ec);
  VFS::ShutdownVFS();
  return failed == 0 ? kOk : kUsage;
}

}  // namespace paktool
