// listing.h - walking the stored directories of one package for ls and extract.
#ifndef VFS_TOOLS_PAKTOOL_LISTING_H_
#define VFS_TOOLS_PAKTOOL_LISTING_H_

#include <cstdint>
#include <string>
#include <vector>

namespace VFS {
class Package;
}

namespace paktool {

struct StoredFile {
  std::string name;  // stored name, '\' separators
  uint32_t size;
  uint64_t fileTime;
  uint32_t recordOffset;
};

// `dir` as a stored directory name: normalized, root prefix cut, ending in '\' ("" = root).
std::string DirectoryKey(const VFS::Package& package, const std::string& dir);

// The stored directories that lie strictly below `dirKey` (one level only unless `recursive`),
// sorted by name.
std::vector<std::string> Subdirectories(VFS::Package& package, const std::string& dirKey,
                                        bool recursive);

// The files of the stored directory `dirKey`, in list order, through the library's directory
// search on the package registered under `pak`.
std::vector<StoredFile> FilesIn(VFS::Package& package, const std::string& pak,
                                const std::string& dirKey);

// Whether the package's tree holds the directory.
bool HasDirectory(VFS::Package& package, const std::string& dirKey);

}  // namespace paktool

#endif  // VFS_TOOLS_PAKTOOL_LISTING_H_
