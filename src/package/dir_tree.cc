// dir_tree.cc - the directory copies of a package: loading them from the root, finding a copy and
// a node's own offset, and keeping what is remembered of the tree in step with the writes.
#include "package/dir_tree.h"

#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

#include "format/record_io.h"
#include "package/touched_record.h"
#include "platform/env.h"

namespace VFS {

void DirTree::Load(platform::File* file, uint32_t offset, uint32_t rootDirOffset) {
  // A load from the root into an empty map gives the copies that every add and delete starts
  // from; the writing operations may keep them (TrustLoaded) when every node was read whole
  // and met once.
  const bool fromRoot = nodes_.empty() && offset != 0 && offset == rootDirOffset;
  trusted_ = false;
  nodeAt_.clear();
  bool whole = fromRoot;
  std::map<uint32_t, std::string> loaded;
  // Nodes that fit in the file without overlapping: a sound tree never holds more, so a load that
  // meets more is reading links that overlap or loop, and stops.
  const uint64_t maxNodes = FileSizeOf(file) / sizeof(DirNode) + 1;
  // Offsets already stored: a link back to one of them (a cycle) is not followed again.
  std::unordered_set<uint32_t> visited;
  // Explicit stack in place of recursion: a node's own subtree is pushed below its next sibling,
  // so everything reachable through the sibling is stored first.
  std::vector<uint32_t> pending{offset};
  while (!pending.empty() && visited.size() < maxNodes) {
    uint32_t at = pending.back();
    pending.pop_back();
    if (!visited.insert(at).second) {
      whole = false;
      continue;
    }
    DirNode node{};
    // What cannot be read stays zero.
    if (!ReadRecord(file, at, &node)) whole = false;
    std::string name = FieldText(node.name);
    if (whole) loaded.emplace(at, name);
    nodes_[std::move(name)] = node;
    if (node.firstChild != 0) pending.push_back(node.firstChild);
    if (node.nextSibling != 0) pending.push_back(node.nextSibling);
  }
  if (whole && pending.empty()) trusted_ = TrustLoaded(file, rootDirOffset, &loaded);
}

void DirTree::Ensure(platform::File* file, uint32_t rootDirOffset) {
  if (rootDirOffset != 0 && nodes_.empty()) Load(file, rootDirOffset, rootDirOffset);
}

DirNode* DirTree::Find(const std::string& name) {
  auto it = nodes_.find(name);
  return it == nodes_.end() ? nullptr : &it->second;
}

uint32_t DirTree::OwnOffset(platform::File* file, const DirNode& node, uint32_t rootDirOffset) {
  DirNode neighbour{};
  if (node.prevSibling != 0) {
    if (!ReadRecord(file, node.prevSibling, &neighbour)) return 0;
    return neighbour.nextSibling;
  }
  if (node.parent != 0) {
    if (!ReadRecord(file, node.parent, &neighbour)) return 0;
    return neighbour.firstChild;
  }
  return rootDirOffset;
}

void DirTree::Forget() {
  nodes_.clear();
  DropTrust();
}

void DirTree::DropTrust() {
  trusted_ = false;
  nodeAt_.clear();
}

bool DirTree::TrustLoaded(platform::File* file, uint32_t rootDirOffset,
                          std::map<uint32_t, std::string>* nodes) {
  // Each name once: a later node of the same name would have replaced a copy.
  if (nodes->size() != nodes_.size()) return false;
  const uint64_t fileSize = FileSizeOf(file);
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
    const DirNode& node = nodes_.at(entry.second);
    uint32_t own = rootDirOffset;
    if (node.prevSibling != 0 || node.parent != 0) {
      const bool bySibling = node.prevSibling != 0;
      auto neighbour = nodes->find(bySibling ? node.prevSibling : node.parent);
      if (neighbour == nodes->end()) return false;
      const DirNode& next = nodes_.at(neighbour->second);
      own = bySibling ? next.nextSibling : next.firstChild;
    }
    if (own != entry.first) return false;
  }
  nodeAt_ = std::move(*nodes);
  return true;
}

void DirTree::KeepNewNode(platform::File* file, uint32_t at, const std::string& name,
                          const DirNode& node) {
  nodes_[name] = node;
  if (!trusted_) return;
  if (at < kHeaderSize || uint64_t{at} + sizeof(DirNode) > FileSizeOf(file) ||
      Touched(nodeAt_, sizeof(DirNode), at, sizeof(DirNode)) != nodeAt_.end()) {
    DropTrust();
    return;
  }
  nodeAt_.emplace(at, name);
}

void DirTree::NoteWrite(uint64_t offset, const void* data, size_t size) {
  if (!trusted_) return;
  auto touched = Touched(nodeAt_, sizeof(DirNode), offset, size);
  if (touched == nodeAt_.end()) return;
  DirNode* copy =
      touched->first == offset && size == sizeof(DirNode) ? Find(touched->second) : nullptr;
  if (copy == nullptr) {
    DropTrust();  // part of a node, or more than one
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
    DropTrust();
    return;
  }
  *copy = written;
}

}  // namespace VFS
