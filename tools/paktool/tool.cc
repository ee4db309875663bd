// tool.cc - messages, opening packages and holding their locks for the commands.
#include "tool.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "format/record_codec.h"
#include "format/records.h"
#include "package/open_lock.h"
#include "package/package.h"
#include "platform/env.h"
#include "progress.h"
#include "vfs.h"
#include "vfs/manager.h"
#include "vfs/open_failure.h"

namespace paktool {

namespace {
Verbosity g_verbosity = Verbosity::kNormal;
double g_waitSeconds = 30;

const char kInUse[] = "in use by another process";

// The library's lock setting for the packages opened while it lives; the default afterwards.
class OpenLockScope {
 public:
  OpenLockScope(const std::string& path, Access access, bool heldByCaller = false) {
    const VFS::LockMode mode = access == Access::kEdit   ? VFS::LockMode::kExclusive
                               : access == Access::kRead ? VFS::LockMode::kShared
                                                         : VFS::LockMode::kNone;
    VFS::SetOpenLock(mode, g_waitSeconds, WaitingMessage(path),
                     access == Access::kHeld && heldByCaller);
  }
  ~OpenLockScope() { VFS::SetOpenLock(VFS::LockMode::kShared, 0, nullptr); }
  OpenLockScope(const OpenLockScope&) = delete;
  OpenLockScope& operator=(const OpenLockScope&) = delete;

  static std::function<void()> WaitingMessage(const std::string& path) {
    return [path] { Warn(path, "waiting for another process to close the package"); };
  }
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

void SetWaitSeconds(double seconds) { g_waitSeconds = seconds > 0 ? seconds : 0; }
double WaitSeconds() { return g_waitSeconds; }

VFS::Package* OpenPackage(const std::string& path, Access access, int* status, bool locked) {
  std::string abs = Absolute(path);
  VFS::OpenFailure failure{VFS::kOk, std::string()};
  VFS::Package* package = nullptr;
  {
    OpenLockScope lock(path, access, locked);
    package = VFS::GetManager()->RegisterPackage(abs.c_str(), 0, &failure);
  }
  if (package != nullptr) return package;
  // The header is looked at only now, once the lock has been asked for: an edit by another
  // process may be writing it until then.
  *status = kUsage;
  bool ioError = false;
  if (failure.code == VFS::kInUseElsewhere) {
    Error(path, kInUse);
    *status = kProblem;
  } else if (auto problem = HeaderProblem(abs, &ioError)) {
    Error(path, *problem);
  } else {
    Error(path, "cannot be opened as a package");
  }
  return nullptr;
}

VFS::Package* RegisterCopy(const std::string& path) {
  VFS::VfsManager* manager = VFS::GetManager();
  if (!manager->RegisterPackage(path.c_str())) return nullptr;
  return manager->FindPackage(path.c_str());
}

VFS::platform::File* FileOf(VFS::Package* package) { return package->file(); }

PackageHold::PackageHold(const std::string& path, Access access) {
  VFS::OpenLockSetting setting;
  setting.mode = access == Access::kRead ? VFS::LockMode::kShared : VFS::LockMode::kExclusive;
  setting.waitSeconds = g_waitSeconds;
  setting.onWaiting = OpenLockScope::WaitingMessage(path);
  const VFS::OpenLockResult result =
      VFS::OpenLockedFile(VFS::platform::DefaultEnv(), PackageFile(path), setting, &file_);
  if (result == VFS::OpenLockResult::kBusy) {
    Error(path, kInUse);
    refused_ = true;
  }
  locked_ = result == VFS::OpenLockResult::kLocked;
}

PackageHold::~PackageHold() = default;

void PackageHold::Release() {
  file_.reset();
  locked_ = false;
}

bool WantsHelp(const Args& args) {
  for (const std::string& a : args) {
    if (a == "--") return false;
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

}  // namespace paktool
