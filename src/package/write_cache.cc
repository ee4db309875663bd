// write_cache.cc - what the writing operations remember of a package between calls: the directory
// copies, known to be what a fresh load of the tree gives; the index chain's block heads are kept
// by IndexChain (index_chain.h).
//
// Both follow every write through the package's file (NoteWrite). The operations change a
// directory node only by rewriting it whole at its own offset, and an index block head only by
// rewriting it whole; whatever else a write touches of a remembered record makes the package give
// it up. So what is remembered stays what the file holds, and an add costs the same in a package
// of a thousand files as in one of a hundred thousand.
#include <cstring>

#include "package/package.h"
#include "package/record_io.h"
#include "package/record_write.h"
#include "package/touched_record.h"
#include "platform/env.h"

namespace VFS {

void Package::BeginWrite() {
  if (straightforward_ || !treeTrusted_) ForgetDirCopies();
  if (straightforward_) occupancy_.Clear();
}

void Package::ForgetDirCopies() {
  dirMap_.clear();
  DropTreeTrust();
}

void Package::DropTreeTrust() {
  treeTrusted_ = false;
  nodeAt_.clear();
}

bool Package::TrustLoadedTree(std::map<uint32_t, std::string>* nodes) {
  // Each name once: a later node of the same name would have replaced a copy.
  if (nodes->size() != dirMap_.size()) return false;
  const uint64_t fileSize = FileSize();
  uint64_t previousEnd = 0;
  for (const auto& entry : *nodes) {
    // Inside the file, after the header, and clear of the node before it.
    if (entry.first < kHeaderSize || entry.first < previousEnd) return false;
    previousEnd = uint64_t{entry.first} + sizeof(DirNode);
    if (previousEnd > fileSize) return false;
  }
  // OwnOffset must find every node where it lies, from the copies alone: through a previous
  // sibling or a parent that is itself a remembered node.
  for (const auto& entry : *nodes) {
    const DirNode& node = dirMap_.at(entry.second);
    uint32_t own = header_.rootDirOffset;
    if (node.prevSibling != 0 || node.parent != 0) {
      const bool bySibling = node.prevSibling != 0;
      auto neighbour = nodes->find(bySibling ? node.prevSibling : node.parent);
      if (neighbour == nodes->end()) return false;
      const DirNode& next = dirMap_.at(neighbour->second);
      own = bySibling ? next.nextSibling : next.firstChild;
    }
    if (own != entry.first) return false;
  }
  nodeAt_ = std::move(*nodes);
  return true;
}

void Package::KeepNewDirNode(uint32_t at, const std::string& name) {
  if (!treeTrusted_) return;
  if (at < kHeaderSize || uint64_t{at} + sizeof(DirNode) > FileSize() ||
      Touched(nodeAt_, sizeof(DirNode), at, sizeof(DirNode)) != nodeAt_.end()) {
    DropTreeTrust();
    return;
  }
  nodeAt_.emplace(at, name);
}

void Package::WatchStream() { file_->ObserveWrites(&writeTap_); }

void Package::NoteWrite(uint64_t offset, const void* data, size_t size) {
  // A write that may have grown the file (it is told whether or not it succeeded).
  if (knownSize_ && offset + size > *knownSize_) knownSize_.reset();
  if (treeTrusted_) NoteTreeWrite(offset, data, size);
  chain_.NoteWrite(offset, data, size);
}

void Package::NoteTreeWrite(uint64_t offset, const void* data, size_t size) {
  auto touched = Touched(nodeAt_, sizeof(DirNode), offset, size);
  if (touched == nodeAt_.end()) return;
  DirNode* copy =
      touched->first == offset && size == sizeof(DirNode) ? FindDirExact(touched->second) : nullptr;
  if (copy == nullptr) {
    DropTreeTrust();  // part of a node, or more than one
    return;
  }
  DirNode written;
  DecodeRecord(data, size, &written);
  // The name stays, and so do the links that the load follows and that give a node's own
  // offset, except those AddDirNode points at the node it creates: the parent's firstChild and
  // the former first child's prevSibling.
  const bool sameLinks = written.parent == copy->parent &&
                         written.nextSibling == copy->nextSibling &&
                         (written.firstChild == copy->firstChild ||
                          (creatingNode_ != 0 && written.firstChild == creatingNode_)) &&
                         (written.prevSibling == copy->prevSibling ||
                          (creatingNode_ != 0 && written.prevSibling == creatingNode_));
  if (!sameLinks || FieldText(written.name) != touched->second) {
    DropTreeTrust();
    return;
  }
  *copy = written;
}

}  // namespace VFS
