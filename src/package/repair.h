// repair.h - clearing from a package file the leftovers that writes stopped part-way leave behind
// (verify.h: Leftover), so that the checker finds nothing there again.
//
// Every stored file that a live index entry leads to keeps its record, its data and its place in
// its directory's file list; only links are rewritten. A record that no live entry names is
// finished when the first free index place already names it (the add wrote its entry: the count
// takes it in), and otherwise dropped from its list with its slot going to the head of the
// free-slot list, in the order a delete uses: stopped anywhere (a crash, a failed write), the
// repair leaves leftovers of the same kinds and nothing worse, and running it again finishes it.
#ifndef VFS_PACKAGE_REPAIR_H_
#define VFS_PACKAGE_REPAIR_H_

#include <string>
#include <vector>

#include "format/verify.h"

namespace VFS {

struct RepairReport {
  enum Result {
    kClean,     // the checker found nothing; nothing was written
    kRepaired,  // every finding was a leftover, and the checker now finds nothing
    kDamaged,   // some finding is damage (in `remaining`); nothing was written
    kFailed,    // the file could not be opened or written, or a leftover stayed (in `remaining`)
  } result = kClean;
  std::vector<Violation> cleared;    // the leftovers found before the repair
  std::vector<Violation> remaining;  // for kDamaged and kFailed: what the checker finds now
};

// Checks the package file at `path` (a local path, '\' read as '/') and, when every finding is a
// leftover, rewrites the links they concern. REQUIRES: no one else reads or writes the file
// meanwhile (paktool holds it exclusively; no package of this process has it open).
RepairReport RepairPackage(const std::string& path);

}  // namespace VFS

#endif  // VFS_PACKAGE_REPAIR_H_
