// repair_exports.cc - the exported repair of what interrupted writes leave in a package file.
#include <memory>
#include <string>

#include "package/repair.h"
#include "platform/env.h"
#include "platform/read_mostly_lock.h"
#include "vfs.h"
#include "vfs/last_error.h"
#include "vfs/manager.h"
#include "vfs/out_of_memory.h"
#include "vfs/rewrite_lock.h"

namespace VFS {

int RepairPackage(const char* path, RepairCounts* counts) try {
  RepairCounts found{};
  if (counts != nullptr) *counts = found;
  if (path == nullptr || *path == '\0') return RecordError(kBadName, "no package path");
  const std::string name(path);
  // Held to the end: no package of this process opens the file while it is rewritten.
  platform::ExclusiveHold registryHold(RegistryLock());
  std::unique_ptr<platform::File> held;
  if (const int refused = LockForRewrite(name, &held); refused != kOk) return refused;
  const RepairReport report = ::VFS::RepairPackage(name);
  found.cleared = static_cast<unsigned int>(report.cleared.size());
  found.remaining = static_cast<unsigned int>(report.remaining.size());
  if (counts != nullptr) *counts = found;
  const std::string first =
      report.remaining.empty() ? std::string() : ": " + DescribeViolation(report.remaining[0]);
  switch (report.result) {
    case RepairReport::kClean:
    case RepairReport::kRepaired:
      return RecordError(kOk);
    case RepairReport::kDamaged:
      return RecordError(kNotAPackage, name + first);
    case RepairReport::kFailed:
      break;
  }
  return RecordError(kNotWritable, name + first);
} catch (const std::bad_alloc&) {
  return OutOfMemory();
}

}  // namespace VFS
