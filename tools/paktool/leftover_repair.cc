// leftover_repair.cc - the outcome of the library's repair, as paktool reports it.
#include "leftover_repair.h"

#include <vector>

#include "format/inspect.h"
#include "tool.h"
#include "vfs.h"

namespace paktool {

RepairOutcome RepairLeftovers(const std::string& pak) {
  const std::string path = Absolute(pak);
  VFS::RepairCounts counts{};
  switch (VFS::RepairPackage(path.c_str(), &counts)) {
    case VFS::kOk: {
      if (counts.cleared == 0) return {kOk, "nothing to repair"};
      const unsigned int n = counts.cleared;
      return {kOk, "repaired (" + std::to_string(n) + " leftover" + (n == 1 ? "" : "s") +
                       " of an interrupted write cleared)"};
    }
    case VFS::kNotAPackage:
      return {kProblem,
              "not repaired: the package is damaged, not only left over from an "
              "interrupted write; nothing was written"};
    case VFS::kInUseElsewhere:
      // Another process opened it after the check let go of it.
      return {kProblem, "not repaired: in use by another process; nothing was written"};
    default:
      break;
  }
  std::string line = "the repair could not be finished";
  if (counts.remaining != 0) {
    // Where the repair stopped, the file is as it left it: the checker finds the same again.
    const std::vector<VFS::Violation> found = VFS::VerifyPackage(path);
    if (!found.empty()) line += ": " + VFS::DescribeViolation(found[0]);
  }
  return {kUsage, line + "; running it again goes on from where it stopped"};
}

}  // namespace paktool
