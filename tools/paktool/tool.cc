// tool.cc - messages, opening packages and holding their locks for the commands.
#include "tool.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "format/inspect.h"
#include "progress.h"
#include "vfs.h"

namespace paktool {

namespace {
// Gives the commands their shared messages, package opening and locking. Verbosity and the wait
// time are process-wide settings, and the wait time is copied into a Waiting when a lock is asked
// for, so it must be set before that. A package is locked either by OpenPackage as it mounts the
// file or by a PackageHold that the command owns; in both cases a lock kept by another process is
// told apart from other failures.
Verbosity g_verbosity = Verbosity::kNormal;
double g_waitSeconds = 30;

const char kInUse[] = "in use by another process";

// The wait of every lock the tool asks for: WaitSeconds(), saying once on standard error (unless
// -q) that it waits for the package `path` after a second.
class Waiting {
 public:
  explicit Waiting(const std::string& path) : path_(path) {
    wait_.seconds = g_waitSeconds;
    // The lambda captures nothing, and the object reaches it through `context`; Warn keeps the
    // message silent with -q.
    wait_.onWaiting = [](void* context) {
      Warn(static_cast<Waiting*>(context)->path_,
           "waiting for another process to close the package");
    };
    wait_.context = this;
  }
  // wait_.context points at this object, so a copy would carry a pointer to the original.
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;
  const VFS::LockWait* get() const { return &wait_; }

 private:
  std::string path_;
  VFS::LockWait wait_{};
};

}  // namespace

void SetVerbosity(Verbosity v) { g_verbosity = v; }
Verbosity CurrentVerbosity() { return g_verbosity; }

void Error(const std::string& what, const std::string& why) {
  BreakProgressLine();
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
  std::replace(local.begin(), local.end(), '\\', '/');
  return local;
}

std::string Absolute(const std::string& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(PackageFile(path), ec);
  // Normalising is purely textual: "a/../b" loses its "a/.." without a look at the disk, so
  // symbolic links are not resolved. If the absolute form fails, the path stays relative.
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
  // Saved before the file is closed, since closing may change errno before strerror reads it.
  int err = errno;
  opened.reset();
  if (readError) {
    *ioError = true;
    return std::string(std::strerror(err));
  }
  if (got < sizeof(header)) return std::string("not a package (shorter than the 240-byte header)");
  if (!VFS::IsKnownVersion(header))
    return "not a package (version " + std::to_string(header.version) + ", expected 1)";
  return std::nullopt;
}

// Negative values and NaN fail the comparison and become 0, which means no waiting.
void SetWaitSeconds(double seconds) { g_waitSeconds = seconds > 0 ? seconds : 0; }
double WaitSeconds() { return g_waitSeconds; }

std::optional<Registered> OpenPackage(const std::string& path, Access access, int* status,
                                      bool locked) {
  std::string abs = Absolute(path);
  // kHeld without `locked` mounts with kLockNone: a PackageHold may hold nothing, and the library
  // is told the caller has the lock only when that is so.
  const int lock = access == Access::kEdit   ? VFS::kLockExclusive
                   : access == Access::kRead ? VFS::kLockShared
                   : locked                  ? VFS::kLockHeldByCaller
                                             : VFS::kLockNone;
  int code = VFS::kOk;
  {
    // Lives in a scope of its own around the mount, because the library gets a pointer into it.
    Waiting wait(path);
    code = VFS::MountPackageLocked(abs.c_str(), 0, lock, wait.get());
  }
  if (code == VFS::kOk) {
    Registered registered;
    registered.path = abs;
    return registered;
  }
  // The header is looked at only now, once the lock has been asked for: an edit by another
  // process may be writing it until then.
  *status = kUsage;
  // Only selects the message's cause inside HeaderProblem; both outcomes leave the status at
  // kUsage here.
  bool ioError = false;
  if (code == VFS::kInUseElsewhere) {
    Error(path, kInUse);
    *status = kProblem;
  } else if (auto problem = HeaderProblem(abs, &ioError)) {
    Error(path, *problem);
  } else {
    Error(path, "cannot be opened as a package");
  }
  return std::nullopt;
}

std::optional<Registered> RegisterCopy(const std::string& path) {
  // Prints nothing on failure, unlike OpenPackage, and uses `path` as given, so the caller must
  // report the error.
  if (VFS::MountPackage(path.c_str(), 0) != VFS::kOk) return std::nullopt;
  Registered registered;
  registered.path = path;
  return registered;
}

std::unique_ptr<VFS::platform::File> FileOf(const Registered& package) {
  return VFS::platform::DefaultEnv()->Open(package.path, "rb");
}

PackageHold::PackageHold(const std::string& path, Access access) {
  Waiting wait(path);
  const int code = VFS::LockPackageFile(
      PackageFile(path).c_str(), access == Access::kRead ? VFS::kLockShared : VFS::kLockExclusive,
      wait.get(), &held_, &locked_);
  // Other failure codes leave refused_ false, so the command carries on without a lock; callers
  // must test refused() before touching the file.
  if (code == VFS::kInUseElsewhere) {
    Error(path, kInUse);
    refused_ = true;
  }
}

PackageHold::~PackageHold() { Release(); }

void PackageHold::Release() {
  VFS::UnlockPackageFile(held_);
  // Cleared so that the destructor, which calls Release again after an explicit one, does not hand
  // over the same lock twice.
  held_ = nullptr;
  locked_ = false;
}

bool WantsHelp(const Args& args) {
  for (const std::string& a : args) {
    // "--" ends the options, so in "-- -h" the "-h" is an operand and not a request for help.
    if (a == "--") return false;
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

}  // namespace paktool
