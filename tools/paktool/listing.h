// listing.h - walking the stored directories of one package for ls and extract.
#ifndef VFS_TOOLS_PAKTOOL_LISTING_H_
#define VFS_TOOLS_PAKTOOL_LISTING_H_

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "name_filter.h"
#include "tool.h"

namespace VFS {
class IFile;
}  // namespace VFS

namespace paktool {

struct StoredFile {
  std::string name;  // stored name, '\' separators
  uint32_t size;
  uint64_t fileTime;
  uint32_t recordOffset;
};

// The bytes that `files` hold together.
uint64_t TotalBytes(const std::vector<StoredFile>& files);

// `dir` as a stored directory name: normalized, root prefix cut, ending in '\' ("" = root).
std::string DirectoryKey(const Registered& package, const std::string& dir);

// The stored directories that lie strictly below `dirKey` (one level only unless `recursive`),
// sorted by name.
std::vector<std::string> Subdirectories(const Registered& package, const std::string& dirKey,
                                        bool recursive);

// The files of the stored directory `dirKey`, in list order, through the library's directory
// search on the package registered under `pak`.
std::vector<StoredFile> FilesIn(const Registered& package, const std::string& pak,
                                const std::string& dirKey);

// The stored directory named `given` on the command line ("" = the root) as a key, or nullopt after
// an error message when the package's tree does not hold it.
std::optional<std::string> ResolveDirectory(const Registered& package, const std::string& given);

// `dirKey` followed by every stored directory below it, sorted.
std::vector<std::string> DirectoryAndBelow(const Registered& package, const std::string& dirKey);

// Every file of `dirKey` and of every directory below it, directory by directory.
std::vector<StoredFile> FilesBelow(const Registered& package, const std::string& pak,
                                   const std::string& dirKey);

// The files that `selectors` name, each at most once, that `filter` takes: every file when
// `selectors` is empty; for each selector, the stored file of that name, else every file below
// the stored directory of that name, else (when it holds * ? or [) every file whose name it
// matches. A selector that names nothing is reported and makes the result false.
bool SelectFiles(const Registered& package, const std::string& pak,
                 const std::vector<std::string>& selectors, const NameFilter& filter,
                 std::vector<StoredFile>* out);

// The package's root prefix, as names are matched against it (lower case).
std::string RootPrefix(const Registered& package);

// The names of every stored directory of the package ("" for the root), as its tree holds them.
std::set<std::string> DirectoryNames(const Registered& package);

// The number of live entries of the package's index.
size_t IndexedFiles(const Registered& package);

// The size of the package's file.
uint64_t PackageSize(const Registered& package);

// Whether the open handle `file` (of `package`) holds the stored file that `path` names: false
// when the index entry of `path` leads to the record of another name (a damaged package).
bool HoldsStoredFile(const Registered& package, const std::string& path, VFS::IFile* file);

// A handle on the stored file whose record lies at `recordOffset` (as FilesIn lists it), or null.
// A name stored twice is opened as each copy's own record says.
VFS::IFile* OpenRecord(const Registered& package, uint32_t recordOffset);

}  // namespace paktool

#endif  // VFS_TOOLS_PAKTOOL_LISTING_H_
