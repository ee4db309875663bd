// posix_file_test.cc - the POSIX files: 32-bit offsets over 64-bit seeks, what opens, and the
// test Env's fault hook on them.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/env.h"
#include "support/fifo_guard.h"
#include "support/hooked_env.h"
#include "support/package_builder.h"
#include "support/test_env.h"

namespace vfs_test {
namespace {

using VFS::platform::File;

std::unique_ptr<File> OpenStream(const std::string& path, const char* mode) {
  return VFS::platform::DefaultEnv()->Open(path, mode);
}

class PosixFileTest : public VfsTest {};

TEST_F(PosixFileTest, OffsetsAreZeroExtendedAndTellsCutToTheirLow32Bits) {
  WriteLocalFile("big", "");
  ASSERT_EQ(truncate("big", 0x100000010LL), 0);  // sparse, 4 GiB + 16 bytes
  std::unique_ptr<File> s = OpenStream("big", "rb");
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->Seek(0xFFFFFFFFu));
  EXPECT_EQ(s->Tell64(), 0xFFFFFFFFLL);  // not -1: the offset is unsigned
  EXPECT_EQ(s->ReadByte(), 0);
  EXPECT_EQ(s->Tell64(), 0x100000000LL);
  EXPECT_EQ(s->Tell(), 0u);
  EXPECT_EQ(s->Size(), 0x100000010ull);
}

TEST_F(PosixFileTest, TheTestEnvFailsChosenOperations) {
  WriteLocalFile("f", "abcdef");
  HookedEnv& env = TestEnv();
  std::unique_ptr<File> s = env.Open("f", "rb");
  ASSERT_NE(s, nullptr);
  env.SetFaultHook([](IoOp op) { return op == IoOp::kRead || op == IoOp::kSeek; });
  char buf[4];
  EXPECT_EQ(s->Read(buf, 1, 3), 0u);
  EXPECT_EQ(s->ReadByte(), EOF);
  EXPECT_EQ(s->ReadLine(buf, sizeof buf), nullptr);
  EXPECT_FALSE(s->Seek(2));
  EXPECT_FALSE(s->SeekLater(2));  // a seek kept in memory counts as one
  env.SetFaultHook([](IoOp op) { return op == IoOp::kOpen; });
  EXPECT_EQ(env.Open("f", "rb"), nullptr);
  env.SetFaultHook(nullptr);
  EXPECT_TRUE(s->Seek(2));
  EXPECT_EQ(s->ReadByte(), 'c');
}

TEST_F(PosixFileTest, ASourceOpensWhatRbOpensAndReadsOnlyWholeSpans) {
  VFS::platform::Env* env = VFS::platform::DefaultEnv();
  FifoGuard guard;
  ASSERT_TRUE(guard.Make("fifo"));
  std::filesystem::create_directory("dir");
  const std::pair<const char*, int> refused[] = {
      {"fifo", EINVAL}, {"dir", EISDIR}, {"/dev/null", EINVAL}, {"missing", ENOENT}};
  for (const auto& [path, error] : refused) {
    SCOPED_TRACE(path);
    errno = 0;
    EXPECT_EQ(env->OpenSource(path), nullptr);
    EXPECT_EQ(errno, error);
  }
  EXPECT_FALSE(guard.fired());

  // The size is the one the open saw, even when the file grows afterwards; reads go on from the
  // start, and one that the file cannot fill is not whole.
  WriteLocalFile("f", "abcdef");
  std::unique_ptr<VFS::platform::SourceFile> source = env->OpenSource("f");
  ASSERT_NE(source, nullptr);
  WriteLocalFile("f", "abcdefgh");
  EXPECT_EQ(source->Size(), 6);
  char bytes[8] = {};
  ASSERT_TRUE(source->Restart());
  EXPECT_TRUE(source->ReadNext(bytes, 4));
  EXPECT_TRUE(source->ReadNext(bytes + 4, 4));
  EXPECT_EQ(std::string(bytes, 8), "abcdefgh");
  EXPECT_FALSE(source->ReadNext(bytes, 1));
  ASSERT_TRUE(source->Restart());
  EXPECT_TRUE(source->ReadNext(bytes, 2));
  EXPECT_EQ(std::string(bytes, 2), "ab");

  // Chunks across the 1 MiB read ahead at a time arrive as the file holds them; after the file
  // shrank, the first chunk it cannot fill is not whole.
  std::string big(3 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 8191);
  WriteLocalFile("big", big);
  source = env->OpenSource("big");
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(source->Restart());
  std::string back(big.size(), '\0');
  for (size_t at = 0; at < 2 << 20; at += 8192) ASSERT_TRUE(source->ReadNext(&back[at], 8192));
  ASSERT_EQ(truncate("big", (2 << 20) + 100), 0);
  ASSERT_TRUE(source->ReadNext(&back[2 << 20], 100));
  EXPECT_FALSE(source->ReadNext(&back[(2 << 20) + 100], 1));
  EXPECT_EQ(back.substr(0, (2 << 20) + 100), big.substr(0, (2 << 20) + 100));
}

TEST_F(PosixFileTest, OnlyRegularFilesOpenAndNothingWaitsOnAFifo) {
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
    errno = 0;
    EXPECT_EQ(OpenStream(c.path, c.mode), nullptr);
    EXPECT_EQ(errno, c.error);
  }
  EXPECT_FALSE(guard.fired());

  // A regular file opens in every mode, and reads and writes blocking as usual.
  WriteLocalFile("f", "abc");
  for (const char* mode : {"rb", "r+b", "ab", "a+b", "a"}) {
    SCOPED_TRACE(mode);
    std::unique_ptr<File> s = OpenStream("f", mode);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(fcntl(fileno(s->HostStream()), F_GETFL) & O_NONBLOCK, 0);
  }
  EXPECT_NE(OpenStream("new", "ab"), nullptr);  // the append modes create a missing file
  EXPECT_TRUE(std::filesystem::is_regular_file("new"));
}

}  // namespace
}  // namespace vfs_test
