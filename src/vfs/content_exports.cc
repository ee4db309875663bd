// content_exports.cc - the exported switch of the content check of reads.
#include "handle/cvfile.h"
#include "handle/verify_reads.h"
#include "vfs.h"

namespace VFS {

void SetVerifyReads(bool on) { SetVerifyReadsOn(on); }

bool GetVerifyReads() { return VerifyReadsOn(); }

bool ContentMismatch(IFile* file) {
  const CVFile* handle = dynamic_cast<const CVFile*>(file);
  return handle != nullptr && handle->contentMismatch();
}

}  // namespace VFS
