// content_check.cc - CheckStoredData and AddMissingHashes: a walk of the index, then the data of
// each stored file read in large pieces through positional reads, which any number of threads may
// make at once on one file.
#include "format/content_check.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "format/content_hash.h"
#include "format/inspect.h"
#include "format/record_write.h"
#include "platform/env.h"

namespace VFS {

namespace {

// Builds a file-ordered list of the records that the index names and whose data fits inside the
// file, then hashes that data piece by piece. The public functions share this list and the hashing
// step: one compares hashes on several threads, one lists the files, and one writes hashes into
// records that have none. The buffer and the hasher are overwritten for every file, so each thread
// needs its own pair.
constexpr size_t kReadPiece = 1 << 20;

struct Stored {
  uint32_t at = 0;
  FileRecord record{};
};

// The records the index names, one per key (the last entry along the chain), in file order, whose
// data lies inside the file.
std::vector<Stored> StoredRecords(platform::File* file, uint64_t fileSize) {
  std::map<std::string, uint32_t> byKey;
  ForEachIndexBlock(
      file, fileSize, [](uint32_t, const IndexBlock&) {},
      [&](const IndexEntry& place) {
        // Entries arrive in chain order, so plain assignment lets a later entry replace an earlier
        // one with the same key.
        byKey[std::string(reinterpret_cast<const char*>(place.key), sizeof(place.key))] =
            place.recordOffset;
      });
  std::vector<uint32_t> offsets;
  offsets.reserve(byKey.size());
  for (const auto& entry : byKey) offsets.push_back(entry.second);
  std::sort(offsets.begin(), offsets.end());
  // Different keys may name the same record; without this step its data would be hashed and
  // counted twice. It relies on the sort, because unique drops only neighbouring duplicates.
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  std::vector<Stored> out;
  out.reserve(offsets.size());
  for (uint32_t at : offsets) {
    // The sum is made in 64 bits: in 32 bits an offset of 4294967000 plus 308 would wrap to 12 and
    // pass the test.
    if (at < kHeaderSize || uint64_t{at} + kSlotOverhead > fileSize) continue;
    Stored s;
    s.at = at;
    if (!ReadRecord(file, at, &s.record)) continue;
    // The size comes from the file itself, so it can be tested only once the record is read. Data
    // that ends exactly at the end of the file is accepted.
    if (uint64_t{at} + kSlotOverhead + s.record.size > fileSize) continue;
    out.push_back(s);
  }
  return out;
}

// The stored value of the data of `s`, read into `buffer`; false when it cannot be read whole.
bool HashData(platform::File* file, const Stored& s, std::vector<uint8_t>* buffer,
              ContentHasher* hasher, uint64_t* value) {
  // The hasher still holds the previous file's bytes. The buffer must have room for kReadPiece
  // bytes: data of 2.5 MiB is read as 1, 1 and 0.5 MiB. For a size of 0 the loop is skipped and
  // the value is the hash of no bytes.
  hasher->Reset();
  const uint64_t start = uint64_t{s.at} + kSlotOverhead;
  for (uint64_t done = 0; done < s.record.size;) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(kReadPiece, s.record.size - done));
    if (file->ReadPositional(start + done, buffer->data(), piece) != piece) return false;
    hasher->Update(buffer->data(), piece);
    done += piece;
  }
  *value = hasher->StoredValue();
  // A digest of 0 is stored as 1, so this value appears only when the hasher has no state; that
  // counts as a failure too.
  return *value != kNoContentHash;
}

}  // namespace

DataCheck CheckStoredData(const std::string& path, unsigned threads) {
  DataCheck result;
  std::unique_ptr<platform::File> file =
      platform::CurrentEnv()->Open(platform::ToLocalPath(path), "rb");
  if (file == nullptr) return result;
  const uint64_t fileSize = FileSizeOf(file.get());
  const std::vector<Stored> stored = StoredRecords(file.get(), fileSize);
  result.opened = true;
  std::vector<const Stored*> work;
  for (const Stored& s : stored) {
    if (RecordContentHash(s.record) == kNoContentHash) {
      ++result.unhashed;
    } else {
      // These pointers stay valid because `stored` is const and outlives the workers.
      work.push_back(&s);
    }
  }
  // Largest first, so that no thread is left with one big file at the end.
  std::stable_sort(work.begin(), work.end(), [](const Stored* a, const Stored* b) {
    return a->record.size > b->record.size;
  });
  enum Verdict : uint8_t { kMatch, kMismatch, kUnreadable };
  // Each place is written only by the thread that drew its index, so the workers need no lock.
  std::vector<Verdict> verdicts(work.size(), kMatch);
  std::atomic<size_t> next{0};
  std::atomic<uint64_t> bytes{0};
  auto worker = [&] {
    std::vector<uint8_t> buffer(kReadPiece);
    ContentHasher hasher;
    uint64_t read = 0;
    // The atomic increment hands every index to exactly one worker. Relaxed order is enough, since
    // the results are read only after the joins.
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < work.size();) {
      uint64_t value = 0;
      if (!hasher.valid() || !HashData(file.get(), *work[i], &buffer, &hasher, &value)) {
        verdicts[i] = kUnreadable;
        continue;
      }
      read += work[i]->record.size;
      if (value != RecordContentHash(work[i]->record)) verdicts[i] = kMismatch;
    }
    bytes.fetch_add(read, std::memory_order_relaxed);
  };
  // The calling thread is a worker too: 8 threads asked for with 3 files gives 3, of which 2 are
  // started. With no work, or 0 threads asked for, the count is 1.
  threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(work.size())));
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  result.bytes = bytes.load();
  // Named in file order.
  std::vector<size_t> order(work.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Indices are sorted rather than `work` itself, because verdicts are matched to files by
  // position.
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return work[a]->at < work[b]->at; });
  for (size_t i : order) {
    if (verdicts[i] == kMatch) {
      ++result.checked;
    } else {
      (verdicts[i] == kMismatch ? result.mismatched : result.unreadable)
          .push_back(FieldText(work[i]->record.name));
      // A mismatched file was read whole, so it counts as checked; an unreadable one does not.
      if (verdicts[i] == kMismatch) ++result.checked;
    }
  }
  return result;
}

bool ListStoredFiles(platform::File* file, std::vector<StoredFileInfo>* out) {
  out->clear();
  std::vector<uint8_t> buffer(kReadPiece);
  ContentHasher hasher;
  for (const Stored& s : StoredRecords(file, FileSizeOf(file))) {
    StoredFileInfo info;
    info.name = FieldText(s.record.name);
    info.record = s.at;
    info.size = s.record.size;
    info.fileTime = uint64_t{s.record.fileTimeLow} | uint64_t{s.record.fileTimeHigh} << 32;
    info.hash = RecordContentHash(s.record);
    // The data is read only when the record keeps no hash. On failure `out` still holds the files
    // listed before this one.
    if (info.hash == kNoContentHash && !HashData(file, s, &buffer, &hasher, &info.hash)) {
      return false;
    }
    out->push_back(std::move(info));
  }
  return true;
}

HashFill AddMissingHashes(const std::string& path) {
  HashFill result;
  std::unique_ptr<platform::File> file =
      platform::CurrentEnv()->Open(platform::ToLocalPath(path), "r+b");
  if (file == nullptr) return result;
  const uint64_t fileSize = FileSizeOf(file.get());
  result.opened = true;
  std::vector<uint8_t> buffer(kReadPiece);
  ContentHasher hasher;
  for (Stored& s : StoredRecords(file.get(), fileSize)) {
    if (RecordContentHash(s.record) != kNoContentHash) {
      ++result.kept;
      continue;
    }
    uint64_t value = 0;
    if (!HashData(file.get(), s, &buffer, &hasher, &value)) {
      // One failed record does not stop the rest; it only clears `written`, and the record is not
      // counted as added.
      result.written = false;
      continue;
    }
    // The record as read, with only the hash field changed.
    SetRecordContentHash(&s.record, value);
    if (!WriteRecord(file.get(), s.at, s.record)) {
      result.written = false;
      continue;
    }
    ++result.added;
  }
  if (result.added != 0 && !file->Sync()) result.written = false;
  return result;
}

}  // namespace VFS
