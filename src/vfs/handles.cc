// handles.cc - turning the package's record slots into pooled handles.
#include "vfs/handles.h"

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

}  // namespace

IFile* OpenHandleOnRecord(Package* package, uint32_t recordOffset) {
  // Tested before a handle is acquired, so offset 0 takes nothing from the pool.
  if (recordOffset == 0) return nullptr;
  CVFile* handle = GetManager()->AcquireFile();
  if (handle->Open(recordOffset, package)) return handle;
  // The handle was acquired before Open failed, so it has to be given up here.
  handle->Close();
  return nullptr;
}

IFile* OpenHandleOnPath(Package* package, const char* path) {
  return OpenHandleOnRecord(package, package->FindRecord(path));
}

IFile* FirstHandleInDir(Package* package, const char* dir, const char* ext) {
  Package::OpenedSlot slot;
  return package->FirstInDir(dir, ext, &slot) ? HandleOn(package, slot) : nullptr;
}

IFile* NextHandleInDir(CVFile* handle, const char* ext) {
  if (handle == nullptr) return nullptr;
  Package* package = handle->package();
  // The slot is copied, and the package read, before Close: afterwards the handle no longer has to
  // hold them, and HandleOn may get the same object back from the pool. The old handle is closed
  // even when no next file follows, so the caller must not use it again.
  const Package::OpenedSlot from = handle->slot();
  handle->Close();
  if (package == nullptr) return nullptr;
  Package::OpenedSlot next;
  return package->NextInDir(from, ext, &next) ? HandleOn(package, next) : nullptr;
}

}  // namespace VFS
