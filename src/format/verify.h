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

struct Violation {
  uint64_t offset = 0;  // where the offending record lies in the package file
  std::string what;     // the record: "PackageHeader", "IndexBlock", "IndexEntry", "FileRecord",
                        // "SpaceBlock", "DirNode"
  std::string rule;     // the rule it breaks, as a sentence
};

// The most violations one check lists; a last entry then says that more were left out.
constexpr size_t kMaxViolations = 1000;

// Checks the package file at `path` (a local path, '\' read as '/'). A file that cannot be opened
// yields one violation at offset 0.
std::vector<Violation> VerifyPackage(const std::string& path);

// Checks a package image held in memory.
std::vector<Violation> VerifyPackageImage(const uint8_t* data, size_t size);

// "FileRecord at 1234: <rule>", for printing.
std::string DescribeViolation(const Violation& violation);

}  // namespace VFS

#endif  // VFS_PACKAGE_VERIFY_H_
