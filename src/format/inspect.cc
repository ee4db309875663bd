// inspect.cc - the index chain walk and the slot read of the read-only package inspection, and
// what a tool works out before it writes.
#include "format/inspect.h"

#include <algorithm>

#include "format/empty_package.h"
#include "format/path_normalize.h"
#include "format/record_codec.h"
#include "platform/file_time.h"
#include "platform/wildcard.h"

namespace VFS {

// Walks the chain of index blocks, passing each block's head and then its entries to the
// callbacks, and provides the small name, key, prefix and time conversions a tool needs. The walk
// goes from one block to the next through the link in the head, and stops when ChainWalk ends it,
// a head cannot be read or the budget of places is spent.
void ForEachIndexBlock(platform::File* file, uint64_t fileSize,
                       const std::function<void(uint32_t at, const IndexBlock& head)>& block,
                       const std::function<void(const IndexEntry& place)>& entry) {
  // Overlapping blocks with lying counts cost time in proportion to the file, not to the counts.
  uint64_t placeBudget = fileSize / sizeof(IndexEntry) + 1;
  constexpr uint64_t kChunk = 4096;  // places read at once
  std::vector<uint8_t> chunk;
  ChainWalk walk(kIndexStart, fileSize, sizeof(IndexBlock));
  for (uint32_t at = 0; placeBudget > 0 && walk.Next(&at);) {
    IndexBlock head{};
    if (!ReadRecord(file, at, &head)) break;
    block(at, head);
    const uint64_t first = uint64_t{at} + sizeof(head);
    const uint64_t room = fileSize > first ? (fileSize - first) / sizeof(IndexEntry) : 0;
    // The smallest limit wins: a count of 100, a capacity of 64, room for 40 and a budget of 500
    // give 40 places and leave a budget of 460.
    const uint64_t live = std::min<uint64_t>(
        {head.count < head.capacity ? head.count : head.capacity, room, placeBudget});
    placeBudget -= live;
    for (uint64_t done = 0; done < live;) {
      const size_t want = static_cast<size_t>(std::min(kChunk, live - done));
      chunk.resize(want * sizeof(IndexEntry));
      size_t got = 0;
      file->ReadAt(first + done * sizeof(IndexEntry), chunk.data(), chunk.size(), &got);
      const size_t whole = got / sizeof(IndexEntry);
      for (size_t i = 0; i < whole; ++i) {
        IndexEntry place{};
        DecodeRecord(chunk.data() + i * sizeof(IndexEntry), sizeof(IndexEntry), &place);
        entry(place);
      }
      // After a short read the whole entries have been delivered and the rest of the block is
      // given up; without this, a read of 0 bytes would repeat forever. The chain is still
      // followed.
      if (whole < want) break;
      done += whole;
    }
    walk.Follow(head.next);
  }
}

StoredSlot ReadStoredSlot(platform::File* file, uint32_t at) {
  StoredSlot slot;
  ReadRecord(file, at, &slot.record);
  ReadRecord(file, at + sizeof(FileRecord), &slot.space);
  return slot;
}

std::optional<std::string> NormalizedName(const char* path) {
  return NormalizePath(path, nullptr, PrefixMode::kWholeIfAbsent);
}

std::optional<std::string> StoredRootPrefix(const std::string& prefix) {
  // A prefix that does not normalize becomes the empty string, so nullopt from here means only
  // that the prefix is too long.
  std::string stored =
      NormalizePath(prefix.c_str(), nullptr, PrefixMode::kWholeIfAbsent).value_or(std::string());
  // A prefix must be shorter than its field: 191 bytes fit in 192, but 192 do not.
  if (stored.size() >= sizeof(PackageHeader::rootPrefix)) return std::nullopt;
  return stored;
}

std::optional<std::string> RelativeName(const char* path, const std::string& rootPrefix) {
  return NormalizePath(path, rootPrefix.c_str(), PrefixMode::kWholeIfAbsent);
}

std::optional<EntryKey> LookupKeyOf(const char* path, const std::string& rootPrefix) {
  if (path == nullptr || *path == '\0') return std::nullopt;
  std::optional<std::string> rel =
      NormalizePath(path, rootPrefix.c_str(), PrefixMode::kWholeIfAbsent);
  // A path may normalize to nothing, and MakeEntryKey computes no digest for an empty name.
  if (!rel || rel->empty()) return std::nullopt;
  return MakeEntryKey(*rel);
}

std::vector<uint8_t> EmptyPackageBytes(const std::string& storedPrefix) {
  return EmptyPackageImage(storedPrefix);
}

// StoredTimeToUnix passes stored times on unchanged, which is right only while both epochs are
// equal.
static_assert(kStoredTimeUnixEpoch == platform::kFileTimeUnixEpoch);

void StoredTimeToUnix(uint64_t fileTime, int64_t* seconds, int32_t* nanoseconds) {
  platform::FileTimeToUnix(fileTime, seconds, nanoseconds);
}

bool WildcardMatches(std::string_view pattern, std::string_view name) {
  return platform::WildcardMatch(pattern, name);
}

}  // namespace VFS
