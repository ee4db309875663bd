// dir_entries.h - what one package holds of a directory or a stored name, copied out for Enumerate
// and Stat, which hand it to the host after every lock is let go.
#ifndef VFS_VFS_DIR_ENTRIES_H_
#define VFS_VFS_DIR_ENTRIES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "package/package.h"

namespace VFS {

// One entry of a directory, or what a stored name is.
struct ListedEntry {
  std::string name;    // the leaf name for a listing; unused by a stat
  std::string source;  // the registered name of what holds it
  uint64_t size = 0;
  uint64_t fileTime = 0;
  bool isDirectory = false;
};

// The directory key of a host's directory name: a trailing separator added unless it names the
// root ("" or separators alone, which give ""). Not normalized: the package does that.
std::string DirectoryName(const char* dir);

// Appends the files (in the order of the directory's list) and then the subdirectories (in
// ascending byte order) of the directory `dir` (as DirectoryName gives it) of `package`. False,
// with nothing appended, when the package holds no such directory.
bool ListPackageDir(Package* package, const std::string& dir, std::vector<ListedEntry>* out);

// The file `path` of `package` into `*found`; false when its index does not hold it.
bool StatPackageFile(Package* package, const char* path, ListedEntry* found);
// Whether `package` holds the directory `dir` (as DirectoryName gives it).
bool PackageHoldsDir(Package* package, const std::string& dir);

}  // namespace VFS

#endif  // VFS_VFS_DIR_ENTRIES_H_
