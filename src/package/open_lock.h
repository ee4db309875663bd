// open_lock.h - the lock between processes that every open package holds, and the exclusive one
// of each add and delete.
//
// A process holds a shared lock on each package it has open, through the package's reader File
// (package.h), from right after the reader opens (before the header is read) until the package
// is destroyed. An add or a delete converts it to exclusive, without waiting, once every other
// refusal is decided and before anything is reopened or written, and converts back afterwards.
// So while another process has the package open, no process changes it; and a package that
// another process is changing (or an editing tool holds exclusively) does not open. A child made
// by fork shares its parent's reader, and with it the lock: the platform's File then never
// converts to exclusive in the child (kBusy, so kWriteInUseElsewhere), whatever the package holds.
//
// Where the file system does not lock (File::SetLock answers kUnsupported: an in-memory Env, a
// network file system without locks, a reader that could only be opened for reading) the package
// opens without a lock and its writes go ahead unlocked, as they did before packages were locked:
// their safety against other processes is then the host's to ensure. A lock refused for another
// reason (kFailed) does not keep a package from opening, but a write that cannot be sure of it
// is refused (kWriteNotWritable).
//
// An editing tool asks, for the whole process, that every package opened from then on take the
// exclusive lock for its whole life, waiting for it (SetOpenLock). That setting is internal: it
// is not part of the library's exported surface.
#ifndef VFS_PACKAGE_OPEN_LOCK_H_
#define VFS_PACKAGE_OPEN_LOCK_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/env.h"

namespace VFS {

using LockMode = platform::File::LockMode;

// How packages opened from now on lock.
struct OpenLockSetting {
  // kShared (the default): as described above. kExclusive: held for the package's whole life, so
  // that no other process opens it meanwhile. kNone: the caller itself holds the lock on every
  // package it opens (through a File of its own, OpenLockedFile): packages take none, and their
  // adds and deletes do not convert (a second holder in the process would conflict with the
  // caller's).
  LockMode mode = LockMode::kShared;
  // How long an open waits for a conflicting lock to go, in seconds; 0 does not wait.
  double waitSeconds = 0;
  // Called once per open that has waited a second (may be empty).
  std::function<void()> onWaiting;
  // With kNone: the caller's own File holds a lock for as long as the packages it opens stay
  // open (OpenLockedFile answered kLocked), so no other process writes them meanwhile and they
  // may keep what they read (read_cache.h).
  bool heldByCaller = false;
};

// Replaces the process-wide setting; packages already open keep the lock they took.
void SetOpenLock(LockMode mode, double waitSeconds, std::function<void()> onWaiting,
                 bool heldByCaller = false);
// A copy of the process-wide setting.
OpenLockSetting CurrentOpenLock();

enum class OpenLockResult {
  kLocked,      // `*file` holds setting.mode
  kUnlocked,    // `*file` is open but holds no lock: kNone was asked for, or the file system
                // does not lock, or refused for another reason than another holder
  kBusy,        // another holder kept its conflicting lock until the wait ran out; *file reset
  kOpenFailed,  // the file could not be opened (errno as the Env left it); *file reset
};

// Opens the local file `localPath` through `env` ("r+b" where it can, else "rb") into `*file`
// and takes `setting.mode` on it, polling every 50 ms while another holder keeps a conflicting
// lock, until setting.waitSeconds have passed (calling setting.onWaiting once after one second).
// After a wait, the path may name another file than the one locked (a compaction renames a new
// package over the old one): the file is then opened and locked again. `*waited` (when not
// null) tells whether it waited.
OpenLockResult OpenLockedFile(platform::Env* env, const std::string& localPath,
                              const OpenLockSetting& setting, std::unique_ptr<platform::File>* file,
                              bool* waited = nullptr);

// What a package's reader holds, kept by the package.
struct HeldLock {
  LockMode held = LockMode::kNone;
  // False when the package opened under kNone: its writes do not convert.
  bool writesConvert = true;
  // Opened under kNone with OpenLockSetting::heldByCaller: the caller's lock keeps other
  // processes out.
  bool heldByCaller = false;
  // The package's last open failed because another process holds it (OpenLockResult::kBusy).
  bool refused = false;
  // A batch holds writes back (held_writes.h): an add's exclusive lock is kept past its end, and
  // `beforeBatch` (when set) is what the batch's end converts back to.
  bool keepExclusive = false;
  std::optional<LockMode> beforeBatch;
};

// The exclusive lock of one add or delete: Take converts, the destructor converts back to what
// was held before. Nested scopes (the delete inside a replacing add) find it exclusive already
// and leave it to the outer one.
class WriteLock {
 public:
  WriteLock(platform::File* reader, HeldLock* lock) : reader_(reader), lock_(lock) {}
  ~WriteLock();
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

  // Returns kWriteOk to go on (locked, or on a file system that does not lock),
  // kWriteInUseElsewhere when another holder has the package, kWriteNotWritable when the system
  // refused the lock otherwise. Nothing is changed on a refusal.
  int Take();

 private:
  platform::File* reader_;
  HeldLock* lock_;
  bool converted_ = false;
  LockMode before_ = LockMode::kNone;
};

}  // namespace VFS

#endif  // VFS_PACKAGE_OPEN_LOCK_H_
