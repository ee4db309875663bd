// write_cache.cc - what the writing operations remember of a package between calls: the directory
// copies, known to be what a fresh load of the tree gives, and the index chain's block heads.
//
// Both follow every write through the package's stream (NoteWrite). The operations change a
// directory node only by rewriting it whole at its own offset, and an index block head only by
// rewriting it whole; whatever else a write touches of a remembered record makes the package give
// it up. So what is remembered stays what the file holds, and an add costs the same in a package
// of a thousand files as in one of a hundred thousand.
#include <cstring>

#include "package/package.h"
#include "package/record_write.h"
#include "platform/stream.h"

namespace VFS {

namespace {

uint64_t PlaceEnd(uint32_t block, uint32_t count) {
  return uint64_t{block} + sizeof(IndexBlock) + sizeof(IndexEntry) * (uint64_t{count} + 1);
}

// The remembered record, among `records` (offset to anything, records `size` bytes long and
// disjoint), that the bytes [offset, offset + length) reach into; records.end() when none.
template <typename Map>
typename Map::const_iterator Touched(const Map& records, size_t size, uint64_t offset,
                                     size_t length) {
  const uint64_t end = offset + length;
  auto it = end > UINT32_MAX ? records.end() : records.lower_bound(static_cast<uint32_t>(end));
  if (it == records.begin()) return records.end();
  --it;  // the last record that starts before the write ends; earlier ones end before it starts
  return uint64_t{it->first} + size > offset ? it : records.end();
}

}  // namespace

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

void Package::ForgetChain() {
  chainTrusted_ = false;
  chain_.clear();
  chainAt_.clear();
  chainRoom_.clear();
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

bool Package::BuildChain() {
  ForgetChain();
  const uint64_t fileSize = FileSize();
  const uint64_t maxBlocks = fileSize / sizeof(IndexBlock) + 1;
  const uint64_t limit = LinkLimit();  // see FindIndexRoom
  for (uint32_t at = kIndexStart; at != 0;) {
    if (chain_.size() >= maxBlocks || at < kHeaderSize ||
        uint64_t{at} + sizeof(IndexBlock) > limit ||
        Touched(chainAt_, sizeof(IndexBlock), at, sizeof(IndexBlock)) != chainAt_.end()) {
      ForgetChain();  // met again, overlapping another head, or longer than the file can hold
      return false;
    }
    IndexBlock head{};
    if (!platform::ReadRecordAt(stream_, at, &head)) {
      ForgetChain();
      return false;
    }
    chainAt_.emplace(at, chain_.size());
    if (head.count < head.capacity && PlaceEnd(at, head.count) <= kMaxPackageSize) {
      chainRoom_.insert(chain_.size());
    }
    chain_.push_back({at, head.capacity, head.count, head.next});
    at = head.next;
  }
  chainTrusted_ = true;
  return true;
}

bool Package::RoomFromChain(IndexRoom* room) {
  if (!chainTrusted_ && !BuildChain()) return false;
  const bool hasRoom = !chainRoom_.empty();
  const ChainBlock& block = chain_[hasRoom ? *chainRoom_.begin() : chain_.size() - 1];
  IndexBlock head{};
  if (!platform::ReadRecordAt(stream_, block.offset, &head) || head.capacity != block.capacity ||
      head.count != block.count || head.next != block.next) {
    ForgetChain();
    return false;
  }
  *room = IndexRoom{};
  room->last = block.offset;
  if (hasRoom) {
    room->block = block.offset;
    room->head = head;
    room->end = PlaceEnd(block.offset, head.count);
  }
  return true;
}

void Package::KeepNewIndexBlock(uint32_t block) {
  if (!chainTrusted_) return;
  if (block < kHeaderSize ||
      Touched(chainAt_, sizeof(IndexBlock), block, sizeof(IndexBlock)) != chainAt_.end()) {
    ForgetChain();
    return;
  }
  chainAt_.emplace(block, chain_.size());
  if (PlaceEnd(block, 1) <= kMaxPackageSize) chainRoom_.insert(chain_.size());
  chain_.push_back({block, kNewIndexBlockCapacity, 1, 0});
}

void Package::WatchStream() { platform::WatchWrites(stream_, &Package::OnWrite, this); }

void Package::OnWrite(void* package, uint64_t offset, const void* data, size_t size) {
  static_cast<Package*>(package)->NoteWrite(offset, data, size);
}

void Package::NoteWrite(uint64_t offset, const void* data, size_t size) {
  if (treeTrusted_) NoteTreeWrite(offset, data, size);
  if (chainTrusted_) NoteChainWrite(offset, data, size);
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
  std::memcpy(&written, data, sizeof(written));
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
  std::memmove(copy, data, sizeof(DirNode));  // `data` may be the copy itself
}

void Package::NoteChainWrite(uint64_t offset, const void* data, size_t size) {
  auto touched = Touched(chainAt_, sizeof(IndexBlock), offset, size);
  if (touched == chainAt_.end()) return;
  if (touched->first != offset || size != sizeof(IndexBlock)) {
    ForgetChain();
    return;
  }
  IndexBlock head;
  std::memcpy(&head, data, sizeof(head));
  const size_t place = touched->second;
  ChainBlock& block = chain_[place];
  const uint32_t next = place + 1 < chain_.size() ? chain_[place + 1].offset : 0;
  if (head.capacity != block.capacity || head.next != next) {
    ForgetChain();
    return;
  }
  block.count = head.count;
  block.next = head.next;
  if (head.count < head.capacity && PlaceEnd(block.offset, head.count) <= kMaxPackageSize) {
    chainRoom_.insert(place);
  } else {
    chainRoom_.erase(place);
  }
}

}  // namespace VFS
