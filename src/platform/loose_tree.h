// loose_tree.h - a directory of loose files as the system holds it: every file and directory
// under it, and a watch that tells when the system reports a change anywhere under it. A
// development overlay mounts such a directory in the search order.
#ifndef VFS_PLATFORM_LOOSE_TREE_H_
#define VFS_PLATFORM_LOOSE_TREE_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace VFS::platform {

// One entry under the root.
struct LooseEntry {
  std::string path;  // relative to the root, '/' separators, as the system spells it
  bool isDirectory = false;
  uint64_t size = 0;      // of a regular file
  uint64_t fileTime = 0;  // FILETIME of a regular file's last write
};

// Whether `path` names a directory (symbolic links followed).
bool IsDirectory(const std::string& path);

// Every regular file and every directory under `root` (not `root` itself), symbolic links
// followed, a directory before what it holds; other kinds (FIFOs, devices, sockets) are left out
// and never opened. A directory that cannot be listed is left out with what it holds. Nullopt
// when `root` itself cannot be listed.
std::optional<std::vector<LooseEntry>> ScanLooseTree(const std::string& root);

// What the system reports of changes under a root: a file or directory created, deleted,
// renamed or written. A thread of the watch waits for the reports and raises a flag that the
// readers of the tree look at for the price of a load.
class LooseWatch {
 public:
  // Starts watching `root` and everything under it; null when the system refuses.
  static std::unique_ptr<LooseWatch> Start(const std::string& root);
  virtual ~LooseWatch() = default;

  // Whether a change was reported since the last TakeChanges; cheap. A change that the system
  // has queued but the watch's thread has not yet taken in is not seen here (see Pending).
  bool Changed() const { return changed_.load(std::memory_order_acquire); }
  // Whether a change is queued that the watch's thread has not yet taken in: one system call,
  // for the callers that must see a change made just before (an open of a file just written).
  virtual bool Pending() = 0;
  // Clears the flag before the caller reads the tree again, so that a change made while it reads
  // raises it again.
  void TakeChanges() { changed_.store(false, std::memory_order_release); }
  // Tells the watch of the directories (relative to the root) that a scan found, for a system
  // that watches one directory at a time.
  virtual void WatchDirectories(const std::vector<std::string>& /*relative*/) {}

 protected:
  std::atomic<bool> changed_{false};
};

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_LOOSE_TREE_H_
