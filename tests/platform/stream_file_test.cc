// stream_file_test.cc - the File calls that keep a position in memory and read at absolute
// offsets behave as plain stdio calls on a stream would.
//
// A seeded random run of seeks, block, line and byte reads, writes, announced reads, and a hand-out
// of the stream (HostStream, after which the test calls stdio on it directly) goes to two copies
// of one file: through a File on one, through the stdio calls they stand for on the other. After
// every step the results, the bytes read, the positions and the end-of-file indicators agree.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "platform/env.h"
#include "platform/positional_file.h"
#include "platform/stream_file.h"
#include "support/memory_env.h"
#include "support/package_builder.h"
#include "support/test_env.h"

namespace vfs_test {
namespace {

// The reference calls on the plain stream, as the C standard has them: a successful seek clears
// the end-of-file indicator, and fgets with room for the terminator alone gives "" (the MinGW
// runtime's 64-bit seek and some runtimes' fgets do not, so the reference does it here).
int PlainSeek(FILE* stream, int64_t offset, int whence) {
  if (fseeko(stream, offset, whence) != 0) return -1;
  if (std::feof(stream) && !std::ferror(stream)) std::clearerr(stream);
  return 0;
}

char* PlainGets(char* buffer, int capacity, FILE* stream) {
  if (capacity == 1) {
    buffer[0] = '\0';
    return buffer;
  }
  return std::fgets(buffer, capacity, stream);
}

class DeferredPositionTest : public VfsTest {};

std::string Text(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = rng() % 9 == 0 ? '\n' : static_cast<char>('a' + rng() % 26);
  return s;
}

// Runs the seeded steps on the file that `open` makes holding a text, beside a stdio stream on
// a local file of the same text. A file without a host stream is never exposed.
using Opener = std::function<std::unique_ptr<VFS::platform::File>(const std::string& text)>;
void RunBesideStdio(const Opener& open) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const size_t size = 3000 + seed * 1500;  // a few windows long
    const std::string text = Text(size, seed);
    WriteLocalFile("plain", text);
    std::unique_ptr<VFS::platform::File> ours = open(text);
    FILE* plain = std::fopen("plain", "r+b");
    ASSERT_TRUE(ours && plain);
    FILE* exposed = nullptr;
    std::mt19937 rng(seed);
    char a[9000], b[9000];
    for (int step = 0; step < 300; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      const uint32_t at = static_cast<uint32_t>(rng() % (size + 50));
      const size_t n = rng() % 3 == 0 ? rng() % 9000 : rng() % 100;
      std::memset(a, '#', sizeof a);
      std::memset(b, '#', sizeof b);
      // Reads announced now and then, some never made: only how bytes are fetched may change.
      if (step % 5 == 0) ours->ExpectReads(at, (step * 977u) % 20000);
      switch (rng() % 13) {
        case 0:
          ASSERT_TRUE(ours->SeekLater(at));
          ASSERT_EQ(PlainSeek(plain, at, SEEK_SET), 0);
          break;
        case 1:
          ASSERT_TRUE(ours->Seek(at));
          ASSERT_EQ(PlainSeek(plain, at, SEEK_SET), 0);
          break;
        case 2: {  // a read where the stream stands, or at an offset
          const bool here = rng() % 2 == 0;
          const uint64_t from = here ? static_cast<uint64_t>(ftello(plain)) : at;
          size_t got = 0;
          ASSERT_TRUE(ours->ReadAt(from, a, n, &got));
          if (!here || std::feof(plain)) PlainSeek(plain, static_cast<off_t>(from), SEEK_SET);
          EXPECT_EQ(got, std::fread(b, 1, n, plain));
          EXPECT_EQ(std::memcmp(a, b, n), 0);
          break;
        }
        case 3:
          EXPECT_EQ(ours->Read(a, 1, n), std::fread(b, 1, n, plain));
          EXPECT_EQ(std::memcmp(a, b, n), 0);
          break;
        case 4: {
          const int capacity = static_cast<int>(rng() % 40);
          char* got = ours->ReadLine(a, capacity);
          char* want = PlainGets(b, capacity, plain);
          EXPECT_EQ(got == nullptr, want == nullptr);
          EXPECT_EQ(std::memcmp(a, b, 40), 0);
          break;
        }
        case 5:
          EXPECT_EQ(ours->ReadByte(), std::fgetc(plain));
          break;
        case 6: {
          uint32_t position = static_cast<uint32_t>(ftello(plain));
          const int got = ours->ReadByteAt(&position);
          if (std::feof(plain)) PlainSeek(plain, ftello(plain), SEEK_SET);
          EXPECT_EQ(got, std::fgetc(plain));
          EXPECT_EQ(position, static_cast<uint32_t>(ftello(plain)));
          break;
        }
        case 7:  // a record written where the writing operations write: seek, write, flush
          ASSERT_TRUE(ours->Seek(at));
          ASSERT_TRUE(ours->Write("WRITTEN\n", 8));
          ASSERT_TRUE(ours->Flush());
          ASSERT_EQ(PlainSeek(plain, at, SEEK_SET), 0);
          ASSERT_EQ(std::fwrite("WRITTEN\n", 8, 1, plain), 1u);
          ASSERT_EQ(std::fflush(plain), 0);
          break;
        case 11: {  // a slot appended: a seek to the end, a write that grows the file, its size
          ASSERT_TRUE(ours->SeekToEnd());
          ASSERT_EQ(PlainSeek(plain, 0, SEEK_END), 0);
          ASSERT_TRUE(ours->Write("APPENDED\n", 9));
          ASSERT_TRUE(ours->Flush());
          ASSERT_EQ(std::fwrite("APPENDED\n", 9, 1, plain), 1u);
          ASSERT_EQ(std::fflush(plain), 0);
          struct stat st;
          ASSERT_EQ(fstat(fileno(plain), &st), 0);
          EXPECT_EQ(ours->Size(), static_cast<uint64_t>(st.st_size));
          break;
        }
        case 12:  // written where the last call left the stream, over bytes it may have read ahead
          if (std::feof(plain)) break;
          ASSERT_TRUE(ours->Write("here", 4));
          ASSERT_TRUE(ours->Flush());
          // Between a read and a write stdio wants a seek; to where it stands, it changes nothing.
          ASSERT_EQ(PlainSeek(plain, ftello(plain), SEEK_SET), 0);
          ASSERT_EQ(std::fwrite("here", 4, 1, plain), 1u);
          ASSERT_EQ(std::fflush(plain), 0);
          break;
        case 8:
          if (!exposed && rng() % 4 == 0) exposed = ours->HostStream();
          break;
        case 9:
          if (exposed) {  // the code it was handed to calls stdio itself
            EXPECT_EQ(std::fread(a, 1, n, exposed), std::fread(b, 1, n, plain));
            EXPECT_EQ(std::memcmp(a, b, n), 0);
          }
          break;
        default:
          EXPECT_EQ(ours->SeekForRead(at), true);
          if (std::feof(plain) || ftello(plain) != at) PlainSeek(plain, at, SEEK_SET);
          break;
      }
      EXPECT_EQ(ours->Tell64(), static_cast<int64_t>(ftello(plain)));
      EXPECT_EQ(ours->AtEnd(), std::feof(plain) != 0);
      if (exposed) {
        EXPECT_EQ(ftello(exposed), ftello(plain));
        EXPECT_EQ(std::feof(exposed) != 0, std::feof(plain) != 0);
      }
      if (::testing::Test::HasFailure()) break;
    }
    std::fclose(plain);
    if (::testing::Test::HasFailure()) return;
    std::unique_ptr<VFS::platform::File> check = ours->HostStream() ? nullptr : std::move(ours);
    ours.reset();
    const std::string want = ReadLocalFile("plain");
    if (check != nullptr) {
      std::string got(check->Size(), '\0');
      size_t n = 0;
      ASSERT_TRUE(check->ReadAt(0, got.data(), got.size(), &n));
      EXPECT_EQ(got, want);
    } else {
      EXPECT_EQ(ReadLocalFile("ours"), want);
    }
  }
}

TEST_F(DeferredPositionTest, EveryCallOfAPosixFileLeavesTheStreamAsPlainStdioDoes) {
  RunBesideStdio([](const std::string& text) {
    WriteLocalFile("ours", text);
    return VFS::platform::DefaultEnv()->Open("ours", "r+b");
  });
}

// Positional reads and writes through a second, unbuffered stream of the file, the reads handing
// out a few bytes a call, as a file system may: the stream layer takes a short count as it takes
// the end (or asks again), never as missing bytes. Writes at offsets only where the platform's
// stream can be made to forget what it read ahead.
class ShortReads final : public VFS::platform::PositionalFile {
 public:
  explicit ShortReads(const char* path) : reader_(std::fopen(path, "r+b")) {
    if (reader_ != nullptr) std::setvbuf(reader_, nullptr, _IONBF, 0);
  }
  ~ShortReads() override {
    if (reader_ != nullptr) std::fclose(reader_);
  }
  size_t ReadAt(uint64_t offset, void* buffer, size_t size) override {
    if (reader_ == nullptr || PlainSeek(reader_, static_cast<int64_t>(offset), SEEK_SET) != 0) {
      return 0;
    }
    return std::fread(buffer, 1, std::min<size_t>(size, 1 + offset % 7), reader_);
  }
#if defined(_WIN32)
  bool WritesAtOffsets() const override { return false; }
#else
  bool WritesAtOffsets() const override { return true; }
#endif
  size_t WriteAt(uint64_t offset, const void* data, size_t size) override {
    if (reader_ == nullptr || PlainSeek(reader_, static_cast<int64_t>(offset), SEEK_SET) != 0) {
      return 0;
    }
    return std::fwrite(data, 1, size, reader_);
  }
  uint64_t Size() override {
    struct stat st;
    return reader_ != nullptr && fstat(fileno(reader_), &st) == 0 ? st.st_size : 0;
  }
  bool SyncData() override { return true; }
  LockResult SetLock(LockMode) override { return LockResult::kUnsupported; }
  std::optional<VFS::platform::FileId> Id() override { return std::nullopt; }
  FILE* OpenRangeStream(uint64_t, uint64_t, const RangeSource&, std::shared_ptr<void>) override {
    return nullptr;
  }

 private:
  FILE* reader_;
};

TEST_F(DeferredPositionTest, ShortPositionalReadsLeaveTheStreamAsPlainStdioDoes) {
  RunBesideStdio([](const std::string& text) -> std::unique_ptr<VFS::platform::File> {
    WriteLocalFile("ours", text);
    FILE* stream = std::fopen("ours", "r+b");
    if (stream == nullptr) return nullptr;
    return std::make_unique<VFS::platform::StreamFile>(stream,
                                                       std::make_unique<ShortReads>("ours"));
  });
}

// After a rewind a read goes through stdio, which reads ahead into its buffer; bytes written there
// afterwards, flushed or not, are what the next read through stdio gives (one that runs into the
// end), not the copy in its buffer.
TEST_F(DeferredPositionTest, AWriteOverBytesStdioReadAheadIsWhatTheNextReadGives) {
  const std::string text = Text(10000, 7);
  WriteLocalFile("ours", text);
  std::unique_ptr<VFS::platform::File> file = VFS::platform::DefaultEnv()->Open("ours", "r+b");
  ASSERT_NE(file, nullptr);
  file->Rewind();
  std::string buffer(20000, '\0');
  ASSERT_EQ(file->Read(buffer.data(), 1, 10), 10u);
  ASSERT_TRUE(file->Write("WRITTEN", 7));  // where the read left the stream; no flush between
  EXPECT_EQ(file->Tell64(), 17);
  size_t got = 0;
  ASSERT_TRUE(file->ReadAt(5, buffer.data(), buffer.size(), &got));
  std::string want = text.substr(5);
  want.replace(5, 7, "WRITTEN");
  EXPECT_EQ(buffer.substr(0, got), want);
  EXPECT_TRUE(file->AtEnd());
}

// The in-memory file that the fuzz targets run on keeps the same positions and indicators.
TEST_F(DeferredPositionTest, EveryCallOfAMemoryFileLeavesTheStreamAsPlainStdioDoes) {
  MemoryEnv env;
  RunBesideStdio([&env](const std::string& text) {
    env.WriteFile("ours", text);
    return env.Open("ours", "r+b");
  });
}

}  // namespace
}  // namespace vfs_test
