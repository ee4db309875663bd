// stream_test.cc - 32-bit offsets over 64-bit seeks, and the fault hook.
#include "platform/stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/fault_injection.h"
#include "support/fifo_guard.h"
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

// Drives the stream functions on real local files, where OpenStream hands out a FILE* that the
// test itself must pass to CloseStream. The fault hook is set without naming a stream, so it
// reaches streams already open as well as new opens, and it has to be cleared before normal calls
// are expected to work. Refused opens are told apart by errno.
class StreamTest : public VfsTest {};

TEST_F(StreamTest, OffsetsAreZeroExtendedAndTellsCutToTheirLow32Bits) {
  WriteLocalFile("big", "");
  ASSERT_EQ(truncate("big", 0x100000010LL), 0);  // sparse, 4 GiB + 16 bytes
  FILE* s = OpenStream("big", "rb");
  ASSERT_NE(s, nullptr);
  // One byte read at the largest 32-bit offset carries the position to 0x100000000, whose low 32
  // bits are 0; that is why Tell gives 0 while Tell64 keeps the whole value.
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
  // The stream was opened before this, so the hook must be asked at each operation and not just at
  // open.
  SetIoFaultHook([](IoOp op) { return op == IoOp::kRead || op == IoOp::kSeek; });
  char buf[4];
  EXPECT_EQ(ReadItems(s, buf, 1, 3), 0u);
  EXPECT_EQ(ReadByte(s), EOF);
  EXPECT_EQ(ReadLine(s, buf, sizeof buf), nullptr);
  EXPECT_FALSE(SeekTo(s, 2));
  SetIoFaultHook([](IoOp op) { return op == IoOp::kOpen; });
  EXPECT_EQ(OpenStream("f", "rb"), nullptr);
  SetIoFaultHook(nullptr);
  // The refused calls must leave the stream usable: offset 2 of "abcdef" is 'c'.
  EXPECT_TRUE(SeekTo(s, 2));
  EXPECT_EQ(ReadByte(s), 'c');
  CloseStream(s);
}

TEST_F(StreamTest, OnlyRegularFilesOpenAndNothingWaitsOnAFifo) {
  FifoGuard guard;
  ASSERT_TRUE(guard.Make("fifo"));
  std::filesystem::create_directory("dir");
  struct Case {
    const char* path;
    const char* mode;
    int error;
  };
  const Case refused[] = {
      {"fifo", "rb", EINVAL}, {"fifo", "r+b", EINVAL},     {"fifo", "a+b", EINVAL},
      {"fifo", "ab", ENXIO},  {"fifo", "a", ENXIO},  // write-only: open itself refuses, no reader
      {"dir", "rb", EISDIR},  {"/dev/null", "rb", EINVAL}, {"/dev/null", "ab", EINVAL},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(std::string(c.path) + " " + c.mode);
    // Cleared for each case, so an error left by the one before cannot pass for this one's.
    errno = 0;
    EXPECT_EQ(OpenStream(c.path, c.mode), nullptr);
    EXPECT_EQ(errno, c.error);
  }
  EXPECT_FALSE(guard.fired());

  // A regular file opens in every mode, and reads and writes blocking as usual.
  WriteLocalFile("f", "abc");
  for (const char* mode : {"rb", "r+b", "ab", "a+b", "a"}) {
    SCOPED_TRACE(mode);
    FILE* s = OpenStream("f", mode);
    ASSERT_NE(s, nullptr);
    // ENXIO for a FIFO without a reader comes from a non-blocking open; that flag must not stay on
    // the descriptor the caller gets.
    EXPECT_EQ(fcntl(fileno(s), F_GETFL) & O_NONBLOCK, 0);
    CloseStream(s);
  }
  FILE* s = OpenStream("new", "ab");  // the append modes create a missing file
  ASSERT_NE(s, nullptr);
  CloseStream(s);
  EXPECT_TRUE(std::filesystem::is_regular_file("new"));
}

}  // namespace
}  // namespace vfs_test
