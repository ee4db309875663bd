// view_exports.cc - the read mode and the borrowed views: a stored file's bytes handed out in
// place, out of a mapping of its package, with its slot held until the view is closed.
//
// The package is chosen as Hfopen chooses it; the lookup, the read of the record (out of the
// mapping) and the hold on its slot happen with the package's access lock held shared, so no add
// or delete comes between them. The view keeps its mapping and its hold itself, and both outlive
// the package, so a view stays valid past UnmountPackage and ShutdownVFS until it is closed.
#include <memory>
#include <new>
#include <string>

#include "package/held_slots.h"
#include "package/package.h"
#include "package/read_mode.h"
#include "platform/read_mostly_lock.h"
#include "vfs.h"
#include "vfs/last_error.h"
#include "vfs/manager.h"
#include "vfs/open_failure.h"
#include "vfs/out_of_memory.h"
#include "vfs/overlay.h"

namespace VFS {

namespace {

struct HeldView final : View {
  SlotHold hold;
  std::shared_ptr<const platform::Mapping> mapping;
};

// What an operation on the chosen package leaves: a result code and, on success, the view.
struct ViewAttempt {
  int code = kOk;
  std::string detail;
  HeldView* view = nullptr;
};

// The view of `path` in `package`, or kNotStored; kIoError when the package cannot be mapped.
ViewAttempt ViewIn(Package* package, const char* path) {
  ViewAttempt attempt;
  platform::SharedHold held(package->accessLock());
  const uint32_t record = package->FindRecord(path);
  if (record == 0) {
    attempt.code = kNotStored;
    attempt.detail = path;
    return attempt;
  }
  std::unique_ptr<HeldView> view(new (std::nothrow) HeldView);
  if (view == nullptr) {
    attempt.code = kOutOfMemory;
    return attempt;
  }
  MappedSlot slot;
  if (!package->MapSlot(record, true, &slot, &view->hold)) {
    attempt.code = kIoError;
    attempt.detail = std::string(path) + ": the package cannot be mapped";
    return attempt;
  }
  view->data = slot.data;
  view->size = slot.size;
  view->mapping = std::move(slot.mapping);
  attempt.view = view.release();
  return attempt;
}

// Runs `use(package)` on the package that `package` names, registering it as Hfopen does when it
// is not yet; a refusal of the registration is returned as the attempt.
template <typename Use>
ViewAttempt InNamedPackage(const char* package, Use use) {
  {
    platform::SharedHold registryHold(RegistryLock());
    if (Package* target = GetManager()->FindPackage(package)) return use(target);
  }
  platform::ExclusiveHold registryHold(RegistryLock());
  OpenFailure failure{kOk, std::string()};
  Package* target = GetManager()->RegisterPackage(package, 0, &failure);
  if (target == nullptr) return ViewAttempt{failure.code, package + (": " + failure.reason)};
  return use(target);
}

ViewAttempt ChooseView(const char* path, const char* package) {
  if (path == nullptr || *path == '\0') return ViewAttempt{kBadName, "no path"};
  if (package != nullptr) {
    return InNamedPackage(package, [path](Package* target) { return ViewIn(target, path); });
  }
  platform::SharedHold registryHold(RegistryLock());
  VfsManager* manager = GetManager();
  if (manager->Empty()) return ViewAttempt{kNoPackage, "no package is registered"};
  // In search order, as Hfopen chooses: a loose file of a mounted directory that comes first is
  // no package's bytes, and views map only packages.
  ViewAttempt chosen{kNotStored, path};
  manager->VisitSources([&](const Source& source) {
    if (source.overlay != nullptr) {
      if (!source.overlay->Holds(path)) return false;
      chosen = ViewAttempt{kIoError, std::string(path) + ": a loose file of a mounted directory, "
                                                         "which views do not map"};
      return true;
    }
    chosen = ViewIn(source.package, path);
    return chosen.code != kNotStored;
  });
  return chosen.code == kNotStored ? ViewAttempt{kNotStored, path} : chosen;
}

}  // namespace

int SetReadMode(int mode, const char* package) try {
  if (mode != kReadPositional && mode != kReadMapped) {
    return RecordError(kBadName, "no such read mode");
  }
  const bool mapped = mode == kReadMapped;
  if (package == nullptr) {
    SetDefaultReadMode(mapped ? ReadModeSetting::kMapped : ReadModeSetting::kPositional);
    return RecordError(kOk);
  }
  const ViewAttempt done = InNamedPackage(package, [mapped, package](Package* target) {
    platform::ExclusiveHold held(target->accessLock());
    if (target->MapReads(mapped)) return ViewAttempt{};
    return ViewAttempt{kIoError, std::string(package) + ": the package cannot be mapped"};
  });
  return RecordError(done.code, done.detail);
} catch (const std::bad_alloc&) {
  return OutOfMemory();
}

const View* OpenView(const char* path, const char* package) try {
  const ViewAttempt attempt = ChooseView(path, package);
  if (attempt.view == nullptr) {
    RecordError(attempt.code, attempt.detail);
    return nullptr;
  }
  RecordSuccess();
  return attempt.view;
} catch (const std::bad_alloc&) {
  OutOfMemory();
  return nullptr;
}

int CloseView(const View* view) {
  if (view == nullptr) {
    RecordError(kBadHandle, "null view");
    return 0;
  }
  delete static_cast<const HeldView*>(view);
  return 0;
}

}  // namespace VFS
