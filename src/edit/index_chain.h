// index_chain.h - the index chain from 240 as the package file holds it, remembered between adds:
// each block's offset, capacity, count and link, and which blocks can take an entry.
//
// The chain follows every write through the package's file (NoteWrite): an add changes a block
// head only by rewriting it whole, so what is remembered stays what the file holds. A write that
// touches a head in any other way, a head that no longer reads back as remembered, and a chain
// that a fresh walk would not give back from what is kept (a block met twice, heads that overlap,
// no 0 link at the end) make it forget everything; it is then walked afresh at the next need.
#ifndef VFS_EDIT_INDEX_CHAIN_H_
#define VFS_EDIT_INDEX_CHAIN_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "format/entry_key.h"
#include "format/records.h"
#include "package/entry_index.h"
#include "platform/env.h"

namespace VFS {

// Where the next index entry would go.
struct IndexRoom {
  // The first block along the chain from 240 with a free place, and its head as read; 0: none.
  uint32_t block = 0;
  IndexBlock head{};
  // The byte after the place the entry would take (0 when `block` is 0).
  uint64_t end = 0;
  // The last block whose head was read whole; 0: none.
  uint32_t last = 0;
  // A head inside the file could not be read: where the chain ends is not known.
  bool readFailed = false;
};

// The byte after place `count` of the block at `block`: where an entry added there ends.
inline uint64_t PlaceEnd(uint32_t block, uint32_t count) {
  return uint64_t{block} + sizeof(IndexBlock) + sizeof(IndexEntry) * (uint64_t{count} + 1);
}

class IndexChain {
 public:
  // Whether a chain is remembered.
  bool known() const { return known_; }
  void Forget();
  // The bound a link must stay inside: the package's size when the add or delete began.
  using LinkLimit = std::function<uint64_t()>;
  // Walks the whole chain from 240 in `file` and remembers it when it ends with a 0 link, every
  // head read whole and inside the link limit, no block met twice and no two heads overlapping.
  // Whether it is remembered.
  bool Build(platform::File* file, const LinkLimit& limit);
  // The room the remembered chain gives (walking it first when none is known); the head it names
  // is read from `file` all the same. False, and the chain forgotten, when that head does not
  // read back as remembered.
  bool Room(platform::File* file, const LinkLimit& limit, IndexRoom* room);
  // The block just appended at `block` with one entry, about to be linked from the chain's last.
  void KeepNewBlock(uint32_t block);
  // A write of `size` bytes at `offset` went through the package's file.
  void NoteWrite(uint64_t offset, const void* data, size_t size);

  struct Block {
    uint32_t offset;
    uint32_t capacity;
    uint32_t count;
    uint32_t next;
  };
  // Which block of the remembered chain holds the live entry of `key`, into `*block`. The blocks
  // of every live entry are taken from `file` at the first need (one read of each block's live
  // places, as a delete walking the chain makes them) and then follow the adds and deletes
  // (NoteEntryAdded, NoteEntryRemoved), so that a delete reads the one block that holds its
  // entry. False when no chain is remembered, a read fails, the map does not hold `key`, or some
  // key is live in more than one block (a damaged package, whose deletes walk the whole chain).
  bool BlockHolding(platform::File* file, const EntryKey& key, uint32_t* block);
  // An entry of `key` went into the block at `block`.
  void NoteEntryAdded(const EntryKey& key, uint32_t block);
  // Every live entry of `key` left the chain.
  void NoteEntryRemoved(const EntryKey& key);
  // Gives up the blocks of the live entries (taken again at the next need).
  void ForgetEntries();

  // What IndexCountsAreSound found of the remembered chain: every block sound, in ascending file
  // order and apart, at a file size of `soundAt()` (0: not found so, or changed in a way that
  // needs the whole chain checked again). Blocks whose count changed since, or that were added,
  // are listed in changed(); the rest are as they were then. A larger file keeps a sound block
  // sound, so only the changed ones need a look.
  uint64_t soundAt() const { return soundAt_; }
  const std::vector<size_t>& changed() const { return changed_; }
  void MarkSound(uint64_t fileSize) {
    soundAt_ = fileSize;
    changed_.clear();
  }
  // The live entries of all blocks together, as the counts say.
  uint64_t totalCount() const { return totalCount_; }

  // The remembered blocks in chain order; empty unless known().
  const std::vector<Block>& blocks() const { return blocks_; }

 private:
  bool known_ = false;
  std::vector<Block> blocks_;      // in chain order
  std::map<uint32_t, size_t> at_;  // head offset to place in blocks_
  std::set<size_t> withRoom_;      // places in blocks_ of the blocks that can take an entry
  uint64_t soundAt_ = 0;
  std::vector<size_t> changed_;  // places in blocks_, while soundAt_ != 0
  uint64_t totalCount_ = 0;
  // The block of each live entry, by key (EntryIndex's offset is the block's); taken when
  // entriesTaken_, and of no use when some key is live in two blocks (entriesSplit_).
  EntryIndex blockOf_;
  bool entriesTaken_ = false;
  bool entriesSplit_ = false;
};

}  // namespace VFS

#endif  // VFS_EDIT_INDEX_CHAIN_H_
