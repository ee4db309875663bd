// tool.cc - messages and opening packages for the commands.
#include "tool.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "package/record_codec.h"
#include "package/records.h"
#include "platform/env.h"
#include "vfs/manager.h"

namespace paktool {

namespace {
// Holds the verbosity that the message functions share, and turns a user's path into an open
// package. OpenPackage makes the path absolute, has HeaderProblem read the header, and only then
// registers the file with the library. Errors ignore the verbosity, while warnings, summaries and
// per-file lines depend on it.
Verbosity g_verbosity = Verbosity::kNormal;
}

void SetVerbosity(Verbosity v) { g_verbosity = v; }
Verbosity CurrentVerbosity() { return g_verbosity; }

void Error(const std::string& what, const std::string& why) {
  std::fprintf(stderr, "paktool: %s: %s\n", what.c_str(), why.c_str());
}

void Warn(const std::string& what, const std::string& why) {
  if (g_verbosity != Verbosity::kQuiet) Error(what, why);
}

void Verbose(const std::string& line) {
  if (g_verbosity == Verbosity::kVerbose) std::fprintf(stderr, "%s\n", line.c_str());
}

void Summary(const std::string& line) {
  if (g_verbosity != Verbosity::kQuiet) std::fprintf(stderr, "%s\n", line.c_str());
}

std::string PackageFile(const std::string& path) {
  std::string local = path;
  // On POSIX a backslash is an ordinary character in a file name, so it has to be replaced before
  // the path is used.
  std::replace(local.begin(), local.end(), '\\', '/');
  return local;
}

std::string Absolute(const std::string& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(PackageFile(path), ec);
  // Normalizing works on the text alone: "/x/a/../b.pak" becomes "/x/b.pak" without looking at
  // links. If no absolute form can be made, the path is returned with only its separators changed.
  return ec ? PackageFile(path) : abs.lexically_normal().string();
}

std::optional<std::string> HeaderProblem(const std::string& file, bool* ioError) {
  *ioError = false;
  // Opened as the library opens packages: a FIFO or a device is refused rather than waited on.
  std::unique_ptr<VFS::platform::File> opened = VFS::platform::DefaultEnv()->Open(file, "rb");
  FILE* f = opened != nullptr ? opened->HostStream() : nullptr;
  if (f == nullptr) {
    *ioError = true;
    return std::string(std::strerror(errno));
  }
  VFS::PackageHeader header{};
  size_t got = std::fread(&header, 1, sizeof(header), f);
  bool readError = std::ferror(f) != 0;
  // Saved before the file is closed, because closing may change errno.
  int err = errno;
  opened.reset();
  if (readError) {
    *ioError = true;
    return std::string(std::strerror(err));
  }
  // A short file ends the read without an error, so it is reported as not being a package and
  // ioError stays false.
  if (got < sizeof(header)) return std::string("not a package (shorter than the 240-byte header)");
  if (!VFS::IsKnownVersion(header))
    return "not a package (version " + std::to_string(header.version) + ", expected 1)";
  return std::nullopt;
}

VFS::Package* OpenPackage(const std::string& path) {
  std::string abs = Absolute(path);
  bool ioError = false;
  if (auto problem = HeaderProblem(abs, &ioError)) {
    // Messages use the path as the user typed it, not the absolute form.
    Error(path, *problem);
    return nullptr;
  }
  VFS::VfsManager* manager = VFS::GetManager();
  if (!manager->RegisterPackage(abs.c_str())) {
    Error(path, "cannot be opened as a package");
    return nullptr;
  }
  // The lookup uses the same string as the registration above.
  return manager->FindPackage(abs.c_str());
}

bool WantsHelp(const Args& args) {
  for (const std::string& a : args) {
    // After "--" the words are operands, so a file named "--help" can still be given.
    if (a == "--") return false;
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

}  // namespace paktool
