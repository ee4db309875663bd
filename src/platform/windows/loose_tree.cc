// loose_tree.cc - the Win32 scan of a loose directory tree (FindFirstFileA) and its watch (a change
// notification over the whole subtree, a thread waiting on it).
#include "platform/loose_tree.h"

#include <windows.h>

#include <thread>

namespace VFS::platform {

namespace {

uint64_t Combine(DWORD high, DWORD low) { return (uint64_t{high} << 32) | low; }

// Appends what the directory `dir` (relative `prefix`) holds; false when it cannot be listed.
bool ScanInto(const std::string& dir, const std::string& prefix, int depth,
              std::vector<LooseEntry>* out) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  std::vector<std::string> subdirs;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    LooseEntry entry;
    entry.path = prefix + name;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      entry.isDirectory = true;
      subdirs.push_back(name);
    } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0) {
      entry.size = Combine(found.nFileSizeHigh, found.nFileSizeLow);
      entry.fileTime =
          Combine(found.ftLastWriteTime.dwHighDateTime, found.ftLastWriteTime.dwLowDateTime);
    } else {
      continue;
    }
    out->push_back(std::move(entry));
  } while (FindNextFileA(search, &found));
  FindClose(search);
  if (depth >= 64) return true;
  for (const std::string& name : subdirs) {
    ScanInto(dir + "\\" + name, prefix + name + "/", depth + 1, out);
  }
  return true;
}

class NotificationWatch final : public LooseWatch {
 public:
  NotificationWatch(HANDLE change, HANDLE stop) : change_(change), stop_(stop) {
    thread_ = std::thread([this] { Run(); });
  }
  ~NotificationWatch() override {
    SetEvent(stop_);
    thread_.join();
    FindCloseChangeNotification(change_);
    CloseHandle(stop_);
  }
  // The notification stays signalled until the thread asks for the next one.
  bool Pending() override { return WaitForSingleObject(change_, 0) == WAIT_OBJECT_0; }

 private:
  void Run() {
    const HANDLE handles[2] = {change_, stop_};
    for (;;) {
      const DWORD woke = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
      if (woke != WAIT_OBJECT_0) return;
      // Raised before the notification is asked for again: a reader sees the change either
      // still signalled (Pending) or here.
      changed_.store(true, std::memory_order_release);
      if (!FindNextChangeNotification(change_)) return;
    }
  }

  HANDLE change_;
  HANDLE stop_;
  std::thread thread_;
};

}  // namespace

bool IsDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<std::vector<LooseEntry>> ScanLooseTree(const std::string& root) {
  std::vector<LooseEntry> entries;
  if (!ScanInto(root, std::string(), 0, &entries)) return std::nullopt;
  return entries;
}

std::unique_ptr<LooseWatch> LooseWatch::Start(const std::string& root) {
  HANDLE change =
      FindFirstChangeNotificationA(root.c_str(), TRUE,
                                   FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                       FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE);
  if (change == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (stop == nullptr) {
    FindCloseChangeNotification(change);
    return nullptr;
  }
  return std::make_unique<NotificationWatch>(change, stop);
}

}  // namespace VFS::platform
