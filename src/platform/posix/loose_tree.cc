// loose_tree.cc - the POSIX scan of a loose directory tree (opendir, fstatat) and its watch
// (inotify on Linux: one watch per directory, a thread blocked in poll).
#include "platform/loose_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

#include "platform/file_time.h"

#if defined(__linux__)
#include <sys/eventfd.h>
#include <sys/inotify.h>
#endif

namespace VFS::platform {

namespace {

// Appends what the directory `dir` (relative `prefix`) holds; false when it cannot be listed.
bool ScanInto(const std::string& dir, const std::string& prefix, int depth,
              std::vector<LooseEntry>* out) {
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return false;
  std::vector<std::string> subdirs;
  while (dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // Links followed; a FIFO is only asked, never opened.
    if (fstatat(dirfd(listing), entry->d_name, &st, 0) != 0) continue;
    LooseEntry found;
    found.path = prefix + name;
    if (S_ISDIR(st.st_mode)) {
      found.isDirectory = true;
      subdirs.push_back(name);
    } else if (S_ISREG(st.st_mode)) {
      found.size = static_cast<uint64_t>(st.st_size);
      found.fileTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    } else {
      continue;
    }
    out->push_back(std::move(found));
  }
  closedir(listing);
  // A link that leads back up would never end: the depth is bounded.
  if (depth >= 64) return true;
  for (const std::string& name : subdirs) {
    ScanInto(dir + "/" + name, prefix + name + "/", depth + 1, out);
  }
  return true;
}

#if defined(__linux__)

class InotifyWatch final : public LooseWatch {
 public:
  InotifyWatch(std::string root, int fd, int stop) : root_(std::move(root)), fd_(fd), stop_(stop) {
    thread_ = std::thread([this] { Run(); });
  }
  ~InotifyWatch() override {
    const uint64_t one = 1;
    if (write(stop_, &one, sizeof one) < 0) {
      // The thread then ends at the next change; nothing else can be done.
    }
    thread_.join();
    close(fd_);
    close(stop_);
  }

  bool Pending() override {
    pollfd ready{fd_, POLLIN, 0};
    return poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0;
  }

  void WatchDirectories(const std::vector<std::string>& relative) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Add(root_);
    for (const std::string& dir : relative) Add(root_ + "/" + dir);
  }

 private:
  static constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                      IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF |
                                      IN_MOVE_SELF;
  void Add(const std::string& dir) { inotify_add_watch(fd_, dir.c_str(), kEvents); }

  void Run() {
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
      pollfd ready[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (poll(ready, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (ready[1].revents != 0) return;
      // Raised before the reports are taken in: a reader sees the change either queued
      // (Pending) or here.
      changed_.store(true, std::memory_order_release);
      while (read(fd_, buffer, sizeof buffer) > 0) {
      }
    }
  }

  std::string root_;
  int fd_;
  int stop_;
  std::mutex mutex_;
  std::thread thread_;
};

#endif

}  // namespace

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::vector<LooseEntry>> ScanLooseTree(const std::string& root) {
  std::vector<LooseEntry> entries;
  if (!ScanInto(root, std::string(), 0, &entries)) return std::nullopt;
  return entries;
}

std::unique_ptr<LooseWatch> LooseWatch::Start(const std::string& root) {
#if defined(__linux__)
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return nullptr;
  const int stop = eventfd(0, EFD_CLOEXEC);
  if (stop < 0) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<InotifyWatch>(root, fd, stop);
#else
  (void)root;
  return nullptr;
#endif
}

}  // namespace VFS::platform
