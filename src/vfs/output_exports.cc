// output_exports.cc - the exported switches for what the library writes outside its packages.
#include "handle/output_dir.h"
#include "platform/standard_output.h"
#include "platform/stream.h"
#include "vfs.h"
#include "vfs/last_error.h"

namespace VFS {

void SetAddMessage(bool on) { platform::SetStandardOutputEnabled(on); }

int SetOutputDir(const char* dir) {
  SetOutputDirectory(dir != nullptr ? platform::ToLocalPath(dir) : std::string());
  return RecordError(kOk);
}

}  // namespace VFS
