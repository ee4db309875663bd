// robustness_fixture.h - what the fault-injection and crash-simulation tests share: one package
// with stored files in several directories, free slots, a spare directory node and a full index
// block; the writing calls they interrupt (two adds, a replacement, a delete); and the figures
// they publish.
#ifndef VFS_TESTS_SUPPORT_ROBUSTNESS_FIXTURE_H_
#define VFS_TESTS_SUPPORT_ROBUSTNESS_FIXTURE_H_

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/package_builder.h"

namespace vfs_test {

// The stored files of the package: stored name -> bytes.
const std::map<std::string, std::string>& RobustnessFiles();

// The package holding RobustnessFiles(), a free slot of 12000 and one of 100 bytes, a spare
// directory node, and an index block at 240 whose places are all taken.
PackageImage RobustnessPackage(Layout* layout = nullptr);

struct WritingCall {
  std::string name;                   // "add", "add into a free slot", "replace", "delete"
  std::string target;                 // the stored name it writes or deletes
  std::optional<std::string> before;  // the target's bytes before the call; nullopt: not stored
  std::optional<std::string> after;   // and after it succeeded; nullopt: deleted
  std::function<int()> call;          // AddFile or DelFile on the registered package
};

// The calls, with their source files written into the working directory:
//   add                   a new file of 20000 bytes in two new directories (one in the spare
//                         node): appended, and the index grows by a block
//   add into a free slot  5000 bytes into an existing directory: the 12000-byte slot is split
//   replace               a stored file by one a little smaller: it goes back into its own slot
//   delete                a file in the middle of its directory's list
std::vector<WritingCall> WritingCalls();

// Stored names other than `target`.
std::vector<std::string> OthersThan(const std::string& target);

// Directories of the package and of the calls, for listings.
const std::vector<std::string>& RobustnessDirs();

// Success when `got` equals `want` (both nullopt, or the same bytes); the failure message gives
// sizes and the first differing byte rather than the bytes.
::testing::AssertionResult SameContent(const std::optional<std::string>& got,
                                       const std::optional<std::string>& want);

// Appends `line` to the file named by the environment variable VFS_ROBUSTNESS_FIGURES, when it is
// set (scripts/robustness.sh collects these lines into docs/robustness.md).
void RecordFigure(const std::string& line);

}  // namespace vfs_test

#endif  // VFS_TESTS_SUPPORT_ROBUSTNESS_FIXTURE_H_
