// handles.cc - turning the package's record slots into pooled handles.
//
// An open looks the record up and opens it with the package's access lock held shared, so that no
// add or delete of that package runs between the lookup, the read of the record and the handle's
// hold on its slot. A directory walk holds it exclusive (it may load the directory tree) and the
// stream lock (it reads the records through the package's stream).
#include "vfs/handles.h"

#include <mutex>

#include "package/dir_walk.h"
#include "platform/read_mostly_lock.h"
#include "vfs/manager.h"

namespace VFS {

namespace {

// A handle from the pool on `slot`.
IFile* HandleOn(Package* package, const Package::OpenedSlot& slot) {
  // The slot was already opened by the package, so Adopt takes it over with no record to look up
  // and no failure to handle.
  CVFile* handle = GetManager()->AcquireFile();
  handle->Adopt(slot, package);
  return handle;
}

// OpenHandleOnRecord, with the package's access lock held by the caller; `byName` as for
// CVFile::Open.
IFile* OpenRecord(Package* package, uint32_t recordOffset, bool byName = false) {
  if (recordOffset == 0) return nullptr;
  CVFile* handle = GetManager()->AcquireFile();
  if (handle->Open(recordOffset, package, byName)) return handle;
  handle->Close();
  return nullptr;
}

using StreamGuard = std::lock_guard<platform::KeeperLock>;

}  // namespace

IFile* OpenHandleOnRecord(Package* package, uint32_t recordOffset) {
  if (recordOffset == 0 || package == nullptr) return OpenRecord(package, recordOffset);
  platform::SharedHold held(package->accessLock());
  return OpenRecord(package, recordOffset);
}

IFile* OpenHandleOnPath(Package* package, const char* path) {
  platform::SharedHold held(package->accessLock());
  return OpenRecord(package, package->FindRecord(path), true);
}

IFile* FirstHandleInDir(Package* package, const char* dir, const char* ext) {
  Package::OpenedSlot slot;
  platform::ExclusiveHold held(package->accessLock());
  StreamGuard stream(package->streamLock());
  return DirWalk(*package).First(dir, ext, &slot) ? HandleOn(package, slot) : nullptr;
}

IFile* NextHandleInDir(CVFile* handle, const char* ext) {
  if (handle == nullptr) return nullptr;
  Package* package = handle->package();
  const Package::OpenedSlot from = handle->slot();
  if (package == nullptr) {
    handle->Close();
    return nullptr;
  }
  // The handle closes inside the walk's hold: no add of this package comes between its close and
  // the read of the next record.
  platform::ExclusiveHold held(package->accessLock());
  StreamGuard stream(package->streamLock());
  handle->Close();
  Package::OpenedSlot next;
  return DirWalk(*package).Next(from, ext, &next) ? HandleOn(package, next) : nullptr;
}

}  // namespace VFS
