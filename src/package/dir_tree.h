// dir_tree.h - the copies of a package's directory nodes, by name, and what the writing operations
// remember of the tree between calls.
//
// The copies are read from the file (Load, from the root on first need) and changed only by the
// package's own operations, each time together with the node in the file. An add or a delete
// starts from the copies as a fresh read of the tree gives them; rather than read the tree again
// each time, the copies are kept from one operation to the next when they are known to be what a
// fresh load gives (trusted) and follow every write through the package's file (NoteWrite). The
// operations change a node only by rewriting it whole at its own offset; whatever else a write
// touches of a remembered node, and a tree that a fresh load would not give back from what is kept
// (nodes met twice, two directories of one name, a node whose own offset its links do not give),
// make the tree no longer trusted, and the next add or delete reads it again.
//
// The tree does not keep the package's file, which the writing operations replace when they
// reopen it, nor the header: each call is handed the file and the header's rootDirOffset.
#ifndef VFS_PACKAGE_DIR_TREE_H_
#define VFS_PACKAGE_DIR_TREE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "format/records.h"
#include "platform/env.h"

namespace VFS {

class DirTree {
 public:
  // Copies by directory name: a directory is named with its trailing separator, the root with "".
  using Nodes = std::unordered_map<std::string, DirNode>;
  const Nodes& nodes() const { return nodes_; }

  // Stores the node at `offset` and every node reachable from it through nextSibling and
  // firstChild links, a node's next sibling (with everything reachable from it) before its own
  // subtree; a later node with the same name replaces the earlier copy. A node met a second time,
  // or more nodes than the file can hold, end the load. A load from the root (`rootDirOffset`)
  // into no copies is trusted when every node was read whole and met once and the tree can be
  // followed from the copies alone.
  void Load(platform::File* file, uint32_t offset, uint32_t rootDirOffset);
  // Loads the tree from the root on first need (rootDirOffset set and no copies).
  void Ensure(platform::File* file, uint32_t rootDirOffset);
  // The copy stored under exactly `name`, or null.
  DirNode* Find(const std::string& name);
  // The node's own offset, from the link that points at it: its previous sibling's nextSibling,
  // else its parent's firstChild, else `rootDirOffset`. 0 when that neighbour cannot be read.
  static uint32_t OwnOffset(platform::File* file, const DirNode& node, uint32_t rootDirOffset);

  // ---- Between the writing operations ----

  // Whether the copies are what a fresh load from the root gives.
  bool trusted() const { return trusted_; }
  // Releases every copy; the next Ensure reads them again.
  void Forget();
  // The directory node `name`, just written at `at` as `node` by Package::AddDirNode, joins the
  // copies and, unless it lies where no node of a trusted tree can (`file` tells its size), the
  // remembered tree.
  void KeepNewNode(platform::File* file, uint32_t at, const std::string& name, const DirNode& node);
  // A write of `size` bytes at `offset` went through the package's file.
  void NoteWrite(uint64_t offset, const void* data, size_t size);

  // While one lives, the links that Package::AddDirNode rewrites (the parent's firstChild and the
  // former first child's prevSibling) may change to the node it creates at `at` without the tree
  // losing its trust.
  class Creating {
   public:
    Creating(DirTree* tree, uint32_t at) : tree_(tree) { tree_->creatingNode_ = at; }
    ~Creating() { tree_->creatingNode_ = 0; }
    Creating(const Creating&) = delete;
    Creating& operator=(const Creating&) = delete;

   private:
    DirTree* tree_;
  };

 private:
  // Keeps the copies (an operation may be using them) but no longer takes them for what a fresh
  // load gives.
  void DropTrust();
  // Load loaded `nodes` (offset to name) from the root into an empty map, each read whole and met
  // once: keeps them when the tree can be followed from the copies alone.
  bool TrustLoaded(platform::File* file, uint32_t rootDirOffset,
                   std::map<uint32_t, std::string>* nodes);

  Nodes nodes_;
  // The copies are what Load from the root would give, and nodeAt_ names the offset of each
  // (offset to name).
  bool trusted_ = false;
  std::map<uint32_t, std::string> nodeAt_;
  // The node AddDirNode is creating (0: none): the links that may change to it.
  uint32_t creatingNode_ = 0;
};

}  // namespace VFS

#endif  // VFS_PACKAGE_DIR_TREE_H_
