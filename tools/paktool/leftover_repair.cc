// leftover_repair.cc - the outcome of the library's repair, as paktool reports it.
#include "leftover_repair.h"

#include "package/repair.h"
#include "tool.h"

namespace paktool {

RepairOutcome RepairLeftovers(const std::string& pak) {
  const VFS::RepairReport report = VFS::RepairPackage(Absolute(pak));
  switch (report.result) {
    case VFS::RepairReport::kClean:
      return {kOk, "nothing to repair"};
    case VFS::RepairReport::kRepaired: {
      const size_t n = report.cleared.size();
      return {kOk, "repaired (" + std::to_string(n) + " leftover" + (n == 1 ? "" : "s") +
                       " of an interrupted write cleared)"};
    }
    case VFS::RepairReport::kDamaged:
      return {kProblem,
              "not repaired: the package is damaged, not only left over from an "
              "interrupted write; nothing was written"};
    case VFS::RepairReport::kFailed:
      break;
  }
  std::string line = "the repair could not be finished";
  if (!report.remaining.empty()) line += ": " + VFS::DescribeViolation(report.remaining[0]);
  return {kUsage, line + "; running it again goes on from where it stopped"};
}

}  // namespace paktool
