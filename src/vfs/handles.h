// handles.h - handles from the manager's pool on the stored files of a package: by record, by
// path, and along a directory's file list.
//
// The package answers with record offsets and opened record slots; these calls make handles of
// them.
#ifndef VFS_VFS_HANDLES_H_
#define VFS_VFS_HANDLES_H_

#include <cstdint>

#include "handle/cvfile.h"
#include "package/package.h"
#include "vfs.h"

namespace VFS {

// A handle opened on the record at `recordOffset` of `package`; null for offset 0 or when the
// package has no file.
IFile* OpenHandleOnRecord(Package* package, uint32_t recordOffset);
// OpenHandleOnRecord(package, package->FindRecord(path)); a record there that does not carry the
// name of `path` opens as an empty file (CVFile::Open).
IFile* OpenHandleOnPath(Package* package, const char* path);
// A handle on the first file of `dir` in `package` whose extension is `ext` (null: every file),
// or null (DirWalk::First).
IFile* FirstHandleInDir(Package* package, const char* dir, const char* ext);
// Closes `handle` and returns a handle on the next matching file of the same list, or null
// (DirWalk::Next).
IFile* NextHandleInDir(CVFile* handle, const char* ext);

}  // namespace VFS

#endif  // VFS_VFS_HANDLES_H_
