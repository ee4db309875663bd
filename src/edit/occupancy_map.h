// occupancy_map.h - what lies where in a package file, as far as the writing operations must not
// write over it: the slots of the live records, the index blocks of the chain from 240, the
// directory nodes of the tree and the spare nodes of the free directory-node list.
//
// A link read from the file (a free-slot node, a spare directory node, a neighbour in a file list,
// an index entry) is checked against the map before anything is written through it, so that one
// damaged 32-bit field cannot make a write land inside another stored file. The map holds no I/O:
// the package fills it (link_checks.cc) and keeps it in step with every add and delete.
//
// Extents are half-open byte ranges [begin, end) of absolute offsets, sorted within each kind.
// Records are known by their names, blocks and nodes only by the links that lead to them. The
// records come from the index entries; one that is in doubt (its claimed slot overlaps another
// record, an index block or a directory node, which in a sound package none does) is kept only
// when its name hashes to the key that leads to it. Then a record ends where the next record
// begins, a node that reaches into a record or into a block's head or live places is dropped, and a
// block ends where the next thing of any kind begins (the real extent of a block whose capacity was
// damaged, say). A record that is in no doubt is not checked, so a check that takes a record for a
// live one (as a link target) still checks its name. Memory: 8 bytes per live record, grown by a
// quarter at a time, so at most 10 bytes per record; the few blocks and nodes (spare or not) cost 8
// and 4 bytes each. A deleted record stays in place, marked, until the marks make an eighth of
// the records.
#ifndef VFS_EDIT_OCCUPANCY_MAP_H_
#define VFS_EDIT_OCCUPANCY_MAP_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace VFS {

class OccupancyMap {
 public:
  struct Extent {
    uint32_t begin;
    uint32_t end;  // one past the last byte; at most 2^32 - 1
  };

  // Forgets everything; built() is false until Seal.
  void Clear();
  bool built() const { return built_; }

  // Room for `records` record extents, so that filling does not grow the map past them.
  void Reserve(size_t records) { records_.reserve(records); }
  // Filling: extents in any order, then Seal sorts them, drops repeats and cuts them to their real
  // extents as above. `end` is clamped to 2^32 - 1.
  void AddRecordUnsealed(uint32_t begin, uint64_t end) { Push(&records_, begin, end); }
  // `held` ends the block's head and live places, what the loader reads of it (0: the head
  // alone): a node that overlaps them is none.
  void AddBlockUnsealed(uint32_t begin, uint64_t end, uint64_t held = 0);
  void AddNodeUnsealed(uint32_t begin) { nodes_.push_back(begin); }
  void AddSpareNodeUnsealed(uint32_t begin) { spares_.push_back(begin); }
  // `isLive(begin)` tells whether the record at `begin` carries the name of the key that leads to
  // it; Seal asks it only about the records in doubt (null: every record is taken as live).
  using LiveCheck = std::function<bool(uint32_t)>;
  void Seal(const LiveCheck& isLive = nullptr);

  // Keeping in step once built (before that they do nothing). REQUIRES (for the adds): [begin, end)
  // is clear, or lies past everything (appended at the end of the file).
  void AddRecord(uint32_t begin, uint64_t end);
  void RemoveRecord(uint32_t begin);
  void AddBlock(uint32_t begin, uint64_t end);
  // A node of the tree, taken from the spare list when it was one.
  void AddNode(uint32_t begin);

  bool HasRecord(uint32_t begin) const;
  bool HasNode(uint32_t begin) const;
  // Whether [begin, end) lies after the header and overlaps no live record other than the one at
  // `except` (0: none), no index block, no directory node and no spare node other than the one at
  // `exceptSpare` (0: none).
  bool IsClear(uint64_t begin, uint64_t end, uint32_t except = 0, uint32_t exceptSpare = 0) const;
  // Whether `block` is the head of a block of the chain that overlaps no live record and no node
  // (a damaged `next` can lead into a stored file's data).
  bool IsBlockHead(uint32_t block) const;
  // Whether [begin, end) lies inside the real extent of the block whose head is at `block`, after
  // its 76-byte head; IsBlockHead(block) holds.
  bool InsideBlock(uint32_t block, uint64_t begin, uint64_t end) const;

  // Bytes held by the map.
  size_t MemoryBytes() const;

 private:
  static void Push(std::vector<Extent>* extents, uint32_t begin, uint64_t end);
  // A record removed since the map was sealed: an empty extent, which no live one is.
  static bool IsRemoved(const Extent& e) { return e.begin == e.end; }
  // Drops the records in doubt that are not live.
  void DropDoubtfulRecords(const LiveCheck& isLive);
  static void Insert(std::vector<Extent>* extents, Extent extent);
  static bool Overlaps(const std::vector<Extent>& extents, uint64_t begin, uint64_t end,
                       uint32_t except);
  static bool OverlapsNode(const std::vector<uint32_t>& nodes, uint64_t begin, uint64_t end,
                           uint32_t except);

  bool built_ = false;
  std::vector<Extent> records_;   // slot: record, SpaceBlock and capacity; removed ones empty
  size_t removed_ = 0;            // removed records still in records_
  std::vector<Extent> blocks_;    // head and places
  std::vector<Extent> held_;      // head and live places, of the same blocks
  std::vector<uint32_t> nodes_;   // 236 bytes each
  std::vector<uint32_t> spares_;  // likewise
};

}  // namespace VFS

#endif  // VFS_EDIT_OCCUPANCY_MAP_H_
