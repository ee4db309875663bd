// package.h - one opened package file: its stream, its header copy, its in-memory index and its
// directory map.
//
// The package owns its one stream; every handle on a stored file of the package reads through the
// package's current stream (the writing operations replace it when they reopen the file). The
// header copy is the working copy: it is read once at open and written back whole at offset 0 by
// the operations that change the package. The index holds every live entry of the file and is kept
// in step by the operations that add and delete.
//
// The member functions are implemented in one file per concern:
//   package.cc          opening, index load, lookups, reopening
//   dir_tree.cc         the directory map and the walk over a directory's file list
//   (handle/)           open_record.cc hands out handles on stored files
#ifndef VFS_PACKAGE_PACKAGE_H_
#define VFS_PACKAGE_PACKAGE_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "package/entry_index.h"
#include "package/entry_key.h"
#include "package/records.h"

namespace VFS {

class IFile;
class CVFile;

class Package {
 public:
  Package() = default;
  ~Package();
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  // ---- Opening and lookup ----

  // Opens the file at `localPath` for reading, checks the header (read whole, version 1),
  // lower-cases the root prefix and loads the index chain from offset 240. `key` is the registry's
  // normalized path. False when the file cannot be opened or the header is refused.
  bool OpenPackage(const std::string& key, const std::string& localPath);

  // Loads every live entry of the index chain starting at `start`. A chain that loops back or runs
  // longer than the file can hold ends; a block whose count claims more places than the file holds
  // contributes the places that are there.
  void LoadIndex(uint32_t start);

  // Whether the index holds `path` (normalized against the root prefix). False for null or "".
  bool Exists(const char* path) const;
  // The record offset of `path`, or 0 when the index does not hold it.
  uint32_t FindRecord(const char* path) const;
  // The key of a host path: normalized against the root prefix, the prefix cut where it occurs.
  EntryKey KeyOf(const char* path) const;

  // Closes the stream and opens the file again in `mode`. On failure the stream is null and false
  // is returned.
  bool Reopen(const char* mode);

  // Size of the package file in bytes as the stream sees it; 0 without a stream.
  uint64_t FileSize() const;

  const std::string& path() const { return path_; }
  const std::string& localPath() const { return localPath_; }
  FILE* stream() const { return stream_; }
  const PackageHeader& header() const { return header_; }
  const std::string& rootPrefix() const { return rootPrefix_; }
  const EntryIndex& index() const { return index_; }

  // ---- Handles on stored files ----

  // A handle from the pool opened on the record at `recordOffset`; null for offset 0 or when the
  // package has no stream.
  IFile* OpenRecord(uint32_t recordOffset);
  // OpenRecord(FindRecord(path)).
  IFile* OpenFile(const char* path);

  // ---- Directory tree ----

  // Releases every node copy.
  void ClearDirMap();
  // Stores the node at `offset` and every node reachable from it through nextSibling and
  // firstChild links, a node's next sibling (with everything reachable from it) before its own
  // subtree; a later node with the same name replaces the earlier copy. A node met a second time,
  // or more nodes than the file can hold, end the load.
  void LoadDirTree(uint32_t offset);
  // Loads the tree on first need (rootDirOffset set and map empty).
  void EnsureDirTree();
  // The copy of the directory `dir` (normalized, root prefix cut; a directory is named with its
  // trailing separator, the root with ""), or null.
  DirNode* FindDir(const char* dir);
  // The copy stored under exactly `name`, or null.
  DirNode* FindDirExact(const std::string& name);
  // The node's own offset, from the link that points at it: its previous sibling's nextSibling,
  // else its parent's firstChild, else rootDirOffset. 0 when that neighbour cannot be read.
  uint32_t OwnOffset(const DirNode& node);
  // An open handle on the first file of `dir` whose extension is `ext` (null: every file), or null.
  IFile* FindFirstInDir(const char* dir, const char* ext);
  // Closes `handle` and returns an open handle on the next matching file of the same list, or null.
  IFile* NextInDir(CVFile* handle, const char* ext);

  std::unordered_map<std::string, DirNode>& dirMap() { return dirMap_; }

 private:
  std::string path_;       // registry key: lower case, '\' separators
  std::string localPath_;  // the spelling through which the file is opened and reopened
  FILE* stream_ = nullptr;
  PackageHeader header_{};
  std::string rootPrefix_;  // header_.rootPrefix as text, lower case
  EntryIndex index_;
  std::unordered_map<std::string, DirNode> dirMap_;
};

}  // namespace VFS

#endif  // VFS_PACKAGE_PACKAGE_H_
