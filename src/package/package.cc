// package.cc - opening a package, loading its index chain, looking entries up, reopening.
#include "package/chain_walk.h"
#include "package/package.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>

#include "package/path_normalize.h"
#include "package/record_codec.h"
#include "package/record_io.h"
#include "platform/env.h"
#include "platform/thread_state.h"

namespace VFS {

Package::~Package() {
  RetireFile();
  retired_.clear();
  lent_.clear();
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
  reader_ = std::move(reader);
  WatchStream();
  if (!header_.Read(file_.get())) return false;
  LoadIndex(kIndexStart);
  return true;
}

void Package::LoadIndex(uint32_t start) {
  const uint64_t fileSize = FileSize();
  // Blocks of a sound package do not overlap, so all of their places together fit in the file; a
  // chain of overlapping blocks with lying counts would otherwise cost time quadratic in its size.
  uint64_t placeBudget = fileSize / sizeof(IndexEntry) + 1;
  constexpr uint64_t kChunk = 4096;
  // Every live place is read first and the table is sized once for all of them: growing it step by
  // step while inserting costs more than reading the blocks. Only places with a key other than the
  // all-zero one are kept for that, since the all-zero key takes no room in the table: places that
  // read as zeros (the holes of a sparse file whose size claims far more than it holds) then cost
  // no memory, and memory follows the entries read, never the file's size or a block's count.
  std::vector<IndexEntry> places;
  ChainWalk walk(start, fileSize, sizeof(IndexBlock));
  for (uint32_t at = 0; placeBudget > 0 && walk.Next(&at);) {
    IndexBlock head{};
    if (!ReadRecord(file_.get(), at, &head)) break;
    if (head.count != 0) {
      // Places that lie inside the file after the head; a larger count is cut to them.
      uint64_t placesStart = static_cast<uint64_t>(at) + sizeof(IndexBlock);
      uint64_t room = fileSize > placesStart ? (fileSize - placesStart) / sizeof(IndexEntry) : 0;
      uint64_t wanted = std::min<uint64_t>({head.count, room, placeBudget});
      placeBudget -= wanted;
      // Read in chunks of at most 4096 places; a short read keeps the places read whole.
      for (uint64_t done = 0; done < wanted;) {
        size_t chunk = static_cast<size_t>(wanted - done < kChunk ? wanted - done : kChunk);
        const size_t before = places.size();
        places.resize(before + chunk);
        size_t bytes = 0;
        file_->ReadAt(placesStart + done * sizeof(IndexEntry), places.data() + before,
                         chunk * sizeof(IndexEntry), &bytes);
        size_t whole = bytes / sizeof(IndexEntry);
        // The all-zero key is entered at once; entering it in chain order as met leaves it with
        // the offset of its last copy, as entering it with the others would.
        size_t kept = before;
        for (size_t i = before; i < before + whole; ++i) {
          const IndexEntry& place = places[i];
          if (std::any_of(std::begin(place.key), std::end(place.key),
                          [](uint8_t b) { return b; })) {
            places[kept++] = place;
          } else {
            index_.Set(EntryKey{}, place.recordOffset);
          }
        }
        places.resize(kept);
        if (whole < chunk) break;
        done += chunk;
      }
    }
    walk.Follow(head.next);
  }
  // In chain order, so that a key met again later along the chain keeps the later offset.
  index_.Reserve(index_.size() + places.size());
  for (const IndexEntry& place : places) {
    EntryKey key;
    std::copy(std::begin(place.key), std::end(place.key), key.begin());
    index_.Set(key, place.recordOffset);
  }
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

bool Package::Reopen(const char* mode) {
  // The new stream is opened before the old one is closed: when the file cannot be opened in
  // `mode` (a read-only file asked for "r+b", say) the package keeps the stream it had and stays
  // readable.
  std::unique_ptr<platform::File> reopened = env_->Open(localPath_, mode);
  if (reopened == nullptr) return false;
  RetireFile();
  file_ = std::move(reopened);
  knownSize_.reset();
  readCache_.Forget();
  unseenWritable_ = std::strcmp(mode, "r+b") == 0;
  WatchStream();
  return true;
}

bool Package::ReopenForWriting() {
  if (!KeepsStreamForWriting()) return Reopen("r+b");
  return file_->SeekLater(0);
}

uint64_t Package::FileSize() const {
  if (file_ == nullptr) return 0;
  if (writeDepth_ == 0) return file_->Size();
  if (!knownSize_) knownSize_ = file_->Size();
  return *knownSize_;
}

FILE* Package::stream() const {
  if (file_ == nullptr) return nullptr;
  unseenWritable_ = false;
  return file_->HostStream();
}

}  // namespace VFS
