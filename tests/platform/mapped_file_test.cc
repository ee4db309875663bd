// mapped_file_test.cc - reads copied out of a mapping: the same bytes and positions as reads
// through the system, a file that grows mapped again, and mappings that stay valid for readers
// on other threads while the file is mapped again under them.
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "support/test_env.h"

namespace vfs_test {
namespace {

using VFS::platform::File;

std::string Pattern(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7);
  return bytes;
}

class MappedFileTest : public VfsTest {
 protected:
  std::unique_ptr<File> OpenWith(const std::string& bytes, const char* mode) {
    std::unique_ptr<File> made = VFS::platform::DefaultEnv()->Open("m.bin", "wb");
    EXPECT_TRUE(made != nullptr && made->Write(bytes.data(), bytes.size()) && made->Flush());
    made.reset();
    return VFS::platform::DefaultEnv()->Open("m.bin", mode);
  }
};

TEST_F(MappedFileTest, ReadsAndPositionsMatchTheSystemsAndFollowGrowth) {
  const std::string first = Pattern(10000, 'a');
  std::unique_ptr<File> file = OpenWith(first, "r+b");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->MapReads(true));

  // Through the window (short reads), straight into the buffer (long ones), and at the end.
  struct Case {
    uint64_t offset;
    size_t size;
    size_t expected;
  } cases[] = {{0, 16, 16},     {4090, 12, 12}, {100, 8000, 8000},
               {9990, 100, 10}, {10000, 4, 0},  {20000, 4, 0}};
  for (const Case& c : cases) {
    std::string got(c.size, '\0');
    size_t n = 0;
    ASSERT_TRUE(file->ReadAt(c.offset, got.data(), c.size, &n));
    EXPECT_EQ(n, c.expected) << c.offset;
    EXPECT_EQ(got.substr(0, n), first.substr(c.offset < first.size() ? c.offset : 0, n));
    EXPECT_EQ(file->Tell64(), static_cast<int64_t>(c.offset + n)) << c.offset;
    std::string positional(c.size, '\0');
    EXPECT_EQ(file->ReadPositional(c.offset, positional.data(), c.size), c.expected);
    EXPECT_EQ(positional.substr(0, n), got.substr(0, n));
  }

  // A mapping taken now keeps its bytes while the file grows and is mapped again.
  std::shared_ptr<const VFS::platform::Mapping> before = file->MapCovering(first.size());
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(file->MapCovering(first.size() + 1), nullptr);
  const std::string more = Pattern(5000, 'q');
  ASSERT_TRUE(file->SeekToEnd() && file->Write(more.data(), more.size()) && file->Flush());
  std::string grown(more.size(), '\0');
  EXPECT_EQ(file->ReadPositional(first.size(), grown.data(), grown.size()), more.size());
  EXPECT_EQ(grown, more);
  std::shared_ptr<const VFS::platform::Mapping> after = file->MapCovering(first.size() + 1);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->size(), first.size() + more.size());
  EXPECT_EQ(std::memcmp(before->data(), first.data(), first.size()), 0);
  file.reset();
  // Both outlive the file.
  EXPECT_EQ(std::memcmp(after->data() + first.size(), more.data(), more.size()), 0);
  EXPECT_EQ(std::memcmp(before->data(), first.data(), first.size()), 0);
}

TEST_F(MappedFileTest, AnEmptyFileMapsToAValidEmptyMapping) {
  std::unique_ptr<File> file = OpenWith("", "rb");
  ASSERT_NE(file, nullptr);
  std::shared_ptr<const VFS::platform::Mapping> mapping = file->MapCovering(0);
  ASSERT_NE(mapping, nullptr);
  EXPECT_NE(mapping->data(), nullptr);
  EXPECT_EQ(mapping->size(), 0u);
  ASSERT_TRUE(file->MapReads(true));
  char byte = 0;
  EXPECT_EQ(file->ReadPositional(0, &byte, 1), 0u);
}

TEST_F(MappedFileTest, ReadersOnOtherThreadsKeepReadingWhileTheFileIsMappedAgain) {
  const std::string start = Pattern(4096, 'x');
  std::unique_ptr<File> file = OpenWith(start, "r+b");
  std::unique_ptr<File> reader = VFS::platform::DefaultEnv()->Open("m.bin", "rb");
  ASSERT_TRUE(file != nullptr && reader != nullptr);
  ASSERT_TRUE(reader->MapReads(true));
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&, t] {
      std::string got(512, '\0');
      while (!done.load()) {
        const uint64_t at = (t * 977u) % (start.size() - got.size());
        if (reader->ReadPositional(at, got.data(), got.size()) != got.size() ||
            got != start.substr(at, got.size())) {
          ++wrong;
        }
      }
    });
  }
  // Each append is read back past the old end, which maps the file again under the readers.
  for (int round = 0; round < 200; ++round) {
    const std::string chunk = Pattern(300, static_cast<char>(round));
    const uint64_t end = file->Size();
    ASSERT_TRUE(file->SeekToEnd() && file->Write(chunk.data(), chunk.size()) && file->Flush());
    std::string back(chunk.size(), '\0');
    EXPECT_EQ(reader->ReadPositional(end, back.data(), back.size()), chunk.size());
    EXPECT_EQ(back, chunk);
  }
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace vfs_test
