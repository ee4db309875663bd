// write_exports.cc - the exported calls that store and delete files: each picks the package and
// hands the work to it.
#include <cerrno>
#include <mutex>
#include <string>

#include "edit/package_editor.h"
#include "package/package.h"
#include "package/write_result.h"
#include "platform/read_mostly_lock.h"
#include "vfs.h"
#include "vfs/last_error.h"
#include "vfs/manager.h"
#include "vfs/out_of_memory.h"

namespace VFS {

// The package layer returns its own codes (package/write_result.h) straight through AddFile and
// DelFile: they must be the public ones.
static_assert(kWriteOk == kOk && kWriteNoPackage == kNoPackage &&
              kWriteNoRootPrefix == kNoRootPrefix && kWriteNotStored == kNotStored &&
              kWriteSourceUnreadable == kSourceUnreadable && kWriteNoDirectory == kNoDirectory &&
              kWriteNotWritable == kNotWritable && kWriteTooLarge == kTooLarge &&
              kWriteInUseElsewhere == kInUseElsewhere,
              "the package layer's result codes are the public Result codes");

namespace {

// Records `code` for `path`, with the system's error where the system refused something.
int Finish(int code, const char* path, int error) {
  std::string detail = path != nullptr ? path : "";
  if ((code == kSourceUnreadable || code == kNotWritable) && error != 0) {
    detail += ": " + SystemErrorText(error);
  }
  return RecordError(code, detail);
}

// Adds and deletes hold the package's access lock exclusive and its stream lock.
struct ExclusiveUse {
  explicit ExclusiveUse(Package* package) : held(package->accessLock()), stream(package->streamLock()) {}
  platform::ExclusiveHold held;
  std::lock_guard<platform::KeeperLock> stream;
};

int StoreInto(Package* package, const char* path, const char* source) {
  ExclusiveUse use(package);
  errno = 0;
  const int code = PackageEditor(*package).StoreFile(path, source);
  const int error = errno;
  package->EndWrites();
  return Finish(code, path, error);
}

}  // namespace

int AddFile(const char* path, const char* source, const char* package) try {
  platform::SharedHold registryHold(RegistryLock());
  VfsManager* manager = GetManager();
  Package* named = package != nullptr ? manager->FindPackage(package) : nullptr;
  // A path that a package already holds is replaced in the first package of the search order
  // that holds it, the copy that Hfopen finds; only a named package of a higher priority takes
  // the new copy instead, which then comes first.
  if (Package* owner = manager->FindOwningPackage(path)) {
    if (named == nullptr || manager->PriorityOf(named) <= manager->PriorityOf(owner)) {
      return StoreInto(owner, path, source);
    }
    return StoreInto(named, path, source);
  }
  if (manager->packages().empty()) return Finish(kNoPackage, "no package is registered", 0);
  Package* target = nullptr;
  if (package != nullptr) {
    target = named;
    if (target == nullptr) return Finish(kNoPackage, package, 0);
  } else {
    target = manager->packages().begin()->second.get();
  }
  return StoreInto(target, path, source);
} catch (const std::bad_alloc&) {
  return OutOfMemory();
}

int DelFile(const char* path,
            const char* /*package: the first package that holds path loses it*/) try {
  platform::SharedHold registryHold(RegistryLock());
  Package* owner = GetManager()->FindOwningPackage(path);
  if (owner == nullptr) return Finish(kNoPackage, path, 0);
  ExclusiveUse use(owner);
  errno = 0;
  const int code = PackageEditor(*owner).RemoveFile(path);
  const int error = errno;
  owner->EndWrites();
  return Finish(code, path, error);
} catch (const std::bad_alloc&) {
  return OutOfMemory();
}

}  // namespace VFS
