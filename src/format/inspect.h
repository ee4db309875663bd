// inspect.h - a read-only look at the structures of a package file: the index chain's blocks and
// entries, a stored file's record with its slot, the directory tree, the spare directory nodes and
// the free-slot list, each read straight from a platform file without an open package; and the
// checker (verify.h), which reads a package the same way.
//
// Every walk is bounded (chain_walk.h): it ends at a 0 link, at an offset met before, or once it
// has met as many records as the file can hold, so a damaged package cannot make one loop or run
// on. Nothing is written and nothing is checked beyond what a walk needs to end.
//
// Besides, what a tool works out before it writes through the public calls: a name's stored form,
// the key a lookup searches for, the bytes of an empty package, and the wildcard matching of the
// library's directory search.
#ifndef VFS_FORMAT_INSPECT_H_
#define VFS_FORMAT_INSPECT_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/chain_walk.h"
#include "format/entry_key.h"
#include "format/record_codec.h"  // IsKnownVersion: whether a header is one to read
#include "format/record_io.h"
#include "format/records.h"
#include "format/verify.h"
#include "platform/env.h"

namespace VFS {

// The header at offset 0; false unless it arrived whole (what arrived is left in `*header`).
inline bool ReadPackageHeader(platform::File* file, PackageHeader* header) {
  return ReadRecord(file, 0, header);
}

// Walks the index chain from 240 as the loader bounds it: all blocks together yield no more live
// places than the file can hold, a block's count is cut to its capacity and to the places that lie
// inside the file, and the places are read in bulk. `block(at, head)` sees each block read whole;
// `entry(place)` each live place read whole, in chain order. The walk ends at a block that cannot
// be read whole, and after a short read of places.
void ForEachIndexBlock(platform::File* file, uint64_t fileSize,
                       const std::function<void(uint32_t at, const IndexBlock& head)>& block,
                       const std::function<void(const IndexEntry& place)>& entry);

// A stored file's record at `at` and the slot's SpaceBlock after it (its capacity), read without
// checks: fields that could not be read stay 0.
struct StoredSlot {
  FileRecord record{};
  SpaceBlock space{};
};
StoredSlot ReadStoredSlot(platform::File* file, uint32_t at);

// Hands `visit(at, node)` each node of the free-slot list from `head` as it reads; the walk ends
// at a 0 link, at a node met again, once it has met as many nodes as the file can hold, or at a
// node that cannot be read whole.
template <typename Visit>
void ForEachFreeSlot(platform::File* file, uint32_t head, Visit visit) {
  ChainWalk walk(head, FileSizeOf(file), sizeof(SpaceBlock));
  for (uint32_t at = 0; walk.Next(&at);) {
    SpaceBlock node{};
    if (!ReadRecord(file, at, &node)) break;
    visit(at, node);
    walk.Follow(node.nextFree);
  }
}

// Hands `visit(at, node, whole)` each node of the spare directory-node list from `head`, through
// nextFreeDir, bounded by `fileSize`. A node that cannot be read whole (`whole` false) ends the
// walk after its visit; so does a visit that returns false. False when a visit stopped it.
template <typename Visit>
bool ForEachSpareDirNode(platform::File* file, uint32_t head, uint64_t fileSize, Visit visit) {
  ChainWalk walk(head, fileSize, sizeof(DirNode));
  for (uint32_t at = 0; walk.Next(&at);) {
    DirNode node{};
    const bool whole = ReadRecord(file, at, &node);
    if (!visit(at, node, whole)) return false;
    if (!whole) break;
    walk.Follow(node.nextFreeDir);
  }
  return true;
}

// Which of a node's two links is followed first. The set of nodes met is the same either way
// unless the bound on the file's size ends the walk.
enum class TreeOrder {
  kChildFirst,    // a node's subtree before its next sibling's
  kSiblingFirst,  // everything reachable through the next sibling before the node's subtree
};

// What a tree walk does after a visit.
enum class TreeStep {
  kFollow,     // follows the node's firstChild and nextSibling as read (of a node not read whole,
               // what the read covered; the rest is 0)
  kSkipLinks,  // goes on without them
  kStop,       // ends the walk
};

// Hands `visit(at, node, whole)` each node of the directory tree from `root` (0: none) through
// firstChild and nextSibling, each offset once, no more nodes than `fileSize` can hold; the
// TreeStep it returns says how the walk goes on. False when a visit stopped it.
template <typename Visit>
bool ForEachTreeNode(platform::File* file, uint32_t root, uint64_t fileSize, TreeOrder order,
                     Visit visit) {
  std::vector<uint32_t> pending;
  if (root != 0) pending.push_back(root);
  VisitedOffsets visited;
  const uint64_t most = fileSize / sizeof(DirNode) + 1;
  while (!pending.empty() && visited.size() < most) {
    const uint32_t at = pending.back();
    pending.pop_back();
    if (!visited.Insert(at)) continue;
    DirNode node{};
    const bool whole = ReadRecord(file, at, &node);
    const TreeStep step = visit(at, static_cast<const DirNode&>(node), whole);
    if (step == TreeStep::kStop) return false;
    if (step == TreeStep::kSkipLinks) continue;
    // The link pushed last is followed first.
    const uint32_t first = order == TreeOrder::kChildFirst ? node.firstChild : node.nextSibling;
    const uint32_t second = order == TreeOrder::kChildFirst ? node.nextSibling : node.firstChild;
    if (second != 0) pending.push_back(second);
    if (first != 0) pending.push_back(first);
  }
  return true;
}

// Lower-cases the ASCII letters of the header's root prefix up to its NUL: names are matched
// against the prefix in lower case.
inline void LowerRootPrefix(PackageHeader* header) {
  for (char& c : header->rootPrefix) {
    if (c == '\0') break;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// The root prefix that names are matched against: the header's, lower-cased, up to its NUL.
inline std::string RootPrefixOf(PackageHeader header) {
  LowerRootPrefix(&header);
  return FieldText(header.rootPrefix);
}

// ---- Worked out without a package file ---------------------------------------------------------

// `prefix` as a package's header stores its root prefix (normalized as a stored name is: lower
// case, '\' separators), or nullopt when it does not fit the header's field with its NUL.
std::optional<std::string> StoredRootPrefix(const std::string& prefix);

// `path` normalized as the library normalizes a stored name (lower case, '\' separators, "." and
// doubled separators dropped), the whole of it (no root prefix cut); nullopt when nothing is left.
std::optional<std::string> NormalizedName(const char* path);

// `path` as a name relative to the root prefix `rootPrefix` (as RootPrefixOf gives it): normalized,
// the prefix cut where the path starts with it, else taken whole; nullopt for a null path.
std::optional<std::string> RelativeName(const char* path, const std::string& rootPrefix);

// The key that a lookup of `path` searches the index for in a package whose root prefix (as
// RootPrefixOf gives it) is `rootPrefix`; nullopt when the name left after the prefix is empty.
std::optional<EntryKey> LookupKeyOf(const char* path, const std::string& rootPrefix);

// The bytes of the smallest package that opens and takes adds: the header with the root prefix
// `storedPrefix` (as StoredRootPrefix gives it), an empty index block of 64 places at 240 and the
// root directory node at 1852. REQUIRES: storedPrefix came from StoredRootPrefix.
std::vector<uint8_t> EmptyPackageBytes(const std::string& storedPrefix);

// 100-ns intervals between 1601-01-01 00:00 UTC, where a record's FILETIME counts from, and
// 1970-01-01 00:00 UTC.
constexpr uint64_t kStoredTimeUnixEpoch = 116444736000000000ULL;

// A record's FILETIME as seconds and nanoseconds since 1970 (negative before it), as the library
// converts it.
void StoredTimeToUnix(uint64_t fileTime, int64_t* seconds, int32_t* nanoseconds);

// Whether `name` matches the shell wildcard `pattern` as the library's directory search matches
// names: '*', '?' and "[...]" (with the POSIX classes), letter case ignored, '/' not special.
bool WildcardMatches(std::string_view pattern, std::string_view name);

// ---- The stored bytes against their content hashes (content_check.cc) ----
// The files checked are those the index names (the last entry of a key along the chain, as the
// loader takes it) whose record and data lie inside the file; a record that is damaged otherwise
// is left to the verifier (verify.h).

struct DataCheck {
  bool opened = false;    // the file could be opened and its index read
  uint64_t checked = 0;   // stored files with a hash, hashed again
  uint64_t unhashed = 0;  // stored files whose record keeps no hash (written without one)
  uint64_t bytes = 0;     // data bytes read
  std::vector<std::string> mismatched;  // stored names whose bytes differ from their hash
  std::vector<std::string> unreadable;  // stored names whose data could not be read whole
};

// Hashes the data of every stored file of the package file `path` that has a hash, on `threads`
// threads (at least 1), and names each that does not match. Names come in the order of their
// records in the file.
DataCheck CheckStoredData(const std::string& path, unsigned threads);

}  // namespace VFS

#endif  // VFS_FORMAT_INSPECT_H_
