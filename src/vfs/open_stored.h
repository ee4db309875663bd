// open_stored.h - Hfopen's choice of a stored file, for an export that goes on with the handle
// before the registry is let go.
//
// Once the registry lock is let go, a ShutdownVFS on another thread may destroy the handle and its
// package. An export that opens a handle only to make something of it (OpenStdStream) does all of
// that, and closes the handle, inside the hold.
#ifndef VFS_VFS_OPEN_STORED_H_
#define VFS_VFS_OPEN_STORED_H_

#include "handle/cvfile.h"
#include "vfs.h"

namespace VFS {

// What to do with the opened handle (a CVFile on a stored file, or a LooseFile of a mounted
// directory) while the registry is held: `call(handle, context)`; none when `call` is null.
struct HandleUse {
  void (*call)(IFile* handle, void* context) = nullptr;
  void* context = nullptr;
};

// Hfopen(path, _, package), recording its failure or success; with `use.call`, calls it on the
// open handle before the registry lock is let go, and `use.call` closes the handle. Returns the
// handle (closed by then when `use.call` ran), or null.
IFile* OpenStored(const char* path, const char* package, const HandleUse& use);

}  // namespace VFS

#endif  // VFS_VFS_OPEN_STORED_H_
