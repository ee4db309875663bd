// hash_exports.cc - the exported filling-in of content hashes for records stored without one.
#include <memory>
#include <string>

#include "format/content_check.h"
#include "platform/env.h"
#include "platform/read_mostly_lock.h"
#include "vfs.h"
#include "vfs/last_error.h"
#include "vfs/manager.h"
#include "vfs/out_of_memory.h"
#include "vfs/rewrite_lock.h"

namespace VFS {

int AddContentHashes(const char* path, HashCounts* counts) try {
  if (counts != nullptr) *counts = HashCounts{};
  if (path == nullptr || *path == '\0') return RecordError(kBadName, "no package path");
  const std::string name(path);
  // Held to the end: no package of this process opens the file while its records are rewritten.
  platform::ExclusiveHold registryHold(RegistryLock());
  std::unique_ptr<platform::File> held;
  if (const int refused = LockForRewrite(name, &held); refused != kOk) return refused;
  const HashFill fill = AddMissingHashes(platform::ToLocalPath(name));
  if (counts != nullptr) *counts = HashCounts{fill.added, fill.kept};
  if (!fill.opened) return RecordError(kNotWritable, name + ": cannot be opened for writing");
  if (!fill.written) {
    return RecordError(kNotWritable, name + ": some hashes could not be read or written");
  }
  return RecordError(kOk);
} catch (const std::bad_alloc&) {
  return OutOfMemory();
}

}  // namespace VFS
