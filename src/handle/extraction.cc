// extraction.cc - GetStdFile: a plain FILE stream for an open stored file.
#include "handle/extraction.h"

#include "handle/cvfile.h"
#include "package/package.h"

namespace VFS {

void ReleaseExtractionBuffer() {}

FILE* CVFile::GetStdFile() { return SharedStream(); }

FILE* CVFile::ExtractToTemp() { return nullptr; }

}  // namespace VFS
