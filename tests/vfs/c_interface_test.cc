// c_interface_test.cc - the C interface's handle calls against the C++ calls they wrap: 64-bit
// seek offsets and positions over a stored file of nearly 4 GiB, and reads that deliver nothing.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

#include "package/package.h"
#include "support/package_builder.h"
#include "support/test_env.h"
#include "vfs.h"
#include "vfs_c.h"

namespace vfs_test {
namespace {

class CInterfaceTest : public VfsTest {};

constexpr uint64_t k4GiB = uint64_t{1} << 32;

// A package whose one stored file "d/big.bin" ends at the last byte that 32-bit offsets reach.
// The data is a hole of a sparse file, so nothing near 4 GiB is written. Returns the file's size.
uint32_t WriteHugePackage(const std::string& path) {
  Layout layout;
  PackageImage image = PackageBuilder().File("d\\big.bin", "head").Build(&layout);
  const uint32_t record = layout.files.at("d\\big.bin");
  const uint32_t size = static_cast<uint32_t>(k4GiB - 1 - (record + VFS::kSlotOverhead));
  FileRecord r = image.Get<FileRecord>(record);
  r.size = r.storedSize = size;
  image.PutRecord(record, r);
  SpaceBlock space = image.Get<SpaceBlock>(record + sizeof(FileRecord));
  space.capacity = size;
  image.PutRecord(record + sizeof(FileRecord), space);
  image.WriteTo(path);
  std::filesystem::resize_file(path, k4GiB - 1);
  return size;
}

TEST_F(CInterfaceTest, SeekAndTellCoverEveryPositionOfA4GiBFile) {
  const uint32_t size = WriteHugePackage("huge.pak");
  ASSERT_EQ(vfs_mount("huge.pak", 0), VFS_OK);
  vfs_file* f = vfs_open("d/big.bin", nullptr);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(vfs_size(f), size);
  const int64_t s = size;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    int64_t from;    // the position before the seek
    int64_t offset;
    int whence;
    int64_t target;  // -1: refused, the position stays
  } cases[] = {
      {0, 0x80000000, SEEK_SET, 0x80000000},   // past 2 GiB: tell stays positive
      {0, s, SEEK_SET, s},                     // the end itself
      {0, s + 1, SEEK_SET, -1},
      {0, -1, SEEK_SET, -1},
      {1, 4294967295, SEEK_CUR, -1},           // 2^32 - 1 forward is past the end, not 1 back
      {5, -4294967295, SEEK_CUR, -1},
      {s, -s, SEEK_CUR, 0},
      {0x80000000, 0x7FFFFFFF, SEEK_CUR, -1},  // 4 GiB - 1: past this file's end
      {0x80000000, s - 0x80000000, SEEK_CUR, s},
      {10, -11, SEEK_CUR, -1},
      {0, 0, SEEK_END, s},
      {0, -s, SEEK_END, 0},
      {0, -s - 1, SEEK_END, -1},
      {0, 1, SEEK_END, -1},
      {0, -(int64_t{1} << 32), SEEK_END, -1},
      {7, kMax, SEEK_SET, -1},
      {7, kMax, SEEK_CUR, -1},
      {7, kMin, SEEK_CUR, -1},
      {7, kMin, SEEK_END, -1},
      {7, 0, 3, -1},                           // no such whence
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.from) + " offset " + std::to_string(c.offset) +
                 " whence " + std::to_string(c.whence));
    ASSERT_EQ(vfs_seek(f, c.from, SEEK_SET), 0);
    ASSERT_EQ(vfs_tell(f), c.from);
    EXPECT_EQ(vfs_seek(f, c.offset, c.whence), c.target < 0 ? -1 : 0);
    EXPECT_EQ(vfs_tell(f), c.target < 0 ? c.from : c.target);
  }
  // Reads go on from such a position: the last byte, then the end.
  unsigned char byte = 0xAA;
  ASSERT_EQ(vfs_seek(f, -1, SEEK_END), 0);
  EXPECT_EQ(vfs_read(f, &byte, 1, 1), 1u);
  EXPECT_EQ(byte, 0);
  EXPECT_EQ(vfs_tell(f), s);
  EXPECT_EQ(vfs_eof(f), 1);
  vfs_close(f);
}

TEST_F(CInterfaceTest, ReadsThatDeliverNothingPlaceTheStreamAsHfreadDoes) {
  PackageBuilder().File("d\\a.txt", "aaaaaaaa").File("d\\b.txt", "bbbbbbbb").WriteTo("two.pak");
  ASSERT_EQ(vfs_mount("two.pak", 0), VFS_OK);
  vfs_file* a = vfs_open("d/a.txt", nullptr);
  vfs_file* b = vfs_open("d/b.txt", nullptr);
  ASSERT_TRUE(a != nullptr && b != nullptr);
  const struct {
    size_t size, count;
  } cases[] = {{0, 4}, {4, 0}, {0, 0}, {size_t{1} << 40, 0}};
  char buffer[8];
  for (const auto& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + " count " + std::to_string(c.count));
    // b's position is 3; a's read leaves the package's stream inside a.
    ASSERT_EQ(vfs_seek(b, 3, SEEK_SET), 0);
    ASSERT_EQ(vfs_read(a, buffer, 1, 2), 2u);
    ASSERT_NE(vfs_stream_offset(b), 3u);
    // The C++ call first, as the reference.
    VFS::Hfread(buffer, static_cast<unsigned>(c.size), static_cast<unsigned>(c.count),
                reinterpret_cast<VFS::IFile*>(b));
    const uint32_t expected = vfs_stream_offset(b);
    ASSERT_EQ(vfs_seek(a, 0, SEEK_SET), 0);
    ASSERT_EQ(vfs_read(a, buffer, 1, 2), 2u);
    EXPECT_EQ(vfs_read(b, buffer, c.size, c.count), 0u);
    EXPECT_EQ(vfs_stream_offset(b), expected);
    EXPECT_EQ(expected, 3u);
    EXPECT_EQ(vfs_tell(b), 3);
  }
  vfs_close(a);
  vfs_close(b);
}

}  // namespace
}  // namespace vfs_test
