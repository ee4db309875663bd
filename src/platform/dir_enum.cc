// dir_enum.cc - directory enumeration through opendir and fnmatch.
#include "platform/dir_enum.h"

#include <dirent.h>
#include <fnmatch.h>

#include <cstring>

namespace VFS::platform {

std::optional<std::vector<std::string>> ListMatching(const std::string& directory,
                                                     const std::string& pattern) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    // Without FNM_PERIOD a leading dot needs no explicit match, so "*" also lists ".config";
    // FNM_CASEFOLD lets "*.TXT" take "a.txt". The name is copied because the next readdir may
    // overwrite the entry.
    if (fnmatch(pattern.c_str(), entry->d_name, FNM_CASEFOLD) == 0) names.push_back(entry->d_name);
  }
  closedir(dir);
  return names;
}

}  // namespace VFS::platform
