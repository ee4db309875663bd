// index_write.cc - keeping the on-disk index chain in step: adding an entry (growing the chain by
// a block of 64 places at the end of the file) and removing one.
//
// Both walk the chain from offset 240, as the loader does, whatever the header's indexHead says:
// an entry put on any other chain would be lost at the next open. Each walk is bounded like the
// loader's: a block met a second time, or more blocks than the file can hold, end it.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

#include "edit/package_editor.h"
#include "format/chain_walk.h"
#include "format/record_codec.h"
#include "format/record_io.h"
#include "format/record_write.h"
#include "package/durability.h"
#include "platform/env.h"

namespace VFS {

namespace {

uint64_t PlaceOffset(uint32_t block, uint64_t place) {
  return uint64_t{block} + sizeof(IndexBlock) + sizeof(IndexEntry) * place;
}

}  // namespace

IndexRoom PackageEditor::FindIndexRoom() {
  IndexRoom room;
  const IndexChain::LinkLimit linkLimit = [this] { return LinkLimit(); };
  if (!package_.straightforward_ && state_.chain.Room(reads(), linkLimit, &room)) {
    return room;
  }
  const uint64_t fileSize = package_.FileSize();
  // A link that led past the end of the file before this add ends the chain, as it did then, even
  // when the add has since written something there.
  const uint64_t limit = LinkLimit();
  ChainWalk walk(kIndexStart, fileSize, sizeof(IndexBlock));
  for (uint32_t at = 0; walk.Next(&at);) {
    if (uint64_t{at} + sizeof(IndexBlock) > limit) break;
    IndexBlock head{};
    // A head that runs past the end of the file counts as a full block that ends the chain. One
    // that lies inside it and still cannot be read must not be taken for the end: a new block
    // linked from the block before it would cut off the rest of the chain.
    if (!ReadRecord(package_.file_.get(), at, &head)) {
      room.readFailed = uint64_t{at} + sizeof(IndexBlock) <= fileSize;
      break;
    }
    room.last = at;
    if (head.count < head.capacity) {
      uint64_t end = PlaceOffset(at, head.count) + sizeof(IndexEntry);
      if (end <= kMaxPackageSize) {
        room.block = at;
        room.end = end;
        room.head = head;
        return room;
      }
    }
    walk.Follow(head.next);
  }
  return room;
}

bool PackageEditor::IndexCountsAreSound() {
  const uint64_t fileSize = package_.FileSize();
  // The loader's budget of places across the chain (LoadIndex); one place is kept for an add.
  uint64_t budget = fileSize / sizeof(IndexEntry) + 1;
  // What the loader reads of each block and what an add or a delete may change in it: its
  // capacity, count and next, and its live places with the one the next entry would take.
  std::vector<std::pair<uint64_t, uint64_t>> used;
  auto fits = [&budget, &used, fileSize](uint32_t at, uint32_t capacity, uint32_t count) {
    if (count > capacity || PlaceOffset(at, count) > fileSize || count >= budget) return false;
    budget -= count;
    used.emplace_back(at, uint64_t{at} + offsetof(IndexBlock, reserved));
    const uint32_t places = count < capacity ? count + 1 : count;
    if (places != 0) used.emplace_back(PlaceOffset(at, 0), PlaceOffset(at, places));
    return true;
  };
  // No two blocks share a byte of that (a damaged `next` that leads into the block at 240, say):
  // an entry or a count written into one would change what the loader reads of the other.
  auto apart = [&used] {
    if (!std::is_sorted(used.begin(), used.end())) std::sort(used.begin(), used.end());
    for (size_t i = 1; i < used.size(); ++i) {
      if (used[i].first < used[i - 1].second) return false;
    }
    return true;
  };
  const IndexChain::LinkLimit linkLimit = [this] { return LinkLimit(); };
  if (!package_.straightforward_ &&
      (state_.chain.known() || state_.chain.Build(package_.file_.get(), linkLimit))) {
    // Every add checks the whole remembered chain, so this runs once per add over a chain that
    // grows with the package. Blocks are appended at the end of the file, so their spans nearly
    // always come in ascending order; then they are checked as they come, and only an unordered
    // chain collects and sorts them as the walk below does.
    const std::vector<IndexChain::Block>& blocks = state_.chain.blocks();
    // Found sound before, at this size or a smaller one: only the blocks whose counts changed
    // since (and the new ones) can have gone wrong, against their neighbours in file order, and
    // the budget holds as long as all the counts together stay within it (a block fails it only
    // when the counts up to it reach it).
    if (state_.chain.soundAt() != 0 && state_.chain.soundAt() <= fileSize &&
        state_.chain.totalCount() < fileSize / sizeof(IndexEntry) + 1) {
      // Where the bytes that the loader reads of a block end: its live places and the next one,
      // else its head's fields.
      auto spanEnd = [&blocks](size_t p) {
        const IndexChain::Block& b = blocks[p];
        const uint32_t places = b.count < b.capacity ? b.count + 1 : b.count;
        return places != 0 ? PlaceOffset(b.offset, places)
                           : uint64_t{b.offset} + offsetof(IndexBlock, reserved);
      };
      bool sound = true;
      for (size_t p : state_.chain.changed()) {
        const IndexChain::Block& b = blocks[p];
        sound = sound && b.count <= b.capacity && PlaceOffset(b.offset, b.count) <= fileSize &&
                (p == 0 || spanEnd(p - 1) <= b.offset) &&
                (p + 1 == blocks.size() || spanEnd(p) <= blocks[p + 1].offset);
      }
      if (sound) {
        state_.chain.MarkSound(fileSize);
        return true;
      }
    }
    bool ordered = true;
    bool separate = true;
    std::pair<uint64_t, uint64_t> last{0, 0};
    auto note = [&](uint64_t begin, uint64_t end) {
      const std::pair<uint64_t, uint64_t> span{begin, end};
      if (span < last) {
        ordered = false;
      } else if (span.first < last.second) {
        separate = false;
      }
      last = span;
    };
    for (const IndexChain::Block& block : blocks) {
      const uint32_t at = block.offset;
      const uint32_t count = block.count;
      if (count > block.capacity || PlaceOffset(at, count) > fileSize || count >= budget) {
        return false;
      }
      budget -= count;
      note(at, uint64_t{at} + offsetof(IndexBlock, reserved));
      const uint32_t places = count < block.capacity ? count + 1 : count;
      if (places != 0) note(PlaceOffset(at, 0), PlaceOffset(at, places));
    }
    if (ordered) {
      if (separate) state_.chain.MarkSound(fileSize);
      return separate;
    }
    budget = fileSize / sizeof(IndexEntry) + 1;
    used.reserve(2 * blocks.size());
    for (const IndexChain::Block& block : blocks) fits(block.offset, block.capacity, block.count);
    return apart();
  }
  // The walk of LoadIndex; a head it cannot read ends it, as it ends the load.
  const uint64_t limit = LinkLimit();
  const uint64_t maxBlocks = fileSize / sizeof(IndexBlock) + 1;
  std::unordered_set<uint32_t> visited;
  for (uint32_t at = kIndexStart; at != 0 && visited.size() < maxBlocks;) {
    if (!visited.insert(at).second || uint64_t{at} + sizeof(IndexBlock) > limit) break;
    IndexBlock head{};
    if (!ReadRecord(package_.file_.get(), at, &head)) break;
    if (!fits(at, head.capacity, head.count)) return false;
    at = head.next;
  }
  return apart();
}

uint32_t PackageEditor::IndexLinkPastEnd() {
  // A remembered chain ends with a 0 link, every head inside the link limit.
  const IndexChain::LinkLimit linkLimit = [this] { return LinkLimit(); };
  if (!package_.straightforward_ &&
      (state_.chain.known() || state_.chain.Build(package_.file_.get(), linkLimit))) {
    return 0;
  }
  const uint64_t limit = LinkLimit();
  ChainWalk walk(kIndexStart, package_.FileSize(), sizeof(IndexBlock));
  for (uint32_t at = 0; walk.Next(&at);) {
    if (uint64_t{at} + sizeof(IndexBlock) > limit) return at;
    IndexBlock head{};
    if (!ReadRecord(package_.file_.get(), at, &head)) return 0;
    walk.Follow(head.next);
  }
  return 0;
}

bool PackageEditor::AddIndexEntry(const FileRecord& record, uint32_t recordOffset) {
  return AddIndexEntry(MakeEntryKey(FieldText(record.name)), recordOffset);
}

bool PackageEditor::AddIndexEntry(const EntryKey& key, uint32_t recordOffset) {
  IndexEntry entry{};
  std::memcpy(entry.key, key.data(), key.size());
  entry.recordOffset = recordOffset;

  IndexRoom room = FindIndexRoom();
  if (room.readFailed) return false;
  if (room.block != 0) {
    IndexBlock head = room.head;
    uint32_t place = static_cast<uint32_t>(PlaceOffset(room.block, head.count));
    // A capacity larger than the block's room would put the entry over what follows the block.
    if (!IndexPlaceIsUsable(room.block, place)) return false;
    // The place lies past the count: nothing reads it until the count names it, and the count
    // goes out only once the entry is on the device, so an entry torn by a power cut is never
    // read.
    HoldNextAs(LinkPhase::kBack);
    if (!WriteRecord(package_.file_.get(), place, entry)) return false;
    ++head.count;
    if (!Barrier(LinkPhase::kCount) || !WriteRecord(package_.file_.get(), room.block, head))
      return false;
    state_.chain.NoteEntryAdded(key, room.block);
    return true;
  }
  // Every block is full: a new block goes at the end of the file and the chain's last block links
  // to it. Without a block at 240 whose head reads whole the new block could not be reached, and
  // a last head that lies in a stored file's data must not be rewritten.
  if (room.last == 0 || !IndexHeadIsUsable(room.last)) return false;

  IndexBlock head{};
  head.capacity = kNewIndexBlockCapacity;
  head.count = 1;
  head.next = 0;
  IndexEntry places[kNewIndexBlockCapacity] = {};
  places[0] = entry;
  bool written = false;
  uint32_t block = 0;
  if (package_.KeepsStreamForWriting()) {
    // The kept stream writes at the end it knows, into the file every other write of the add goes
    // to (a path renamed over since the open names another file).
    const uint64_t end = package_.FileSize();
    block = static_cast<uint32_t>(end);
    if (end >= sizeof(PackageHeader) &&
        PlaceOffset(0, kNewIndexBlockCapacity) + end <= kMaxPackageSize) {
      written = package_.file_->Seek(block) && WriteNextRecord(package_.file_.get(), head) &&
                package_.file_->Flush() && package_.file_->Write(places, sizeof(places)) &&
                package_.file_->Flush();
    }
    if (!written || !package_.ReopenForWriting()) return false;
  } else {
    // The new block is appended through a stream of its own; the package keeps its stream until
    // the block is written, so that a failure leaves it readable.
    std::unique_ptr<platform::File> append = package_.env_->Open(package_.localPath_, "a+b");
    if (append == nullptr) return false;
    int64_t at = append->SeekToEnd() ? append->Tell64() : -1;
    block = static_cast<uint32_t>(at);
    if (at >= 0 &&
        PlaceOffset(0, kNewIndexBlockCapacity) + static_cast<uint64_t>(at) <= kMaxPackageSize) {
      written = WriteNextRecord(append.get(), head) && append->Flush() &&
                append->Write(places, sizeof(places)) && append->Flush();
    }
    append.reset();
    package_.knownSize_.reset();  // grown past the stream's writes
    package_.unsynced_ = true;    // written past the stream, which tells only its own writes
    if (!written || !package_.ReopenForWriting()) return false;
  }
  state_.chain.KeepNewBlock(block);
  state_.occupancy.AddBlock(block, PlaceOffset(block, kNewIndexBlockCapacity));

  IndexBlock last{};
  if (!ReadRecord(package_.file_.get(), room.last, &last)) return false;
  last.next = block;
  if (!Barrier(LinkPhase::kCount) || !WriteRecord(package_.file_.get(), room.last, last))
    return false;
  state_.chain.NoteEntryAdded(key, block);
  return true;
}

bool PackageEditor::RemoveIndexEntry(uint32_t start, const EntryKey& key) {
  // The remembered chain knows which block holds the key's entry: that block alone is read and
  // changed, exactly as the walk below changes it when it gets there (it changes no other block,
  // since no other holds the key). Should the block not hold the key after all, the walk runs.
  uint32_t holder = 0;
  const IndexChain::LinkLimit linkLimit = [this] { return LinkLimit(); };
  if (!package_.straightforward_ && start == kIndexStart &&
      (state_.chain.known() || state_.chain.Build(package_.file_.get(), linkLimit)) &&
      state_.chain.BlockHolding(package_.file_.get(), key, &holder)) {
    bool found = false;
    if (!RemoveIndexEntryFrom(holder, key, true, &found)) return false;
    if (found) {
      state_.chain.NoteEntryRemoved(key);
      return true;
    }
    state_.chain.ForgetEntries();
  }
  bool found = false;
  if (!RemoveIndexEntryFrom(start, key, false, &found)) return false;
  state_.chain.NoteEntryRemoved(key);
  return true;
}

bool PackageEditor::RemoveIndexEntryFrom(uint32_t start, const EntryKey& key, bool oneBlock,
                                         bool* found) {
  const uint64_t fileSize = package_.FileSize();
  const uint64_t fileEnd = std::min<uint64_t>(fileSize, kMaxPackageSize);
  const uint64_t maxBlocks = fileEnd / sizeof(IndexBlock) + 1;
  // The loader's budget (LoadIndex): the walk looks at the places the next load reads, and no
  // more, so that blocks which overlap and claim more places than the file holds cost work in
  // proportion to the file, not to its square. Moving an entry costs one read and two writes;
  // the moves together are held to the same budget.
  uint64_t placeBudget = fileSize / sizeof(IndexEntry) + 1;
  uint64_t moveBudget = placeBudget;
  constexpr uint32_t kChunk = 4096;  // places read at once: 96 KiB
  std::vector<IndexEntry> places;    // the live places of one block
  struct Move {
    uint32_t place;
    IndexEntry entry;
  };
  std::vector<Move> moves;
  std::unordered_set<uint32_t> visited;
  for (uint32_t at = start; at != 0 && visited.size() < maxBlocks && placeBudget > 0;) {
    if (!visited.insert(at).second) break;
    IndexBlock head{};
    // A head that runs past the end of the file ends the walk with nothing removed; one inside
    // the file that cannot be read is a failure, since the entry may lie behind it.
    if (!ReadRecord(package_.file_.get(), at, &head)) {
      return uint64_t{at} + sizeof(IndexBlock) > fileEnd;
    }
    // The live places that lie inside the file: the loader read no more of a larger count.
    const uint64_t first = PlaceOffset(at, 0);
    const uint64_t room = fileEnd > first ? (fileEnd - first) / sizeof(IndexEntry) : 0;
    uint32_t live = static_cast<uint32_t>(std::min<uint64_t>(head.count, room));
    // Every live copy of the key goes: the loader takes the last copy along the chain, so one left
    // behind would bring the deleted file back at the next open, naming a slot that is free.
    const uint32_t seen = static_cast<uint32_t>(std::min<uint64_t>(live, placeBudget));
    places.resize(seen);
    for (uint32_t from = 0; from < seen; from += kChunk) {
      const uint32_t chunk = std::min(kChunk, seen - from);
      const uint32_t chunkAt = static_cast<uint32_t>(PlaceOffset(at, from));
      size_t got = 0;
      if (!package_.file_->SeekLater(chunkAt) ||
          !package_.file_->ReadAt(chunkAt, places.data() + from, chunk * sizeof(IndexEntry),
                                  &got) ||
          got != chunk * sizeof(IndexEntry)) {
        return false;
      }
    }
    auto matches = [&key](const IndexEntry& entry) {
      return std::memcmp(entry.key, key.data(), key.size()) == 0;
    };
    const uint32_t block = at;
    placeBudget -= seen;
    at = oneBlock ? 0 : head.next;
    if (std::none_of(places.begin(), places.end(), matches)) continue;
    *found = true;
    // The block's last live entry moves into each vacated place (onto itself when it is the
    // match); its old place keeps its bytes and only the count marks it free. The moves are worked
    // out in memory first.
    moves.clear();
    const std::vector<IndexEntry> before = places;
    uint32_t remaining = live;
    for (uint32_t i = 0; i < std::min(seen, remaining);) {
      if (!matches(places[i])) {
        ++i;
        continue;
      }
      if (moveBudget-- == 0) return false;
      const uint32_t last = remaining - 1;
      IndexEntry moved{};
      if (last < seen) {
        moved = places[last];
      } else if (!ReadRecord(package_.file_.get(), static_cast<uint32_t>(PlaceOffset(block, last)),
                             &moved)) {
        return false;
      }
      moves.push_back({i, moved});
      --remaining;
      places[i] = moved;  // place i now holds the moved entry: look at it again
    }
    // A damaged block can hold another key twice with different offsets; the loader takes the
    // later copy, and a move that put a copy in front of another would change which one that is.
    // Such a block is left as it is and the delete fails before it writes here.
    auto lastOffset = [&key](const std::vector<IndexEntry>& entries, uint32_t count,
                             const IndexEntry& of, uint32_t* offset) {
      bool found = false;
      for (uint32_t i = 0; i < count; ++i) {
        if (std::memcmp(entries[i].key, of.key, sizeof(of.key)) == 0) {
          *offset = entries[i].recordOffset;
          found = true;
        }
      }
      return found && std::memcmp(of.key, key.data(), key.size()) != 0;
    };
    for (const Move& move : moves) {
      uint32_t was = 0;
      uint32_t now = 0;
      if (lastOffset(before, seen, move.entry, &was) &&
          (!lastOffset(places, std::min(seen, remaining), move.entry, &now) || now != was)) {
        return false;
      }
    }
    for (const Move& move : moves) {
      if (!WriteMovedEntry(static_cast<uint32_t>(PlaceOffset(block, move.place)), move.entry)) {
        return false;
      }
      head.count = --live;
      if (!Barrier() || !WriteRecord(package_.file_.get(), block, head)) return false;
    }
  }
  return true;
}

bool PackageEditor::WriteMovedEntry(uint32_t place, const IndexEntry& entry) {
  if (!Barrier()) return false;
  const uint32_t boundary = (place / kSectorBytes + 1) * kSectorBytes;
  if (boundary >= place + sizeof(IndexEntry) || CurrentDurability() == DurabilityLevel::kNone) {
    return WriteRecord(package_.file_.get(), place, entry);
  }
  uint8_t bytes[sizeof(IndexEntry)];
  EncodeRecord(entry, bytes);
  const size_t first = boundary - place;
  return package_.file_->WriteAt(place, bytes, first) && package_.file_->Flush() && Barrier() &&
         package_.file_->WriteAt(boundary, bytes + first, sizeof(bytes) - first) &&
         package_.file_->Flush();
}

}  // namespace VFS
