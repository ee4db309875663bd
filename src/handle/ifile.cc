// ifile.cc - the out-of-line definition that the interface's pure virtual destructor needs.
#include "vfs.h"

namespace VFS {

IFile::~IFile() {}

}  // namespace VFS
