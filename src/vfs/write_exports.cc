// write_exports.cc - the exported calls that store and delete files: each picks the package and
// hands the work to it.
#include "package/package.h"
#include "package/write_result.h"
#include "vfs.h"
#include "vfs/manager.h"

namespace VFS {

// The package layer returns its own codes (package/write_result.h) straight through AddFile and
// DelFile: they must be the public ones.
static_assert(kWriteOk == kOk && kWriteNoPackage == kNoPackage &&
              kWriteNoRootPrefix == kNoRootPrefix && kWriteNotStored == kNotStored &&
              kWriteSourceUnreadable == kSourceUnreadable && kWriteNoDirectory == kNoDirectory &&
              kWriteNotWritable == kNotWritable && kWriteTooLarge == kTooLarge,
              "the package layer's result codes are the public Result codes");

int AddFile(const char* path, const char* source, const char* package) {
  VfsManager* manager = GetManager();
  // A path that a package already holds is replaced there, whatever `package` names.
  if (Package* owner = manager->FindOwningPackage(path)) return owner->StoreFile(path, source);
  if (manager->packages().empty()) return kNoPackage;
  Package* target = nullptr;
  if (package != nullptr) {
    target = manager->FindPackage(package);
    if (target == nullptr) return kNoPackage;
  } else {
    target = manager->packages().begin()->second.get();
  }
  return target->StoreFile(path, source);
}

int DelFile(const char* path, const char* /*package: the first package that holds path loses it*/) {
  Package* owner = GetManager()->FindOwningPackage(path);
  if (owner == nullptr) return kNoPackage;
  return owner->RemoveFile(path);
}

}  // namespace VFS
