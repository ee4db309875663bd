// open_lock.cc - the process-wide lock setting, opening a locked file with a bounded wait, and the
// exclusive lock of a write.
#include "package/open_lock.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>

#include "package/write_result.h"

namespace VFS {

namespace {

constexpr uint32_t kPollMs = 50;

std::mutex& SettingMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}

OpenLockSetting& Setting() {
  static auto* setting = new OpenLockSetting();
  return *setting;
}

std::unique_ptr<platform::File> OpenForLocking(platform::Env* env, const std::string& localPath) {
  // An exclusive lock needs a File open for writing.
  std::unique_ptr<platform::File> file = env->Open(localPath, "r+b");
  if (file == nullptr) file = env->Open(localPath, "rb");
  return file;
}

}  // namespace

void SetOpenLock(LockMode mode, double waitSeconds, std::function<void()> onWaiting,
                 bool heldByCaller) {
  std::lock_guard<std::mutex> guard(SettingMutex());
  Setting() = OpenLockSetting{mode, waitSeconds > 0 ? waitSeconds : 0, std::move(onWaiting),
                              mode == LockMode::kNone && heldByCaller};
}

OpenLockSetting CurrentOpenLock() {
  std::lock_guard<std::mutex> guard(SettingMutex());
  return Setting();
}

OpenLockResult OpenLockedFile(platform::Env* env, const std::string& localPath,
                              const OpenLockSetting& setting, std::unique_ptr<platform::File>* file,
                              bool* waited) {
  using Clock = std::chrono::steady_clock;
  if (waited != nullptr) *waited = false;
  *file = OpenForLocking(env, localPath);
  if (*file == nullptr) return OpenLockResult::kOpenFailed;
  if (setting.mode == LockMode::kNone) return OpenLockResult::kUnlocked;
  const Clock::time_point start = Clock::now();
  const auto patience = std::chrono::duration<double>(setting.waitSeconds);
  bool hasWaited = false;
  bool told = false;
  for (;;) {
    const platform::File::LockResult result = (*file)->SetLock(setting.mode);
    if (result == platform::File::LockResult::kDone) {
      if (!hasWaited) return OpenLockResult::kLocked;
      // While this process waited, the path may have come to name another file.
      const std::optional<platform::FileId> locked = (*file)->Id();
      const std::optional<platform::FileId> named = env->IdOfPath(localPath);
      if (!locked || !named || *locked == *named) return OpenLockResult::kLocked;
      *file = OpenForLocking(env, localPath);
      if (*file == nullptr) return OpenLockResult::kOpenFailed;
      continue;
    }
    if (result != platform::File::LockResult::kBusy) return OpenLockResult::kUnlocked;
    const auto waitedFor = Clock::now() - start;
    if (waitedFor >= patience) {
      file->reset();
      return OpenLockResult::kBusy;
    }
    if (!told && waitedFor >= std::chrono::seconds(1)) {
      told = true;
      if (setting.onWaiting) setting.onWaiting();
    }
    hasWaited = true;
    if (waited != nullptr) *waited = true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(patience - waitedFor);
    platform::SleepMs(static_cast<uint32_t>(std::clamp<int64_t>(left.count() + 1, 1, kPollMs)));
  }
}

WriteLock::~WriteLock() {
  if (!converted_) return;
  if (lock_->keepExclusive) {
    // Held on for the batch, whose end converts back (BatchHolding::End).
    if (!lock_->beforeBatch) lock_->beforeBatch = before_;
    return;
  }
  lock_->held =
      reader_->SetLock(before_) == platform::File::LockResult::kDone ? before_ : LockMode::kNone;
}

int WriteLock::Take() {
  if (reader_ == nullptr || !lock_->writesConvert) return kWriteOk;
  if (lock_->held == LockMode::kExclusive) {
    // Held already (by an outer scope, or for the package's whole life); asked all the same, since
    // a lock that a forked child shares with its parent is not the child's to write under.
    return reader_->SetLock(LockMode::kExclusive) == platform::File::LockResult::kBusy
               ? kWriteInUseElsewhere
               : kWriteOk;
  }
  switch (reader_->SetLock(LockMode::kExclusive)) {
    case platform::File::LockResult::kDone:
      before_ = lock_->held;
      lock_->held = LockMode::kExclusive;
      converted_ = true;
      return kWriteOk;
    case platform::File::LockResult::kBusy:
      return kWriteInUseElsewhere;
    case platform::File::LockResult::kUnsupported:
      return kWriteOk;
    case platform::File::LockResult::kFailed:
      break;
  }
  return kWriteNotWritable;
}

}  // namespace VFS
