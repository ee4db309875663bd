// file_id.h - which file a path or an open File is, whatever the spelling that reached it.
//
// Two spellings of one file ("../resources/a.pak", "../resources/./a.pak", an absolute path, a
// symbolic link, a hard link) give the same FileId; two different files never do while both exist.
#ifndef VFS_PLATFORM_FILE_ID_H_
#define VFS_PLATFORM_FILE_ID_H_

#include <cstdint>
#include <tuple>

namespace VFS::platform {

// On POSIX: the device that holds the file and its inode number on that device. On Windows: the
// serial number of the volume that holds it and its file index on that volume.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;

  bool operator==(const FileId& other) const {
    return device == other.device && inode == other.inode;
  }
  bool operator<(const FileId& other) const {
    return std::tie(device, inode) < std::tie(other.device, other.inode);
  }
};

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_FILE_ID_H_
