// windows_lock.cc - WindowsFile::SetLock: LockFileEx on two bytes far past the data.
//
// Windows locks are mandatory for I/O on the locked range, so they sit where no package data can
// lie: the gate byte W at 2^62 and the shared byte S at 2^62 + 1. A shared lock is S shared; an
// exclusive lock is W and S, both exclusive. Locks belong to the handle: two handles of one file
// in one process conflict like two processes. Windows cannot convert a lock in place, so each
// conversion takes the gate W first: whoever holds W exclusively is the only one who may come to
// hold S exclusively, and no other process can slip an exclusive lock into the gap between
// giving up one lock of S and taking the other. Every step asks without waiting
// (LOCKFILE_FAIL_IMMEDIATELY).
#include <windows.h>

#include "platform/windows/windows_file.h"

namespace VFS::platform {

namespace {

constexpr uint64_t kGateByte = uint64_t{1} << 62;
constexpr uint64_t kSharedByte = kGateByte + 1;

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}

bool LockByte(HANDLE file, uint64_t offset, bool exclusive) {
  OVERLAPPED where = At(offset);
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  return LockFileEx(file, flags, 0, 1, 0, &where) != 0;
}

void UnlockByte(HANDLE file, uint64_t offset) {
  OVERLAPPED where = At(offset);
  UnlockFileEx(file, 0, 1, 0, &where);
}

// What the last LockFileEx that failed means.
File::LockResult Refusal() {
  switch (GetLastError()) {
    case ERROR_LOCK_VIOLATION:
    case ERROR_SHARING_VIOLATION:
    case ERROR_IO_PENDING:
      return File::LockResult::kBusy;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return File::LockResult::kUnsupported;
    default:
      return File::LockResult::kFailed;
  }
}

}  // namespace

File::LockResult WindowsFile::SetLock(LockMode mode) {
  if (mode == held_) return LockResult::kDone;
  if (mode == LockMode::kExclusive && !writable_) return LockResult::kUnsupported;
  HANDLE file = static_cast<HANDLE>(handle_);
  if (mode == LockMode::kNone) {
    UnlockByte(file, kSharedByte);
    if (held_ == LockMode::kExclusive) UnlockByte(file, kGateByte);
  } else if (mode == LockMode::kShared && held_ == LockMode::kNone) {
    if (!LockByte(file, kSharedByte, false)) return Refusal();
  } else if (mode == LockMode::kShared) {
    // From exclusive, W still held: nobody can take S exclusively in between.
    UnlockByte(file, kSharedByte);
    const bool shared = LockByte(file, kSharedByte, false);
    const LockResult why = shared ? LockResult::kDone : Refusal();
    UnlockByte(file, kGateByte);
    if (!shared) {
      held_ = LockMode::kNone;
      return why;
    }
  } else {
    if (!LockByte(file, kGateByte, true)) return Refusal();
    if (held_ == LockMode::kShared) UnlockByte(file, kSharedByte);
    if (!LockByte(file, kSharedByte, true)) {
      const LockResult why = Refusal();
      // Another holder of S is a shared one, which never keeps S from being shared again.
      if (held_ == LockMode::kShared && !LockByte(file, kSharedByte, false)) {
        held_ = LockMode::kNone;
      }
      UnlockByte(file, kGateByte);
      return why;
    }
  }
  held_ = mode;
  return LockResult::kDone;
}

}  // namespace VFS::platform
