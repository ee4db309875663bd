// verify.h - the package checker: reads a package file and lists every place where it breaks a
// link rule of the format.
//
// The rules checked (docs/format.md describes the records):
//   - the header is whole and has version 1; an index block lies at 240;
//   - every index block lies inside the file with count <= capacity; the chain does not loop;
//   - every live index entry names a record inside the file whose name hashes to the entry's key,
//     and no two live entries carry the same key or name the same record;
//   - the directory tree: the root at rootDirOffset has the empty name and parent and prevSibling
//     0; every other node names its parent in `parent` and its previous sibling in `prevSibling`
//     (so the own-offset rule finds it), and is named after its parent plus one part and '\';
//     no node is reached twice and no two nodes share a name;
//   - every file list: prevInDir names the previous record, dirNodeOffset the directory, the
//     stored name lies in that directory, every record listed is live, every live record listed
//     exactly once;
//   - the free-slot list is doubly linked (prevFree names the previous node) and does not loop; the
//     free directory-node list does not loop;
//   - every record, slot (308 bytes plus its capacity) and block lies inside the file, after the
//     header, and no two of them overlap; a stored file's size fits its slot's capacity;
//   - fileCount equals the number of live entries.
//
// Some findings are what a write stopped part-way (a process killed, a failed write) leaves behind
// in a package that the library still reads as it should: the leftovers listed with Leftover
// below. Each is marked so; every other finding is damage.
//
// The checker trusts nothing it reads: every walk is bounded by a visited set and by what the file
// can hold, every offset is tested against the file's size before it is read, and the list stops
// growing after kMaxViolations entries.
#ifndef VFS_PACKAGE_VERIFY_H_
#define VFS_PACKAGE_VERIFY_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VFS {

// The findings that an add, a replacement, a delete or a new directory leaves when it stops between
// two of its writes, each checked to be exactly that and nothing worse. The library reads every
// one of them as it should: a record that no live entry names is no stored file (a listing steps
// over it), a back link is never followed for a file list or the free-slot list, a node's
// prevSibling that names a node outside the tree still finds the node through that node's
// nextSibling, and fileCount only sizes a table.
enum class Leftover : uint8_t {
  // Damage.
  kNone,
  // A record in a file list that no live entry names (an add stopped before its entry or its
  // count, a delete after removing its entry); its slot lies in the file and overlaps nothing.
  kUnindexedRecord,
  // The prevInDir of a record that follows such a record names 0 or a record earlier in the list.
  kStaleBackLink,
  // The prevFree of a free slot does not name the node before it along the list.
  kStalePrevFree,
  // A first child's prevSibling names a node outside the tree whose nextSibling and parent lead
  // back to it (a new directory linked no further).
  kStalePrevSibling,
  // The last live place of a block repeats an earlier place of it byte for byte (a delete moved
  // the entry but did not lower the count yet).
  kRepeatedEntry,
  // fileCount is one more than the number of live entries, or below it.
  kFileCount,
};

struct Violation {
  uint64_t offset = 0;  // where the offending record lies in the package file
  std::string what;     // the record: "PackageHeader", "IndexBlock", "IndexEntry", "FileRecord",
                        // "SpaceBlock", "DirNode"
  std::string rule;     // the rule it breaks, as a sentence
  Leftover leftover = Leftover::kNone;
  // For a leftover, what a repair writes: the link's true value (kStaleBackLink, kStalePrevFree,
  // kStalePrevSibling), the number of live entries (kFileCount), the block that holds the repeated
  // place (kRepeatedEntry), or for kUnindexedRecord the block whose first free place already
  // names the record under its name's key (the add wrote its entry but not the count), 0 when
  // none does; 0 otherwise.
  uint32_t repairValue = 0;
};

// Whether any of `found` is damage rather than a leftover.
bool HasDamage(const std::vector<Violation>& found);

// The most violations one check lists; a last entry then says that more were left out.
constexpr size_t kMaxViolations = 1000;

// Checks the package file at `path` (a local path, '\' read as '/'). A file that cannot be opened
// yields one violation at offset 0.
std::vector<Violation> VerifyPackage(const std::string& path);

// Checks a package image held in memory.
std::vector<Violation> VerifyPackageImage(const uint8_t* data, size_t size);

// "FileRecord at 1234: <rule>", for printing (a leftover is described the same way).
std::string DescribeViolation(const Violation& violation);

}  // namespace VFS

#endif  // VFS_PACKAGE_VERIFY_H_
