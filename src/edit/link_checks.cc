// link_checks.cc - what the writing operations check before they write through a link read from
// the file, and the occupancy map those checks consult.
//
// A package carries no type tags: a record is known only by the link that leads to it, so a
// damaged link can name any offset. Before an add or a delete rewrites what a link names, the
// target must be what the link claims:
//   a record to be freed              a live record (its slot in the occupancy map) whose name
//                                      hashes to the key that leads to it
//   a record to be relinked            a live record (whose name's key the index maps to it), or
//                                      one in space that nothing live holds (an interrupted add
//                                      linked it but did not index it), whose link points back at
//                                      the record the write comes from
//   a free slot, a spare directory     wholly inside the file, after the header, overlapping no
//   node                               live record, no index block, no directory node and no
//                                      other spare node
//   a directory node to be rewritten   a node of the tree (reached from the root) that overlaps
//                                      no live record and no head or live place of an index block
//   an index place                     inside the real extent of its block, along a chain whose
//                                      counts the loader reads as they are and whose last link,
//                                      when it leads past the end, the add does not grow the
//                                      file over
// "Inside the file" means inside it as it was when the add or delete began (LinkLimit), and what
// an add allocates joins the map as soon as it is written, so that no later step of the same add
// takes a link into it for free space or for a record of its own.
// The map is built at the first write that needs it, from the capacity in each indexed record's
// 308-byte head (read in file order through a large window; names are hashed only for the records
// in doubt, see occupancy_map.h), the heads of the index chain from 240, the nodes of the tree and
// the spare nodes, and then kept in step by the adds and deletes; a failed write forgets it
// (ClearDirMap).
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "edit/package_editor.h"
#include "format/chain_walk.h"
#include "format/inspect.h"
#include "format/record_io.h"
#include "platform/env.h"

namespace VFS {

namespace {

// Sorts offsets by their bytes, low to high: in linear time, which for the offsets of a hundred
// thousand entries costs a fraction of a comparison sort.
void SortOffsets(std::vector<uint32_t>* offsets) {
  std::vector<uint32_t> other(offsets->size());
  for (int shift = 0; shift < 32; shift += 8) {
    size_t starts[257] = {};
    for (uint32_t v : *offsets) ++starts[((v >> shift) & 0xFF) + 1];
    if (starts[((offsets->empty() ? 0 : offsets->front() >> shift) & 0xFF) + 1] ==
        offsets->size()) {
      continue;  // every offset has the same byte here
    }
    for (size_t i = 1; i < 257; ++i) starts[i] += starts[i - 1];
    for (uint32_t v : *offsets) other[starts[(v >> shift) & 0xFF]++] = v;
    offsets->swap(other);
  }
}

// A read that fails inside the file leaves the map unbuilt: one built without what could not be
// read would take a stored file's slot for free space.
bool ReadFailedInside(uint64_t fileSize, uint32_t at, size_t size) {
  return uint64_t{at} + size <= fileSize;
}

// Live records: the offsets that lookups find, each once, read in file order. The entries whose
// record does not lie whole in the file go to `pastEnd`. False when a read inside the file fails.
bool OccupyRecords(const EntryIndex& index, platform::File* file, uint64_t fileSize,
                   OccupancyMap* occupancy, std::vector<uint32_t>* pastEnd) {
  std::vector<uint32_t> offsets;
  offsets.reserve(index.size());
  index.ForEach([&offsets](const EntryKey&, uint32_t offset) { offsets.push_back(offset); });
  SortOffsets(&offsets);
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  occupancy->Reserve(offsets.size());
  // In file order through a window of up to 64 KiB: in a package of small files one read then
  // serves many records.
  constexpr size_t kWindow = 64 * 1024;
  std::vector<uint8_t> window(kWindow);
  uint64_t windowAt = 0;
  size_t windowLength = 0;
  pastEnd->clear();
  for (uint32_t at : offsets) {
    // An entry whose record does not lie whole in the file names space that an append would
    // fill: the adds keep clear of it (entriesPastEnd).
    if (uint64_t{at} + sizeof(FileRecord) > fileSize) pastEnd->push_back(at);
    // Nothing but the header and the head of the block at 240 can lie before 316.
    if (at < kIndexStart + sizeof(IndexBlock) || at >= fileSize) continue;
    if (at < windowAt || uint64_t{at} + kSlotOverhead > windowAt + windowLength) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(kWindow, fileSize - at));
      size_t got = 0;
      file->ReadAt(at, window.data(), want, &got);
      if (got < want) return false;
      windowAt = at;
      windowLength = got;
    }
    // Only the record's size and the capacity of the SpaceBlock are read; a capacity past the end
    // of the file counts 0. The record must lie whole in the file; its name is not looked at here
    // (Seal). The slot reaches as far as the larger of the two: a handle reads `size` bytes of data
    // whatever the capacity says, so a damaged, smaller capacity must not free the bytes behind it.
    const size_t got =
        static_cast<size_t>(std::min<uint64_t>(kSlotOverhead, windowAt + windowLength - at));
    if (got < sizeof(FileRecord)) continue;
    constexpr size_t kCapacityAt = sizeof(FileRecord) + offsetof(SpaceBlock, capacity);
    uint32_t capacity = 0;
    if (got >= kCapacityAt + sizeof(capacity)) {
      std::memcpy(&capacity, window.data() + (at - windowAt) + kCapacityAt, sizeof(capacity));
    }
    uint32_t size = 0;
    std::memcpy(&size, window.data() + (at - windowAt) + offsetof(FileRecord, size), sizeof(size));
    occupancy->AddRecordUnsealed(at, uint64_t{at} + kSlotOverhead + std::max(size, capacity));
  }
  return true;
}

// The index chain from 240, as the loader walks it; the head at 240 counts even unread. A chain
// that the adds remember (`remembered`: `chain` holds the same heads, already read) is taken from
// there. False when a read inside the file fails.
bool OccupyIndexBlocks(const IndexChain& chain, bool remembered, platform::File* file,
                       uint64_t fileSize, OccupancyMap* occupancy) {
  // A block ends at the end of the file at the latest: places past it would lie in what later
  // adds append there.
  auto blockEnd = [fileSize](uint32_t at, uint32_t capacity) {
    return std::min(uint64_t{at} + sizeof(IndexBlock) + uint64_t{capacity} * sizeof(IndexEntry),
                    std::max<uint64_t>(fileSize, uint64_t{at} + sizeof(IndexBlock)));
  };
  // What the loader reads of a block: its head and its live places.
  auto heldEnd = [](uint32_t at, uint32_t count) {
    return uint64_t{at} + sizeof(IndexBlock) + uint64_t{count} * sizeof(IndexEntry);
  };
  if (remembered) {
    for (const IndexChain::Block& block : chain.blocks()) {
      occupancy->AddBlockUnsealed(block.offset, blockEnd(block.offset, block.capacity),
                                  heldEnd(block.offset, block.count));
    }
  }
  ChainWalk blocks(remembered ? 0 : kIndexStart, fileSize, sizeof(IndexBlock));
  for (uint32_t at = 0; blocks.Next(&at);) {
    IndexBlock head{};
    const bool read = ReadRecord(file, at, &head);
    if (!read && ReadFailedInside(fileSize, at, sizeof(head))) return false;
    occupancy->AddBlockUnsealed(at, blockEnd(at, head.capacity), heldEnd(at, head.count));
    if (!read) break;
    blocks.Follow(head.next);
  }
  return true;
}

// The directory tree from the root, through firstChild and nextSibling, and the spare nodes,
// through nextFreeDir: a free slot that overlaps a spare node is none, since the add that takes
// the slot may go on to take the node for a new directory. False when a read inside the file
// fails.
bool OccupyDirNodes(platform::File* file, uint32_t rootDir, uint32_t freeDirHead, uint64_t fileSize,
                    OccupancyMap* occupancy) {
  const bool treeRead = ForEachTreeNode(file, rootDir, fileSize, TreeOrder::kSiblingFirst,
                                        [&](uint32_t at, const DirNode&, bool whole) {
                                          if (!whole) {
                                            return ReadFailedInside(fileSize, at, sizeof(DirNode))
                                                       ? TreeStep::kStop
                                                       : TreeStep::kSkipLinks;
                                          }
                                          occupancy->AddNodeUnsealed(at);
                                          return TreeStep::kFollow;
                                        });
  if (!treeRead) return false;
  return ForEachSpareDirNode(file, freeDirHead, fileSize,
                             [&](uint32_t at, const DirNode&, bool whole) {
                               if (!whole) return !ReadFailedInside(fileSize, at, sizeof(DirNode));
                               occupancy->AddSpareNodeUnsealed(at);
                               return true;
                             });
}

}  // namespace

bool PackageEditor::EnsureOccupancy() {
  if (state_.occupancy.built()) return true;
  state_.occupancy.Clear();
  const uint64_t fileSize = package_.FileSize();
  platform::File* file = package_.file_.get();
  if (!OccupyRecords(package_.index_, file, fileSize, &state_.occupancy, &state_.entriesPastEnd)) {
    return false;
  }
  const IndexChain::LinkLimit linkLimit = [this] { return LinkLimit(); };
  const bool remembered =
      !package_.straightforward_ && (state_.chain.known() || state_.chain.Build(file, linkLimit));
  if (!OccupyIndexBlocks(state_.chain, remembered, file, fileSize, &state_.occupancy) ||
      !OccupyDirNodes(file, package_.header_.rootDirOffset(), package_.header_.freeDirHead(),
                      fileSize, &state_.occupancy)) {
    return false;
  }
  // Only a record in doubt has its name hashed (one whose slot overlaps something else: an index
  // entry that names the middle of another file, say); a sound package has none.
  state_.occupancy.Seal([this](uint32_t at) {
    FileRecord record{};
    uint32_t found = 0;
    return ReadRecord(package_.file_.get(), at, &record) &&
           package_.index_.Find(MakeEntryKey(FieldText(record.name)), &found) && found == at;
  });
  return true;
}

uint64_t PackageEditor::LinkLimit() const {
  const uint64_t size = package_.FileSize();
  return package_.writeDepth_ > 0 ? std::min(size, state_.linkLimit) : size;
}

PackageEditor::WriteScope::WriteScope(PackageEditor* editor) : editor_(editor) {
  Package& package = editor_->package_;
  if (package.writeDepth_++ != 0) return;
  // The size the last add or delete left is still the file's while nothing else could change it.
  if (!package.CopiesHold()) package.knownSize_.reset();
  editor_->state_.linkLimit = package.FileSize();
}

PackageEditor::WriteScope::~WriteScope() {
  Package& package = editor_->package_;
  if (--package.writeDepth_ == 0 && !package.CopiesHold()) package.knownSize_.reset();
}

bool PackageEditor::RecordCarries(uint32_t offset, const EntryKey& key, FileRecord* record) {
  return EnsureOccupancy() && state_.occupancy.HasRecord(offset) &&
         ReadRecord(reads(), offset, record) && MakeEntryKey(FieldText(record->name)) == key;
}

bool PackageEditor::IsLinkedRecord(uint32_t offset, FileRecord* record) {
  if (!EnsureOccupancy()) return false;
  // A record that an interrupted add linked but did not index yet lies in space that nothing
  // live holds; anywhere else a record that is not live would be a stored file's bytes.
  if (state_.occupancy.HasRecord(offset)) {
    uint32_t indexed = 0;
    return ReadRecord(reads(), offset, record) &&
           package_.index_.Find(MakeEntryKey(FieldText(record->name)), &indexed) &&
           indexed == offset;
  }
  return uint64_t{offset} + sizeof(FileRecord) <= LinkLimit() &&
         state_.occupancy.IsClear(offset, uint64_t{offset} + sizeof(FileRecord)) &&
         ReadRecord(reads(), offset, record);
}

bool PackageEditor::LeadsForward(uint32_t link, uint32_t offset) {
  if (link == offset) return true;
  // An add or a delete stopped between its two link writes leaves the forward link naming a
  // record that is no longer (or not yet) live, whose own nextInDir still leads on.
  FileRecord stale{};
  return link != 0 && !state_.occupancy.HasRecord(link) && IsLinkedRecord(link, &stale) &&
         stale.nextInDir == offset;
}

bool PackageEditor::UnlinkIsSound(uint32_t offset, const FileRecord& record) {
  if (!EnsureOccupancy()) return false;
  FileRecord neighbour{};
  if (record.prevInDir != 0 && (!IsLinkedRecord(record.prevInDir, &neighbour) ||
                                !LeadsForward(neighbour.nextInDir, offset))) {
    return false;
  }
  if (record.nextInDir != 0 &&
      (!IsLinkedRecord(record.nextInDir, &neighbour) || neighbour.prevInDir != offset)) {
    return false;
  }
  if (record.prevInDir == 0 && record.dirNodeOffset != 0) {
    // The record heads its directory's list: the node must be one of the tree's and lead to it.
    DirNode dir{};
    if (!state_.occupancy.HasNode(record.dirNodeOffset) ||
        !ReadRecord(reads(), record.dirNodeOffset, &dir) || !LeadsForward(dir.firstFile, offset)) {
      return false;
    }
  }
  return true;
}

bool PackageEditor::FirstFileIsSound(uint32_t offset) {
  FileRecord first{};
  return IsLinkedRecord(offset, &first) && first.prevInDir == 0;
}

bool PackageEditor::FreeSlotIsUsable(uint32_t offset, uint32_t capacity) {
  const uint64_t end = uint64_t{offset} + kSlotOverhead + capacity;
  return EnsureOccupancy() && end <= LinkLimit() && state_.occupancy.IsClear(offset, end);
}

bool PackageEditor::SpareNodeIsUsable(uint32_t offset) {
  const uint64_t end = uint64_t{offset} + sizeof(DirNode);
  return EnsureOccupancy() && end <= LinkLimit() &&
         state_.occupancy.IsClear(offset, end, 0, offset);
}

bool PackageEditor::NodeIsUsable(uint32_t offset) {
  return EnsureOccupancy() && state_.occupancy.HasNode(offset);
}

bool PackageEditor::IndexHeadIsUsable(uint32_t block) {
  return EnsureOccupancy() && state_.occupancy.IsBlockHead(block);
}

bool PackageEditor::IndexPlaceIsUsable(uint32_t block, uint64_t place) {
  return EnsureOccupancy() &&
         state_.occupancy.InsideBlock(block, place, place + sizeof(IndexEntry));
}

}  // namespace VFS
