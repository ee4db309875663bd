// ifile.cc - the out-of-line members of the exported interface: its constructors and assignment
// (exported, so that hosts compiled against vfs.h link to them) and the definition that the pure
// virtual destructor needs.
#include "vfs.h"

namespace VFS {

IFile::IFile() {}

IFile::IFile(const IFile&) {}

IFile& IFile::operator=(const IFile&) { return *this; }

IFile::~IFile() {}

}  // namespace VFS
