// output_exports.cc - the exported switches for what the library writes outside its packages.
#include "handle/output_dir.h"
#include "package/add_message.h"
#include "platform/env.h"
#include "vfs.h"
#include "vfs/last_error.h"
#include "vfs/out_of_memory.h"

namespace VFS {

void SetAddMessage(bool on) { SetAddMessageEnabled(on); }

int SetOutputDir(const char* dir) try {
  SetOutputDirectory(dir != nullptr ? platform::ToLocalPath(dir) : std::string());
  return RecordError(kOk);
} catch (const std::bad_alloc&) {
  return OutOfMemory();
}

}  // namespace VFS
