// compaction.h - a package rewritten without dead space: the copy, its proof, the swap.
#ifndef VFS_TOOLS_PAKTOOL_COMPACTION_H_
#define VFS_TOOLS_PAKTOOL_COMPACTION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace paktool {

// The size in bytes of the package that compact writes for `files` stored files holding
// `dataBytes` bytes in all, in `dirs` directories (the root included): the empty package, one
// index block of 64 places per further 64 files, one directory node per further directory and
// one slot (308 bytes and the data) per file.
uint64_t CompactedSize(uint64_t files, uint64_t dataBytes, uint64_t dirs);

// Removes what a compact of the package `pak` that was killed left beside it (its copy and its
// spool, under hidden names of its own) and returns their names. Only for a caller that holds
// the package's lock: no compact of it runs meanwhile, as each holds it exclusively until its
// rename.
std::vector<std::string> RemoveCompactLeftovers(const std::string& pak);

// Says on standard error (unless -q) which leftovers of `pak` were removed.
void ReportLeftoversRemoved(const std::string& pak, const std::vector<std::string>& removed);

struct CompactResult {
  // kInUse: another process kept the package open until the wait ran out (already reported).
  enum Kind { kDone, kRefused, kInUse, kIoError } kind = kDone;
  std::string why;  // for kRefused and kIoError
  uint64_t before = 0, after = 0;
};

// Rewrites the package `pak` (as given on the command line; a symbolic link stands for the file
// it names, and a file with several hard links is refused) into a temporary file beside it,
// proves the copy (the verifier finds nothing; every stored file is there with its name, time and
// bytes; the same directories) and only then renames it over the original, holding the original
// exclusively against other processes throughout (on Windows until just before the rename). The
// original stays as it was whenever the result is not kDone.
CompactResult Compact(const std::string& pak);

}  // namespace paktool

#endif  // VFS_TOOLS_PAKTOOL_COMPACTION_H_
