// leftover_repair.h - paktool check --repair: clears the leftovers of an interrupted write from a
// package that holds nothing worse, through the library's repair.
#ifndef VFS_TOOLS_PAKTOOL_LEFTOVER_REPAIR_H_
#define VFS_TOOLS_PAKTOOL_LEFTOVER_REPAIR_H_

#include <string>

namespace paktool {

struct RepairOutcome {
  int status;        // the exit status: kOk when no finding remains, kProblem for a damaged
                     // package (left as it was), kUsage when the file could not be written
  std::string line;  // what to print after the package's name
};

// Repairs the package `pak` (as given on the command line), which the caller has checked; the
// library's repair locks it exclusively meanwhile.
RepairOutcome RepairLeftovers(const std::string& pak);

}  // namespace paktool

#endif  // VFS_TOOLS_PAKTOOL_LEFTOVER_REPAIR_H_
