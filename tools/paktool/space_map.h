// space_map.h - a picture of where a package's bytes go (info --map): stored files, free slots,
// dead space, index blocks and directory nodes, drawn as SVG.
#ifndef VFS_TOOLS_PAKTOOL_SPACE_MAP_H_
#define VFS_TOOLS_PAKTOOL_SPACE_MAP_H_

#include <cstdint>
#include <string>
#include <vector>

namespace VFS {
struct PackageHeader;
namespace platform {
class File;
}
}  // namespace VFS

namespace paktool {

enum class SpaceKind { kHeader, kIndexBlock, kStoredFile, kFreeSlot, kDirNode, kSpareNode, kDead };

// One extent [begin, end) of the file and what lies there (`name`: a stored file's name or a
// directory's, '\' separators; empty otherwise).
struct SpaceSpan {
  uint64_t begin;
  uint64_t end;
  SpaceKind kind;
  std::string name;
};

// Adds the directory nodes of the tree from the header's root (through firstChild and
// nextSibling) and the spare nodes of the free directory-node list, each walk bounded as the
// library's walks are: no node twice, no more nodes than the file holds.
void AddDirectoryNodes(VFS::platform::File* file, const VFS::PackageHeader& header,
                       uint64_t fileSize, std::vector<SpaceSpan>* spans);

// Sorts `spans` by offset and adds a kDead span for every stretch of [0, fileSize) that no span
// covers. Spans past the end of the file are cut at it.
void AddDeadSpace(uint64_t fileSize, std::vector<SpaceSpan>* spans);

// The SVG picture of `spans` (sorted, as AddDeadSpace leaves them) in a file of `fileSize` bytes:
// a legend with the bytes of each kind, then one horizontal strip per address range (a power of
// two, at most 32 strips), each span a <g> with its kind, begin and end as data-kind, data-begin
// and data-end, a <title> and one <rect> per strip it crosses.
std::string SpaceMapSvg(const std::vector<SpaceSpan>& spans, uint64_t fileSize,
                        const std::string& title);

}  // namespace paktool

#endif  // VFS_TOOLS_PAKTOOL_SPACE_MAP_H_
