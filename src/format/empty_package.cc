// empty_package.cc - the layout of a new, empty package.
#include "format/empty_package.h"

#include <cstring>

#include "format/record_codec.h"
#include "format/records.h"

namespace VFS {

std::vector<uint8_t> EmptyPackageImage(const std::string& rootPrefix) {
  PackageHeader header{};
  header.version = kFormatVersion;
  header.indexHead = kIndexStart;
  header.rootDirOffset =
      kIndexStart + sizeof(IndexBlock) + kNewIndexBlockCapacity * sizeof(IndexEntry);
  SetFieldText(header.rootPrefix, rootPrefix);
  IndexBlock block{};
  block.capacity = kNewIndexBlockCapacity;
  // The root node is all zeros: empty name, no parent, siblings, children or files.
  std::vector<uint8_t> image(header.rootDirOffset + sizeof(DirNode), 0);
  EncodeRecord(header, image.data());
  EncodeRecord(block, image.data() + kIndexStart);
  return image;
}

}  // namespace VFS
