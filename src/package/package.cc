// package.cc - the members of Package: opening a package, loading its index chain, looking entries
// up, reopening, the streams lent to the host, the slots handles open and hold, what the writes
// remember.
#include "package/package.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "format/chain_walk.h"
#include "format/path_normalize.h"
#include "format/record_codec.h"
#include "format/record_io.h"
#include "package/batch_holding.h"
#include "package/durability.h"
#include "package/index_filler.h"
#include "package/read_mode.h"
#include "platform/env.h"
#include "platform/thread_state.h"

namespace VFS {

Package::~Package() {
  // A batch still open when the package goes: its writes reach the device now.
  if (editorMemory_ != nullptr) editorMemory_->SyncOwed();
  RetireFile();
  lent_.Clear();
  index_.Clear();
  ClearDirMap();
}

bool Package::OpenPackage(const std::string& key, const std::string& localPath) {
  ClearDirMap();
  lock_ = HeldLock{};
  std::unique_ptr<platform::File> file = env_->Open(localPath, "rb");
  if (file == nullptr) return false;
  // The reader: a second File on the package, never replaced, through which handles read at
  // absolute offsets from any thread and which holds the package's lock between processes
  // (open_lock.h), taken before the header is read. It is opened for writing where it can be,
  // since an exclusive lock needs that.
  const OpenLockSetting setting = CurrentOpenLock();
  std::unique_ptr<platform::File> reader;
  bool waited = false;
  switch (OpenLockedFile(env_, localPath, setting, &reader, &waited)) {
    case OpenLockResult::kOpenFailed:
      return false;
    case OpenLockResult::kBusy:
      lock_.refused = true;
      return false;
    case OpenLockResult::kLocked:
      lock_.held = setting.mode;
      break;
    case OpenLockResult::kUnlocked:
      break;
  }
  lock_.writesConvert = setting.mode != LockMode::kNone;
  lock_.heldByCaller = setting.mode == LockMode::kNone && setting.heldByCaller;
  if (waited && !(reader->Id() == file->Id())) {
    // The reader was opened again on the file that the path names now: so is the stream.
    file = env_->Open(localPath, "rb");
    if (file == nullptr) return false;
  }
  path_ = key;
  localPath_ = localPath;
  file_ = std::move(file);
  // Reads from other threads see what a batch holds back as the package's own reads do.
  reader_ = reader != nullptr
                ? std::make_unique<HeldFile>(std::move(reader), batch_.writes, nullptr)
                : nullptr;
  MapReads(DefaultReadMode() == ReadModeSetting::kMapped);
  file_->ObserveWrites(this);  // its writes reach OnWrite
  if (!header_.Read(file_.get())) return false;
  LoadIndex(kIndexStart);
  return true;
}

namespace {

// The reads of one index load. A load makes its reads past the stream (File::ReadPositional), one
// for each block's head and the places that usually follow it, while remembering the last read
// that reading head by head and chunk by chunk through the stream would have made: that one is
// then made through the stream at the end, so that the stream is left as those reads leave it.
// The first read that comes back short of what the stream would have been asked for (the file
// ends or cannot be read) goes through the stream instead, and so does every read after it: a
// damaged or failing file is read exactly as the stream reads it.
class IndexReads {
 public:
  explicit IndexReads(platform::File* file) : file_(file) {}

  // The head of the block at `at`, with as many of the places after it as `room` allows in the
  // same read (they are then served by Places); false when the head is not read whole.
  bool Head(uint32_t at, uint64_t room, IndexBlock* head) {
    if (!direct_) return ReadRecord(file_, at, head);
    const size_t want = sizeof(IndexBlock) + static_cast<size_t>(room) * sizeof(IndexEntry);
    if (buffer_.size() < want) buffer_.resize(want);
    const size_t got = file_->ReadPositional(at, buffer_.data(), want);
    if (got < sizeof(IndexBlock)) {
      direct_ = false;
      return ReadRecord(file_, at, head);
    }
    DecodeRecord(buffer_.data(), got, head);
    bufferAt_ = at;
    bufferSize_ = got;
    last_ = {at, sizeof(IndexBlock), true};
    return true;
  }

  // Up to `count` places from `offset`; `*whole` is the count of places read whole. The places
  // lie in the read of their block's head when it holds them, else in `spare`.
  const uint8_t* Places(uint64_t offset, size_t count, std::vector<uint8_t>* spare, size_t* whole) {
    const size_t bytes = count * sizeof(IndexEntry);
    if (direct_) {
      last_ = {offset, bytes, false};
      if (offset >= bufferAt_ && offset + bytes <= bufferAt_ + bufferSize_) {
        *whole = count;
        return buffer_.data() + (offset - bufferAt_);
      }
    }
    if (spare->size() < bytes) spare->resize(bytes);
    if (direct_ && file_->ReadPositional(offset, spare->data(), bytes) == bytes) {
      *whole = count;
      return spare->data();
    }
    direct_ = false;
    size_t got = 0;
    file_->ReadAt(offset, spare->data(), bytes, &got);
    *whole = got / sizeof(IndexEntry);
    return spare->data();
  }

  // Makes the last read again through the stream, when the reads went past it.
  void Finish() {
    if (!direct_ || last_.size == 0) return;
    if (last_.head) {
      IndexBlock head;
      ReadRecord(file_, static_cast<uint32_t>(last_.offset), &head);
      return;
    }
    if (buffer_.size() < last_.size) buffer_.resize(last_.size);
    size_t got = 0;
    file_->ReadAt(last_.offset, buffer_.data(), last_.size, &got);
  }

 private:
  struct Read {
    uint64_t offset = 0;
    size_t size = 0;  // 0: none yet
    bool head = false;
  };
  platform::File* file_;
  bool direct_ = true;  // reads go past the stream
  std::vector<uint8_t> buffer_;
  uint64_t bufferAt_ = 0;
  size_t bufferSize_ = 0;
  Read last_;
};

}  // namespace

void Package::LoadIndex(uint32_t start) {
  const uint64_t fileSize = FileSize();
  // Blocks of a sound package do not overlap, so all of their places together fit in the file; a
  // chain of overlapping blocks with lying counts would otherwise cost time quadratic in its size.
  uint64_t placeBudget = fileSize / sizeof(IndexEntry) + 1;
  constexpr uint64_t kChunk = 4096;
  // From this many entries on, entering them takes long enough to be worth a thread of its own
  // (measured: at 100,000 the hand-over between the threads costs more than it saves, at
  // 1,000,000 the second thread takes a fifth off).
  constexpr uint64_t kFilledApartFrom = 262144;
  // The places are entered into the table as they are read, a batch of up to kChunk at a time (in
  // chain order, so that a key met again later along the chain keeps the later offset): gathering
  // them all first, to size the table once, would take a second block of fresh memory as large
  // as the table, and first touches of fresh pages cost as much as the inserts; growing the table
  // as they come would move every entry again once or twice. The header's count of files sizes
  // the table, but only as far as the places read back it: a crafted header, or a sparse file
  // whose size claims far more than it holds, must not make the load ask for memory that no entry
  // read justifies. So the first batches are held until they make an eighth of the count (or the
  // chain ends); the table is then reserved for the count, at most eight times the entries held,
  // and they go in. A sound package, whose count is true, gets its table in one go; a lying one
  // gets a table within eight times the entries it really holds, which grows if more come and is
  // shrunk at the end if far fewer did.
  const uint64_t hinted = std::min<uint64_t>(header_.fields().fileCount, placeBudget);
  const uint64_t heldEnough = (hinted + 7) / 8;
  std::vector<std::unique_ptr<EntryIndex::Entry[]>> held;  // full batches not entered yet
  uint64_t heldEntries = 0;
  bool reserved = false;
  // An index of many entries is entered by a second thread (index_filler.h) once the table is
  // reserved, while this one reads on; the all-zero key, which the table keeps beside its slots,
  // is then entered after the filler is done (its last offset, as entering it at once leaves it).
  IndexFiller filler(&index_, kChunk);
  std::optional<uint32_t> zeroKeyOffset;
  // Enters `count` entries of `full`, which is then free to be filled again (unless `last`).
  auto enter = [&](std::unique_ptr<EntryIndex::Entry[]>* full, size_t count, bool last) {
    if (!filler.started()) {
      index_.SetAll(full->get(), count);
      return;
    }
    filler.Add(std::move(*full), count);
    if (!last) *full = filler.Spare();
  };
  auto enterHeld = [&](uint64_t entries) {
    index_.Reserve(index_.size() +
                   static_cast<size_t>(std::max(entries, std::min(hinted, 8 * entries))));
    if (hinted >= kFilledApartFrom && std::thread::hardware_concurrency() > 1) filler.Start();
    for (auto& full : held) enter(&full, kChunk, true);
    held.clear();
    reserved = true;
  };
  // Only places with a key other than the all-zero one go into the batch, since the all-zero key
  // takes no room in the table: places that read as zeros (the holes of a sparse file whose size
  // claims far more than it holds) then cost no memory.
  std::unique_ptr<EntryIndex::Entry[]> batch(new EntryIndex::Entry[kChunk]);
  size_t batchSize = 0;
  std::vector<uint8_t> chunkPlaces;
  IndexReads reads(file_.get());
  ChainWalk walk(start, fileSize, sizeof(IndexBlock));
  for (uint32_t at = 0; placeBudget > 0 && walk.Next(&at);) {
    // A block as an add makes it is read in one go with its places.
    const uint64_t placesStart = static_cast<uint64_t>(at) + sizeof(IndexBlock);
    const uint64_t room =
        fileSize > placesStart ? (fileSize - placesStart) / sizeof(IndexEntry) : 0;
    IndexBlock head{};
    if (!reads.Head(at, std::min<uint64_t>({room, placeBudget, kNewIndexBlockCapacity}), &head))
      break;
    if (head.count != 0) {
      // Places that lie inside the file after the head; a larger count is cut to them.
      uint64_t wanted = std::min<uint64_t>({head.count, room, placeBudget});
      placeBudget -= wanted;
      // Read in chunks of at most 4096 places; a short read keeps the places read whole.
      for (uint64_t done = 0; done < wanted;) {
        size_t chunk = static_cast<size_t>(wanted - done < kChunk ? wanted - done : kChunk);
        size_t whole = 0;
        const uint8_t* read =
            reads.Places(placesStart + done * sizeof(IndexEntry), chunk, &chunkPlaces, &whole);
        // The all-zero key is entered at once; entering it in chain order as met leaves it with
        // the offset of its last copy, as entering it with the others would.
        for (size_t i = 0; i < whole;) {
          EntryIndex::Entry* out = batch.get() + batchSize;
          for (const size_t end = i + std::min<size_t>(whole - i, kChunk - batchSize); i < end;
               ++i) {
            const uint8_t* place = read + i * sizeof(IndexEntry);
            uint64_t words[2];
            uint32_t offset;
            std::memcpy(words, place + offsetof(IndexEntry, key), sizeof words);
            std::memcpy(&offset, place + offsetof(IndexEntry, recordOffset), sizeof offset);
            if ((words[0] | words[1]) == 0) {
              if (filler.started()) {
                zeroKeyOffset = offset;
              } else {
                index_.Set(EntryKey{}, offset);
              }
              continue;
            }
            std::memcpy(out->key.data(), words, sizeof words);
            out->offset = offset;
            ++out;
          }
          batchSize = static_cast<size_t>(out - batch.get());
          if (batchSize == kChunk) {
            if (reserved) {
              enter(&batch, batchSize, false);
            } else {
              held.push_back(std::move(batch));
              batch.reset(new EntryIndex::Entry[kChunk]);
              heldEntries += kChunk;
              if (heldEntries >= heldEnough) enterHeld(heldEntries);
            }
            batchSize = 0;
          }
        }
        if (whole < chunk) break;
        done += chunk;
      }
    }
    walk.Follow(head.next);
  }
  reads.Finish();
  if (!reserved) enterHeld(heldEntries + batchSize);
  enter(&batch, batchSize, true);
  filler.Finish();
  if (zeroKeyOffset) index_.Set(EntryKey{}, *zeroKeyOffset);
  index_.Fit();
}

namespace {

// The last lookup's path, root prefix and key. Hosts ask for the same path several times in a row
// (FileExist, then Hfopen; Hfopen over several packages with the same root prefix), and the key
// depends on nothing else. Paths too long for `path` are not kept. One per thread.
struct LastLookup {
  char path[NormalizedPath::kInlineBytes];
  size_t length = 0;
  std::string rootPrefix;
  std::optional<EntryKey> key;
  // The relative name the key was made of (empty without a key); kept for every lookup, also one
  // of a path too long to be remembered, until the thread's next lookup.
  char name[NormalizedPath::kInlineBytes];
  size_t nameLength = 0;
  bool nameFits = false;  // `name` holds the whole relative name
  bool valid = false;
};

LastLookup& Last() { return platform::ThisThreads<LastLookup>(); }

// The key that a lookup searches for, or nullopt when the path's relative name is empty (a null or
// empty path, the root prefix itself, a path ending right after it): such a path names no stored
// file, whatever a hand-made index holds under the all-zero key.
std::optional<EntryKey> LookupKey(const char* path, const std::string& rootPrefix) {
  if (path == nullptr || *path == '\0') return std::nullopt;
  const size_t length = std::strlen(path);
  LastLookup& last = Last();
  if (last.valid && length == last.length && std::memcmp(last.path, path, length) == 0 &&
      last.rootPrefix == rootPrefix)
    return last.key;
  NormalizedPath normalized;
  std::string_view rel;
  std::optional<EntryKey> key;
  if (normalized.Normalize(std::string_view(path, length), rootPrefix.c_str(),
                           PrefixMode::kWholeIfAbsent, &rel) &&
      !rel.empty()) {
    key = MakeEntryKey(rel);
  }
  // Stored names are at most 127 bytes: a longer relative name names no record of its own.
  last.nameFits = key && rel.size() < sizeof last.name;
  last.nameLength = last.nameFits ? rel.size() : 0;
  if (last.nameFits) std::memcpy(last.name, rel.data(), rel.size());
  last.valid = length < sizeof last.path;
  if (last.valid) {
    std::memcpy(last.path, path, length);
    last.length = length;
    if (last.rootPrefix != rootPrefix) last.rootPrefix = rootPrefix;
    last.key = key;
  }
  return key;
}

}  // namespace

EntryKey Package::KeyOf(const char* path) const {
  std::optional<std::string> rel =
      NormalizePath(path, rootPrefix().c_str(), PrefixMode::kWholeIfAbsent);
  return MakeEntryKey(rel ? *rel : std::string());
}

bool Package::Exists(const char* path) const {
  std::optional<EntryKey> key = LookupKey(path, rootPrefix());
  return key && index_.Contains(*key);
}

uint32_t Package::FindRecord(const char* path) const {
  std::optional<EntryKey> key = LookupKey(path, rootPrefix());
  uint32_t offset = 0;
  if (!key || !index_.Find(*key, &offset)) return 0;
  return offset;
}

bool Package::CarriesLookedUpName(const FileRecord& record) {
  const LastLookup& last = Last();
  if (!last.nameFits) return false;
  const size_t length = strnlen(record.name, sizeof record.name);
  return length == last.nameLength && std::memcmp(record.name, last.name, length) == 0;
}

EntryKey Package::KeyOfName(std::string_view rel) {
  const LastLookup& last = Last();
  if (last.valid && last.key && last.nameFits && rel.size() == last.nameLength &&
      std::memcmp(rel.data(), last.name, rel.size()) == 0) {
    return *last.key;
  }
  return MakeEntryKey(rel);
}

bool Package::Reopen(const char* mode) {
  // The new stream is opened before the old one is closed: when the file cannot be opened in
  // `mode` (a read-only file asked for "r+b", say) the package keeps the stream it had and stays
  // readable.
  std::unique_ptr<platform::File> reopened = env_->Open(localPath_, mode);
  if (reopened == nullptr) return false;
  RetireFile();
  file_ = batch_.wrapped ? BatchHolding::Through(*this, std::move(reopened)) : std::move(reopened);
  if (mappedReads_) file_->MapReads(true);
  knownSize_.reset();
  if (editorMemory_ != nullptr) editorMemory_->ForgetReads();
  writable_ = std::strcmp(mode, "rb") != 0;
  unseenWritable_ = std::strcmp(mode, "r+b") == 0;
  file_->ObserveWrites(this);  // its writes reach OnWrite
  return true;
}

bool Package::ReopenForWriting() {
  if (!KeepsStreamForWriting()) return Reopen("r+b");
  return file_->SeekLater(0);
}

uint64_t Package::FileSize() const {
  if (file_ == nullptr) return 0;
  if (writeDepth_ == 0) return file_->Size();
  if (!knownSize_) {
    // 0 is the system failing to tell (a package holds its header at least): not remembered.
    const uint64_t size = file_->Size();
    if (size == 0) return 0;
    knownSize_ = size;
  }
  return *knownSize_;
}

FILE* Package::stream() const {
  if (file_ == nullptr) return nullptr;
  unseenWritable_ = false;
  return file_->HostStream();
}

DirNode* Package::FindDir(const char* dir) {
  EnsureDirTree();
  std::optional<std::string> key =
      NormalizePath(dir, rootPrefix().c_str(), PrefixMode::kWholeIfAbsent);
  if (!key) return nullptr;
  return FindDirExact(*key);
}

// What the writing operations remember of a package between calls: the directory copies, known to
// be what a fresh load of the tree gives, are kept by DirTree (dir_tree.h); the index chain's block
// heads and the spans the checks read by the editor's memory (editor_memory.h).
//
// An add or a delete starts from the directory copies as a fresh read of the tree gives them,
// and looks for the first index block with room along the chain from 240. Rather than read both
// again each time, the package keeps them from one operation to the next: the copies and the
// chain's block heads follow every write made through the package's stream, which reports each
// one (platform::WatchWrites). They are given up, and read afresh at the next need, when a write
// touches them in a way the operations themselves never do (a record written over a directory
// node, a link that changes to a node not yet known), when an operation fails, and from the
// start for a tree or chain that a fresh read would not give back from what is kept (nodes met
// twice, two directories of one name, records that overlap, a node whose own offset its links
// do not give, a chain that does not end with a 0 link). The package file gets the same bytes
// either way.
//
// Both follow every write through the package's file (OnWrite). The operations change a
// directory node only by rewriting it whole at its own offset, and an index block head only by
// rewriting it whole; whatever else a write touches of a remembered record makes the package give
// it up. So what is remembered stays what the file holds, and an add costs the same in a package
// of a thousand files as in one of a hundred thousand.
void Package::ClearDirMap() {
  tree_.Forget();
  if (editorMemory_ != nullptr) editorMemory_->Forget();
}

void Package::OnWrite(uint64_t offset, const void* data, size_t size) {
  // A write that may have grown the file (it is told whether or not it succeeded). While the
  // copies hold, one that failed fails its add or delete, which then forgets the size.
  unsynced_ = true;
  const bool hold = CopiesHold();
  if (knownSize_ && offset + size > *knownSize_) {
    if (hold) {
      knownSize_ = offset + size;
    } else {
      knownSize_.reset();
    }
  }
  tree_.NoteWrite(offset, data, size);
  if (editorMemory_ != nullptr) editorMemory_->NoteWrite(offset, data, size, hold);
}

bool Package::CopiesHold() const {
  return !straightforward_ && KeepsStreamForWriting() &&
         (lock_.held == LockMode::kShared || lock_.held == LockMode::kExclusive ||
          lock_.heldByCaller);
}

// The streams lent to the host (lent_streams.h).

platform::File* Package::LendStream() {
  if (file_ == nullptr) return nullptr;
  // A stream that an add or a delete opened for writing is never handed out (EndWrites normally
  // has replaced it already).
  if (writable_ && !ReopenForReading()) return nullptr;
  lent_.MarkLent();
  unseenWritable_ = false;  // handed out: an add or a delete opens a stream of its own
  if (file_->HostStream() == nullptr) return nullptr;
  lent_.Lend(file_.get());
  return file_.get();
}

void Package::ReturnStream(platform::File* file) { lent_.Return(file); }

void Package::RetireFile() { lent_.Retire(std::move(file_)); }

bool Package::ReopenForReading() {
  const int64_t at = file_->Tell64();
  if (!Reopen("rb")) return false;
  return at <= 0 || file_->SeekLater(static_cast<uint32_t>(at));
}

void Package::EndWrites() {
  if (lent_.lentOnce() && writable_ && file_ != nullptr) ReopenForReading();
}

// The slots that open handles hold (held_slots.h).

void Package::HoldSlot(uint32_t recordOffset) { held_->Hold(recordOffset); }

void Package::ReleaseSlot(uint32_t recordOffset) { held_->Release(recordOffset); }

bool Package::SlotHeld(uint32_t recordOffset) const { return held_->Holds(recordOffset) != 0; }

void Package::HoldForHandle(const OpenedSlot& slot, SlotHold* hold) {
  hold->Take(held_, slot.dataStart - kSlotOverhead, slot.record.nextInDir);
}

void Package::HoldForStream(uint32_t recordOffset, SlotHold* hold) {
  hold->Take(held_, recordOffset, 0);
}

bool Package::MapReads(bool on) {
  bool done = true;
  if (reader_ != nullptr) done = reader_->MapReads(on);
  if (file_ != nullptr) done = file_->MapReads(on && done) && done;
  // Where one cannot be mapped, both read through the system, as before.
  if (!done && reader_ != nullptr) reader_->MapReads(false);
  mappedReads_ = on && done;
  return done;
}

bool Package::MapSlot(uint32_t recordOffset, bool byName, MappedSlot* slot, SlotHold* hold) {
  platform::File* reader = reader_.get();
  if (reader == nullptr) return false;
  const uint64_t dataStart = uint64_t{recordOffset} + kSlotOverhead;
  std::shared_ptr<const platform::Mapping> mapping = reader->MapCovering(dataStart);
  FileRecord record{};
  if (mapping != nullptr) {
    DecodePrefix(mapping->data() + recordOffset, kSlotOverhead, &record);
    RecordSlots::Finish(recordOffset, &record);
    if (byName && !CarriesLookedUpName(record)) record.size = 0;
    const uint64_t end = dataStart + record.size;
    if (mapping->size() < end) {
      // Mapped again where the file has grown since; data past the end of the file ends there.
      if (auto longer = reader->MapCovering(end)) mapping = std::move(longer);
      if (mapping->size() < end) record.size = static_cast<uint32_t>(mapping->size() - dataStart);
    }
  } else {
    // A record that does not lie whole in the file holds nothing.
    mapping = reader->MapCovering(0);
    if (mapping == nullptr) return false;
  }
  slot->data = mapping->data() + (mapping->size() >= dataStart ? dataStart : 0);
  slot->size = record.size;
  slot->mapping = std::move(mapping);
  HoldForStream(recordOffset, hold);
  return true;
}

}  // namespace VFS
