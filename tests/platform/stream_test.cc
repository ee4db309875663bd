// stream_test.cc - 32-bit offsets over 64-bit seeks, and the fault hook.
#include "platform/stream.h"

#include <unistd.h>

#include <string>

#include "platform/fault_injection.h"
#include "support/package_builder.h"
#include "support/test_env.h"

namespace vfs_test {
namespace {

using VFS::platform::CloseStream;
using VFS::platform::IoOp;
using VFS::platform::OpenStream;
using VFS::platform::ReadByte;
using VFS::platform::ReadItems;
using VFS::platform::ReadLine;
using VFS::platform::SeekTo;
using VFS::platform::SetIoFaultHook;
using VFS::platform::StreamFileSize;
using VFS::platform::Tell;
using VFS::platform::Tell64;

class StreamTest : public VfsTest {};

TEST_F(StreamTest, OffsetsAreZeroExtendedAndTellsCutToTheirLow32Bits) {
  WriteLocalFile("big", "");
  ASSERT_EQ(truncate("big", 0x100000010LL), 0);  // sparse, 4 GiB + 16 bytes
  FILE* s = OpenStream("big", "rb");
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(SeekTo(s, 0xFFFFFFFFu));
  EXPECT_EQ(Tell64(s), 0xFFFFFFFFLL);  // not -1: the offset is unsigned
  EXPECT_EQ(ReadByte(s), 0);
  EXPECT_EQ(Tell64(s), 0x100000000LL);
  EXPECT_EQ(Tell(s), 0u);
  EXPECT_EQ(StreamFileSize(s), 0x100000010ull);
  CloseStream(s);
}

TEST_F(StreamTest, TheFaultHookFailsChosenOperations) {
  WriteLocalFile("f", "abcdef");
  FILE* s = OpenStream("f", "rb");
  ASSERT_NE(s, nullptr);
  SetIoFaultHook([](IoOp op) { return op == IoOp::kRead || op == IoOp::kSeek; });
  char buf[4];
  EXPECT_EQ(ReadItems(s, buf, 1, 3), 0u);
  EXPECT_EQ(ReadByte(s), EOF);
  EXPECT_EQ(ReadLine(s, buf, sizeof buf), nullptr);
  EXPECT_FALSE(SeekTo(s, 2));
  SetIoFaultHook([](IoOp op) { return op == IoOp::kOpen; });
  EXPECT_EQ(OpenStream("f", "rb"), nullptr);
  SetIoFaultHook(nullptr);
  EXPECT_TRUE(SeekTo(s, 2));
  EXPECT_EQ(ReadByte(s), 'c');
  CloseStream(s);
}

}  // namespace
}  // namespace vfs_test
