// header_write.cc - writing the header copy back to the package file.
//
// The header copy is the working copy (rootPrefix lower-cased, reserved bytes as they were read);
// the add, the delete and each directory node created write it back whole at offset 0.
#include "package/package.h"
#include "package/record_io.h"
#include "platform/env.h"

namespace VFS {

bool Package::WriteHeader() { return WriteRecordAt(file_.get(), 0, header_); }

}  // namespace VFS
