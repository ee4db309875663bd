// make_seeds - writes the seed corpus of the fuzz targets (small packages of our own) into the
// directory given as the only argument.
#include <cstdio>
#include <string>

#include "support/package_builder.h"

using vfs_test::PackageBuilder;
using vfs_test::PackageImage;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds OUTDIR\n");
    return 2;
  }
  std::string out = std::string(argv[1]) + "/";
  PackageBuilder().WriteTo(out + "empty.pak");
  PackageBuilder("data\\")
      .File("docs\\readme.txt", "line one\nline two\nno newline at the end")
      .File("textures\\rock.dds", std::string(300, 'r'))
      .File("textures\\world\\grass.tga", std::string(200, 'g'))
      .File("maps\\e1m1.bin", std::string(64, '\x01'), 0x01d9000000000000ULL)
      .WriteTo(out + "tree.pak");
  PackageBuilder()
      .File("a\\one.txt", "1")
      .File("a\\two.txt", "22")
      .FreeSlot(2000)
      .FreeSlot(100)
      .FreeDirNode()
      .WriteTo(out + "free_lists.pak");
  PackageBuilder().WithoutTree().File("loose\\file.txt", "no tree").WriteTo(out + "no_tree.pak");
  // Two chained index blocks, the second holding a newer copy of a key.
  vfs_test::Layout layout;
  PackageImage image = PackageBuilder().File("dup\\x.txt", "old").Build(&layout);
  uint32_t second = image.AppendIndexBlock(4, {vfs_test::MakeIndexEntry("dup\\x.txt", 0)});
  auto head = image.Get<vfs_test::IndexBlock>(layout.indexBlock);
  head.next = second;
  image.PutRecord(layout.indexBlock, head);
  image.WriteTo(out + "two_blocks.pak");
  return 0;
}
