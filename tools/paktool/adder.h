// adder.h - storing local files into one package: names, refusals, collisions and the summary;
// and the other writes of the editing commands (a record's time, a delete).
#ifndef VFS_TOOLS_PAKTOOL_ADDER_H_
#define VFS_TOOLS_PAKTOOL_ADDER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "name_filter.h"
#include "tool.h"

namespace paktool {

struct AddOptions {
  bool recursive = false;    // a directory operand stores every file below it
  bool dereference = false;  // a symbolic link stores its target's bytes under the link's name
  std::string as;            // stored names go inside this directory
  std::string name;          // the stored name of the one operand (required for "-")
  std::vector<std::string> include, exclude;
};

// Writes `fileTime` into the record of the stored file `path` unless it holds that time already.
// The library records the time of the local file named like the stored path; the tool stores the
// source's time instead. False when the record cannot be read or written.
bool SetRecordTime(const Registered& package, const std::string& path, uint64_t fileTime);

// Stores the local file `source` as `path` (the root prefix in front) through the package's
// editor, as an add of the library does. Returns a Result code of vfs.h.
int StoreLocalFile(const Registered& package, const std::string& path, const std::string& source);

// Creates the stored directory `dir` (with its parents) where it is missing. False when it
// cannot be created.
bool EnsureDirectory(const Registered& package, const std::string& dir);

// Deletes the stored file `name` (as the listing names it: relative to the root prefix) through
// the package's editor. Returns a Result code of vfs.h: kOk, kNotStored when the index does not
// hold it, or the code of the failed write.
int RemoveStoredFile(const Registered& package, const std::string& name);

class Adder {
 public:
  Adder(const Registered& package, AddOptions options);

  // Gathers what `operand` stands for: a file, a directory (walked with -r) or "-" (standard
  // input). Refusals and skips are reported here, before anything is stored.
  void Gather(const std::string& operand);
  // Stores what was gathered and prints the summary. Returns the exit status: 2 when a source
  // could not be found or the package could not be written, 1 when anything was refused.
  int Store();
  // The package is made under a temporary name and takes `fileName` once it is whole (create): a
  // walk that meets it names it so.
  void ShowPackageAs(std::string fileName) { shownName_ = std::move(fileName); }
  // Calls `hook` each time another `every` bytes have been stored (create starts the disk's
  // write-back of the package meanwhile, so that its final sync has little left to wait for).
  void EveryBytes(uint64_t every, std::function<void()> hook) {
    hookEvery_ = every;
    hook_ = std::move(hook);
  }

 private:
  struct Item {
    std::string base;    // the directory `source` is relative to ("": the working directory)
    std::string source;  // local path
    std::string name;    // the name to store, '/' separators, relative to the root prefix
    uint64_t size;
    uint64_t fileTime;  // the source's modification time as a FILETIME
  };

  void Walk(const std::string& dir, const std::string& rel);
  // `base` + `source` is the local file; `name` its stored name before --as.
  void Consider(const std::string& base, const std::string& source, const std::string& name);
  // The name the package will hold for `name`: normalized, the root prefix cut from its start.
  std::string RelativeKey(const std::string& name) const;
  // Reports `what` as refused for `why` and counts it under `rule` (the summary's line for it;
  // `why` when empty).
  void Refuse(const std::string& what, const std::string& why, const std::string& rule = "");
  void Skip(const std::string& what, const std::string& why);
  void Fail(const std::string& what, const std::string& why);
  bool SpoolStandardInput(std::string* path);

  Registered package_;
  AddOptions options_;
  NameFilter filter_;
  std::vector<Item> items_;
  std::map<std::string, std::string> claimed_;  // stored key -> the name that took it this run
  std::vector<std::string> spooled_;            // temporary files to remove at the end
  uint64_t skipped_ = 0, refused_ = 0, failed_ = 0;
  std::vector<std::pair<std::string, uint64_t>> refusedByRule_;  // in the order first met
  // The package file itself, which a walk may meet (as tar does, it is not stored into itself).
  uint64_t packageDevice_ = 0, packageInode_ = 0;
  std::string shownName_;
  uint64_t hookEvery_ = 0;
  std::function<void()> hook_;
};

}  // namespace paktool

#endif  // VFS_TOOLS_PAKTOOL_ADDER_H_
