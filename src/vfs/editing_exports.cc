// editing_exports.cc - the exported calls of a tool that edits one package: mounting it with a
// lock held for the whole session, holding the lock on the file itself, and the writes into one
// named package (store, a record's time, a directory, a delete).
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>

#include "edit/package_editor.h"
#include "format/record_io.h"
#include "format/records.h"
#include "package/open_lock.h"
#include "package/package.h"
#include "package/write_result.h"
#include "platform/env.h"
#include "platform/read_mostly_lock.h"
#include "vfs.h"
#include "vfs/last_error.h"
#include "vfs/manager.h"
#include "vfs/mount.h"
#include "vfs/open_failure.h"
#include "vfs/out_of_memory.h"

namespace VFS {

class PackageFileLock {
 public:
  std::unique_ptr<platform::File> file;
};

namespace {

// The wait of an open lock, as the public call describes it.
void ApplyWait(const LockWait* wait, OpenLockSetting* setting) {
  if (wait == nullptr) return;
  setting->waitSeconds = wait->seconds > 0 ? wait->seconds : 0;
  if (wait->onWaiting != nullptr) {
    void (*call)(void*) = wait->onWaiting;
    void* context = wait->context;
    setting->onWaiting = [call, context] { call(context); };
  }
}

// Puts the process-wide open lock back as it was when the scope began.
class OpenLockRestore {
 public:
  OpenLockRestore() : saved_(CurrentOpenLock()) {}
  ~OpenLockRestore() {
    SetOpenLock(saved_.mode, saved_.waitSeconds, saved_.onWaiting, saved_.heldByCaller);
  }
  OpenLockRestore(const OpenLockRestore&) = delete;
  OpenLockRestore& operator=(const OpenLockRestore&) = delete;

 private:
  OpenLockSetting saved_;
};

// Records `code` for `what`, with the system's error where the system refused something.
int Report(int code, const char* what, int error) {
  std::string detail = what != nullptr ? what : "";
  if ((code == kSourceUnreadable || code == kNotWritable) && error != 0)
    detail += ": " + SystemErrorText(error);
  return RecordError(code, detail);
}

// The registered package that `package` names, or null.
Package* Named(const char* package) {
  return package != nullptr ? GetManager()->FindPackage(package) : nullptr;
}

// A write into one package holds its access lock exclusive and its stream lock, as adds do.
struct WriteUse {
  explicit WriteUse(Package* package)
      : held(package->accessLock()), stream(package->streamLock()) {}
  platform::ExclusiveHold held;
  std::lock_guard<platform::KeeperLock> stream;
};

// The exclusive lock between processes for a write that the editor does not make itself. The
// package keeps what it holds: the conversion back restores that, so a copy of it is converted.
class OwnWriteLock {
 public:
  explicit OwnWriteLock(Package* package)
      : held_(package->lock()), lock_(package->reader(), &held_) {}
  int Take() { return lock_.Take(); }

 private:
  HeldLock held_;
  WriteLock lock_;
};

}  // namespace

int MountPackageLocked(const char* path, int priority, int lock, const LockWait* wait) try {
  OpenLockSetting setting;
  switch (lock) {
    case kLockShared:
      setting.mode = LockMode::kShared;
      break;
    case kLockExclusive:
      setting.mode = LockMode::kExclusive;
      break;
    case kLockHeldByCaller:
    case kLockNone:
      setting.mode = LockMode::kNone;
      setting.heldByCaller = lock == kLockHeldByCaller;
      break;
    default:
      return RecordError(kBadName, "not a lock mode: " + std::to_string(lock));
  }
  ApplyWait(wait, &setting);
  platform::ExclusiveHold registryHold(RegistryLock());
  // Every registry user holds the registry lock, so no other open sees this setting.
  OpenLockRestore restore;
  SetOpenLock(setting.mode, setting.waitSeconds, setting.onWaiting, setting.heldByCaller);
  return MountHeld(path, priority);
} catch (const std::bad_alloc&) {
  return OutOfMemory();
}

int LockPackageFile(const char* path, int lock, const LockWait* wait, PackageFileLock** held,
                    bool* locked) try {
  if (held != nullptr) *held = nullptr;
  if (locked != nullptr) *locked = false;
  if (path == nullptr || *path == '\0' || held == nullptr || locked == nullptr)
    return RecordError(kBadName, "no package path");
  if (lock != kLockShared && lock != kLockExclusive)
    return RecordError(kBadName, "not a lock mode for a file: " + std::to_string(lock));
  OpenLockSetting setting;
  setting.mode = lock == kLockShared ? LockMode::kShared : LockMode::kExclusive;
  ApplyWait(wait, &setting);
  auto hold = std::make_unique<PackageFileLock>();
  const std::string local = platform::ToLocalPath(path);
  switch (OpenLockedFile(platform::CurrentEnv(), local, setting, &hold->file)) {
    case OpenLockResult::kBusy:
      return RecordError(kInUseElsewhere,
                         std::string(path) + ": another process has the package open");
    case OpenLockResult::kOpenFailed: {
      const OpenFailure failure = DiagnoseOpenFailure(local, errno);
      return RecordError(failure.code, std::string(path) + ": " + failure.reason);
    }
    case OpenLockResult::kLocked:
      *locked = true;
      break;
    case OpenLockResult::kUnlocked:
      break;
  }
  *held = hold.release();
  return RecordError(kOk);
} catch (const std::bad_alloc&) {
  return OutOfMemory();
}

void UnlockPackageFile(PackageFileLock* held) { delete held; }

int StoreFileIn(const char* package, const char* path, const char* source, bool* replaced) try {
  if (replaced != nullptr) *replaced = false;
  platform::SharedHold registryHold(RegistryLock());
  Package* target = Named(package);
  if (target == nullptr) return Report(kNoPackage, package, 0);
  WriteUse use(target);
  if (replaced != nullptr) *replaced = target->FindRecord(path) != 0;
  errno = 0;
  const int code = PackageEditor(*target).StoreFile(path, source);
  const int error = errno;
  target->EndWrites();
  return Report(code, path, error);
} catch (const std::bad_alloc&) {
  return OutOfMemory();
}

int SetStoredFileTime(const char* package, const char* path, unsigned long long fileTime) try {
  platform::SharedHold registryHold(RegistryLock());
  Package* target = Named(package);
  if (target == nullptr) return Report(kNoPackage, package, 0);
  WriteUse use(target);
  const uint32_t at = target->FindRecord(path);
  if (at == 0) return Report(kNotStored, path, 0);
  FileRecord record{};
  errno = 0;
  if (!ReadRecord(target->file(), at, &record)) return Report(kNotWritable, path, errno);
  if (FileTimeOf(record) == fileTime) return RecordError(kOk);
  OwnWriteLock exclusive(target);
  if (const int code = exclusive.Take(); code != kWriteOk) return Report(code, path, 0);
  if (!target->ReopenForWriting()) return Report(kNotWritable, path, errno);
  record.fileTimeLow = static_cast<uint32_t>(fileTime);
  record.fileTimeHigh = static_cast<uint32_t>(fileTime >> 32);
  errno = 0;
  if (!WriteRecordAt(target->file(), at, record)) return Report(kNotWritable, path, errno);
  target->EndWrites();
  return RecordError(kOk);
} catch (const std::bad_alloc&) {
  return OutOfMemory();
}

int CreateStoredDirectory(const char* package, const char* dir) try {
  platform::SharedHold registryHold(RegistryLock());
  Package* target = Named(package);
  if (target == nullptr) return Report(kNoPackage, package, 0);
  if (dir == nullptr) return RecordError(kBadName, "no directory name");
  std::string name(dir);
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  if (!name.empty() && name.back() != '\\') name += '\\';
  WriteUse use(target);
  OwnWriteLock exclusive(target);
  if (const int code = exclusive.Take(); code != kWriteOk) return Report(code, dir, 0);
  errno = 0;
  const bool made = PackageEditor(*target).EnsureDirPath(name);
  const int error = errno;
  target->EndWrites();
  return Report(made ? kOk : kNotWritable, dir, made ? 0 : error);
} catch (const std::bad_alloc&) {
  return OutOfMemory();
}

int DeleteStoredFile(const char* package, const char* path) try {
  platform::SharedHold registryHold(RegistryLock());
  Package* target = Named(package);
  if (target == nullptr) return Report(kNoPackage, package, 0);
  if (path == nullptr || *path == '\0') return Report(kNotStored, "no path", 0);
  WriteUse use(target);
  errno = 0;
  const int code = PackageEditor(*target).RemoveFile(path);
  const int error = errno;
  target->EndWrites();
  return Report(code, path, error);
} catch (const std::bad_alloc&) {
  return OutOfMemory();
}

}  // namespace VFS
