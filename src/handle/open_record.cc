// open_record.cc - a package hands out handles on its stored files.
#include "handle/cvfile.h"
#include "package/package.h"
#include "vfs/manager.h"

namespace VFS {

IFile* Package::OpenRecord(uint32_t recordOffset) {
  if (recordOffset == 0) return nullptr;
  CVFile* handle = GetManager()->AcquireFile();
  if (handle->Open(recordOffset, this)) return handle;
  handle->Close();
  return nullptr;
}

IFile* Package::OpenFile(const char* path) { return OpenRecord(FindRecord(path)); }

}  // namespace VFS
