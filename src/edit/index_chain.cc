// index_chain.cc - remembering the index chain between adds.
#include "edit/index_chain.h"

#include <cstring>

#include "format/record_codec.h"
#include "format/record_io.h"
#include "format/record_write.h"
#include "package/touched_record.h"

namespace VFS {

// Keeps the index chain in memory, so that an add or a delete need not walk the file each time.
// Build fills blocks_ in chain order, and at_ and withRoom_ refer to blocks by their place in it;
// Room and BlockHolding answer from that, while NoteWrite and KeepNewBlock bring it in step with
// what is written. A mismatch drops the whole chain, and the next Room walks it again. The key map
// blockOf_ is a second layer, filled later and able to be dropped alone.
void IndexChain::Forget() {
  known_ = false;
  blocks_.clear();
  at_.clear();
  withRoom_.clear();
  soundAt_ = 0;
  changed_.clear();
  totalCount_ = 0;
  ForgetEntries();
}

void IndexChain::ForgetEntries() {
  blockOf_.Clear();
  entriesTaken_ = false;
  entriesSplit_ = false;
}

bool IndexChain::BlockHolding(platform::File* file, const EntryKey& key, uint32_t* block) {
  if (!known_) return false;
  if (!entriesTaken_) {
    // Every block's live places, each block in one read; the heads are the remembered ones. They
    // go into the map a block at a time (EntryIndex::SetAll): a key met twice leaves the map
    // smaller than the places, and only then is it worked out whether two blocks share a key.
    std::vector<IndexEntry> places;
    std::vector<EntryIndex::Entry> batch;
    uint64_t total = 0;
    for (const Block& b : blocks_) total += b.count;
    blockOf_.Reserve(static_cast<size_t>(total));
    // With counts 3 and 2 the total is 5: five keys in the map end the loop after the first pass,
    // four mean that some key was met twice and the second pass runs.
    for (int pass = 0; pass < 2 && !entriesSplit_; ++pass) {
      // The second pass, one key at a time, tells keys met again in their own block from keys
      // met in two.
      const bool careful = pass == 1;
      if (careful) blockOf_.Clear();
      for (const Block& b : blocks_) {
        if (b.count == 0) continue;
        places.resize(b.count);
        const uint64_t first = uint64_t{b.offset} + sizeof(IndexBlock);
        const size_t bytes = places.size() * sizeof(IndexEntry);
        size_t got = 0;
        if (!file->ReadAt(first, places.data(), bytes, &got) || got != bytes) {
          // Only the key map is given up here; the chain stays known, and RemoveIndexEntry falls
          // back to its walk.
          ForgetEntries();
          return false;
        }
        batch.resize(places.size());
        for (size_t i = 0; i < places.size(); ++i) {
          std::memcpy(batch[i].key.data(), places[i].key, batch[i].key.size());
          batch[i].offset = b.offset;
          uint32_t was = 0;
          // The lookup must come before Set, which would replace the block the key was first met
          // in.
          if (careful && blockOf_.Find(batch[i].key, &was) && was != b.offset) entriesSplit_ = true;
          if (careful) blockOf_.Set(batch[i].key, b.offset);
        }
        if (!careful) blockOf_.SetAll(batch.data(), batch.size());
      }
      if (blockOf_.size() == total) break;
    }
    // Set for a split chain too, so that later calls return false at once instead of reading every
    // block again.
    entriesTaken_ = true;
    if (entriesSplit_) blockOf_.Clear();
  }
  return !entriesSplit_ && blockOf_.Find(key, block);
}

// Before the map is taken there is nothing to note, since the first BlockHolding reads the entry
// from the file.
void IndexChain::NoteEntryAdded(const EntryKey& key, uint32_t block) {
  if (!entriesTaken_ || entriesSplit_) return;
  uint32_t was = 0;
  if (blockOf_.Find(key, &was) && was != block) {
    entriesSplit_ = true;
    blockOf_.Clear();
    return;
  }
  blockOf_.Set(key, block);
}

void IndexChain::NoteEntryRemoved(const EntryKey& key) {
  if (entriesTaken_ && !entriesSplit_) blockOf_.Erase(key);
}

bool IndexChain::Build(platform::File* file, const LinkLimit& linkLimit) {
  Forget();
  if (file == nullptr) return false;
  const uint64_t maxBlocks = file->Size() / sizeof(IndexBlock) + 1;
  const uint64_t limit = linkLimit();
  for (uint32_t at = kIndexStart; at != 0;) {
    if (blocks_.size() >= maxBlocks || at < kHeaderSize ||
        uint64_t{at} + sizeof(IndexBlock) > limit ||
        Touched(at_, sizeof(IndexBlock), at, sizeof(IndexBlock)) != at_.end()) {
      Forget();  // met again, overlapping another head, or longer than the file can hold
      return false;
    }
    IndexBlock head{};
    if (!ReadRecord(file, at, &head)) {
      Forget();
      return false;
    }
    // The size before push_back is the place this block is about to get.
    at_.emplace(at, blocks_.size());
    if (head.count < head.capacity && PlaceEnd(at, head.count) <= kMaxPackageSize) {
      withRoom_.insert(blocks_.size());
    }
    blocks_.push_back({at, head.capacity, head.count, head.next});
    totalCount_ += head.count;
    at = head.next;
  }
  known_ = true;
  return true;
}

bool IndexChain::Room(platform::File* file, const LinkLimit& limit, IndexRoom* room) {
  if (!known_ && !Build(file, limit)) return false;
  const bool hasRoom = !withRoom_.empty();
  // The set is ordered, so its first place is the earliest block with room. With none, the chain's
  // last block is checked, as a new block would be linked from it. A known chain holds at least
  // the block at kIndexStart.
  const Block& block = blocks_[hasRoom ? *withRoom_.begin() : blocks_.size() - 1];
  IndexBlock head{};
  if (!ReadRecord(file, block.offset, &head) || head.capacity != block.capacity ||
      head.count != block.count || head.next != block.next) {
    Forget();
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

// Must run before the old last head is rewritten: NoteWrite accepts the new link only if the block
// already follows in blocks_, and otherwise forgets the chain.
void IndexChain::KeepNewBlock(uint32_t block) {
  if (!known_) return;
  if (block < kHeaderSize ||
      Touched(at_, sizeof(IndexBlock), block, sizeof(IndexBlock)) != at_.end()) {
    Forget();
    return;
  }
  at_.emplace(block, blocks_.size());
  if (PlaceEnd(block, 1) <= kMaxPackageSize) withRoom_.insert(blocks_.size());
  if (soundAt_ != 0) changed_.push_back(blocks_.size());
  blocks_.push_back({block, kNewIndexBlockCapacity, 1, 0});
  totalCount_ += 1;
}

void IndexChain::NoteWrite(uint64_t offset, const void* data, size_t size) {
  if (!known_) return;
  auto touched = Touched(at_, sizeof(IndexBlock), offset, size);
  if (touched == at_.end()) return;
  if (touched->first != offset || size != sizeof(IndexBlock)) {
    Forget();
    return;
  }
  IndexBlock head;
  DecodeRecord(data, size, &head);
  const size_t place = touched->second;
  Block& block = blocks_[place];
  // The expected link comes from the order of blocks_, not from block.next, which is still 0 for
  // the old last block when its link to a new block is written.
  const uint32_t next = place + 1 < blocks_.size() ? blocks_[place + 1].offset : 0;
  if (head.capacity != block.capacity || head.next != next) {
    Forget();
    return;
  }
  if (head.count != block.count && soundAt_ != 0) {
    // A long run of changes with no check between them is checked whole.
    if (changed_.size() >= 64) {
      soundAt_ = 0;
      changed_.clear();
    } else {
      // A place may be listed more than once, so the bound above counts changes, not blocks.
      changed_.push_back(place);
    }
  }
  // Uses the old block.count, so it must precede the assignment below: a total of 70 with a count
  // going from 10 to 11 becomes 71.
  totalCount_ = totalCount_ - block.count + head.count;
  block.count = head.count;
  block.next = head.next;
  // A block of capacity 64 leaves the set when its count reaches 64 and returns at 63, ahead of
  // later blocks again.
  if (head.count < head.capacity && PlaceEnd(block.offset, head.count) <= kMaxPackageSize) {
    withRoom_.insert(place);
  } else {
    withRoom_.erase(place);
  }
}

}  // namespace VFS
