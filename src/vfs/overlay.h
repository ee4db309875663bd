// overlay.h - a directory of loose files mounted in the search order (MountDirectory): a
// development overlay that answers lookups, opens, listings and stats from the files as they are
// on disk, and that nothing of the library ever writes into.
//
// The overlay keeps a snapshot of the tree: every regular file under the directory by its stored
// name (its relative path normalized as a package's names are: lower case, '\' separators), and
// every directory. Lookups that only ask whether a name is there (FileExist) read the snapshot;
// it is taken again at the first lookup after the system reported a change under the directory
// (platform/loose_tree.h). Opens, stats and listings also ask whether a change is queued that the
// watch has not taken in yet, so that a file written just before is seen. Two files whose names
// normalize the same ("Tex.dds" and "tex.dds" on a file system that tells case): the one whose
// local relative path comes first in byte order is seen, the other is not.
//
// A lookup that misses the overlay must cost next to nothing beside the packages' own lookup: a
// filter of the last bytes of every file name the overlay ever held (their tails are the same
// before and after normalization) answers most misses before the name is normalized or a lock is
// taken. Its bits are only ever set, so it can never hide a file; a name deleted since only costs
// the full lookup.
//
// Threads: the snapshot is guarded by a read-mostly lock (shared for lookups, exclusive to replace
// it); the handle pool by a mutex of its own; the filter's words are atomic.
#ifndef VFS_VFS_OVERLAY_H_
#define VFS_VFS_OVERLAY_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "handle/loose_file.h"
#include "platform/loose_tree.h"
#include "platform/read_mostly_lock.h"
#include "vfs.h"
#include "vfs/dir_entries.h"

namespace VFS {

class Overlay final : public LoosePool {
 public:
  // The overlay of the local directory `localDir` under the registry key `key`; its first
  // snapshot is taken. Null when `localDir` cannot be listed.
  static std::unique_ptr<Overlay> Open(const std::string& key, const std::string& localDir);
  ~Overlay() override;

  const std::string& path() const { return key_; }
  const std::string& localDir() const { return localDir_; }

  // Whether the snapshot holds the file `path` (a host's name, normalized here).
  bool Holds(const char* path);
  // A handle on the file `path`, or null when the overlay holds none or it cannot be opened.
  IFile* Open(const char* path);
  // The file `path` as the system tells it now into `*found`; false when the overlay holds none.
  bool StatFile(const char* path, ListedEntry* found);
  // Whether the overlay holds the directory `dir` (as DirectoryName gives it; "" the root).
  bool HoldsDir(const std::string& dir);
  // The files (in byte order of their names) and then the subdirectories (the same) of `dir`;
  // false when the overlay holds no such directory.
  bool ListDir(const std::string& dir, std::vector<ListedEntry>* out);
  // A handle on the first file of `dir` whose extension is `ext` (null: every file), or null;
  // NextInDir closes `handle` and gives the next one of its listing, or null at its end.
  IFile* FirstInDir(const char* dir, const char* ext);
  IFile* NextInDir(LooseFile* handle, const char* ext);

  // Whether a handle of this overlay is open.
  bool HasOpenHandles() const { return openHandles_.load(std::memory_order_acquire) != 0; }
  // Takes the snapshot again (MountDirectory of a mounted directory).
  void Rescan();

  void Release(LooseFile* handle) override;
  // Every handle of the pool, all closed (HasOpenHandles false), for the manager to keep until
  // ShutdownVFS: a host may still pass a closed handle to Hfclose once the overlay is gone.
  std::vector<std::unique_ptr<LooseFile>> TakeHandles();

 private:
  struct Loose {
    std::string localPath;  // relative to the directory, as the system spells it
    uint64_t size = 0;
    uint64_t fileTime = 0;
  };
  struct Snapshot {
    std::unordered_map<std::string, Loose> files;  // by stored name
    std::unordered_map<std::string, bool> dirs;    // stored names with their trailing '\'
  };

  Overlay(std::string key, std::string localDir);
  // Takes a snapshot again when the watch reported a change (`precise`: or has one queued).
  void Refresh(bool precise);
  bool Scan();
  // The stored name of a host's path, or false when it names nothing.
  static bool StoredName(const char* path, std::string* name);
  // The names of `dir`'s files in byte order; empty when the overlay has no such directory.
  std::vector<std::string> FileNames(const std::string& dir, bool* held);
  // A handle on the stored file `name`, placed at `index` of `listing` when given.
  IFile* OpenName(const std::string& name, LooseListing listing, size_t index);
  IFile* WalkFrom(LooseListing listing, size_t index, const char* ext);

  // The filter's two bits of a name's tail: the last bytes (at most 8) after its last separator,
  // ASCII letters lower-cased. False when the name has no tail (the filter then cannot tell).
  static bool TailBits(const char* name, size_t length, uint32_t* first, uint32_t* second);
  void NoteTail(const std::string& stored);
  bool MayHold(const char* path) const;

  static constexpr size_t kFilterWords = 1024;  // 65,536 bits
  std::array<std::atomic<uint64_t>, kFilterWords> tails_{};

  std::string key_;
  std::string localDir_;
  std::unique_ptr<platform::LooseWatch> watch_;
  platform::ReadMostlyLock snapshotLock_;
  Snapshot snapshot_;
  std::mutex scanMutex_;  // one scan at a time

  std::mutex poolMutex_;
  std::vector<std::unique_ptr<LooseFile>> handles_;
  std::vector<LooseFile*> free_;
  std::atomic<size_t> openHandles_{0};
};

}  // namespace VFS

#endif  // VFS_VFS_OVERLAY_H_
