// std_stream_test.cc - OpenStdStream: a FILE over exactly one stored file, independent of the
// handles, the package's stream and the library's lifetime.
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/package_builder.h"
#include "support/test_env.h"
#include "vfs.h"

namespace vfs_test {
namespace {

// Where the stream reads the package in place, it keeps it locked; elsewhere it is a copy, which
// nothing that happens to the package changes.
#if defined(__GLIBC__)
constexpr bool kStreamLocks = true;
#else
constexpr bool kStreamLocks = false;
#endif

class StdStreamTest : public VfsTest {
 protected:
  void SetUp() override {
    VfsTest::SetUp();
    // Neighbours on both sides, so that a stream that is not bounded reads into them.
    PackageBuilder()
        .File("a\\before", "BEFORE")
        .File("a\\mid.tga", "0123456789")
        .File("a\\after", "AFTER")
        .WriteTo(Resource("one.pak"));
    ASSERT_EQ(VFS::InitVFS(), 1);
  }
  static std::string ReadAll(FILE* stream) {
    std::string data;
    char buffer[4];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) {
      data.append(buffer, got);
    }
    return data;
  }
};

TEST_F(StdStreamTest, ReadsExactlyTheStoredFileAndSeeksWithinIt) {
  FILE* stream = VFS::OpenStdStream("A/MID.TGA", nullptr);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(ReadAll(stream), "0123456789");
  EXPECT_TRUE(std::feof(stream));
  EXPECT_EQ(std::fseek(stream, -3, SEEK_END), 0);
  EXPECT_EQ(std::ftell(stream), 7);
  EXPECT_EQ(ReadAll(stream), "789");
  EXPECT_EQ(std::fseek(stream, 2, SEEK_SET), 0);
  EXPECT_EQ(std::fgetc(stream), '2');
  EXPECT_EQ(std::fseek(stream, 2, SEEK_CUR), 0);
  EXPECT_EQ(std::fgetc(stream), '5');
  EXPECT_NE(std::fseek(stream, -20, SEEK_END), 0);  // before the first byte
  EXPECT_EQ(std::fseek(stream, 100, SEEK_SET), 0);  // past the end reads nothing, as in stdio
  EXPECT_EQ(std::fgetc(stream), EOF);
  EXPECT_EQ(std::fputc('x', stream), EOF);  // read only
  // The library's own handles are not moved by the stream, nor the stream by them.
  VFS::IFile* f = VFS::Hfopen("a/mid.tga", "rb", nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(VFS::Hfgetc(f), '0');
  std::rewind(stream);
  EXPECT_EQ(std::fgetc(stream), '0');
  EXPECT_EQ(VFS::Hfgetc(f), '1');
  VFS::Hfclose(f);
  // It outlives the library.
  VFS::ShutdownVFS();
  EXPECT_EQ(std::fgetc(stream), '1');
  EXPECT_EQ(std::fclose(stream), 0);
}

TEST_F(StdStreamTest, ReadsItsFileUntilClosedWhateverReusesTheSlot) {
  // A delete frees the slot and an add of the same size would take it: in this session the add
  // goes elsewhere, in a later one (or another process) it is refused while the stream is open.
  WriteLocalFile("same_size", "ABCDEFGHIJ");
  std::filesystem::create_directories("a");
  struct Case {
    const char* what;
    bool restart;  // ShutdownVFS and InitVFS between the open and the writes
    int code;      // of the delete and of the add
  };
  const Case cases[] = {{"in this session", false, VFS::kOk},
                        {"after a restart", true, kStreamLocks ? VFS::kInUseElsewhere : VFS::kOk}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FILE* stream = VFS::OpenStdStream("a/mid.tga", nullptr);
    ASSERT_NE(stream, nullptr);
    if (c.restart) {
      VFS::ShutdownVFS();
      ASSERT_EQ(VFS::InitVFS(), 1);
    }
    EXPECT_EQ(VFS::DelFile("a/mid.tga", nullptr), c.code);
    EXPECT_EQ(VFS::AddFile("a/new", "same_size", nullptr), c.code);
    EXPECT_EQ(ReadAll(stream), "0123456789");
    std::fclose(stream);
    // Closed, the stream no longer keeps the package from changing.
    if (c.code != VFS::kOk) {
      EXPECT_EQ(VFS::DelFile("a/mid.tga", nullptr), VFS::kOk);
      EXPECT_EQ(VFS::AddFile("a/new", "same_size", nullptr), VFS::kOk);
    }
    VFS::IFile* added = VFS::Hfopen("a/new", "rb", nullptr);
    ASSERT_NE(added, nullptr);
    char bytes[11] = {};
    EXPECT_EQ(VFS::Hfread(bytes, 1, 10, added), 10u);
    EXPECT_STREQ(bytes, "ABCDEFGHIJ");
    VFS::Hfclose(added);
    // Back to the first state for the next case.
    ASSERT_EQ(VFS::DelFile("a/new", nullptr), VFS::kOk);
    WriteLocalFile("a/mid.tga", "0123456789");
    ASSERT_EQ(VFS::AddFile("a/mid.tga", nullptr, nullptr), VFS::kOk);
  }
}

TEST_F(StdStreamTest, FailuresAreRecorded) {
  EXPECT_EQ(VFS::OpenStdStream("a/none", nullptr), nullptr);
  EXPECT_EQ(VFS::LastError(), VFS::kNotStored);
  EXPECT_EQ(VFS::OpenStdStream("a/before", "../resources/other.pak"), nullptr);
  EXPECT_EQ(VFS::LastError(), VFS::kNoPackage);
  FILE* stream = VFS::OpenStdStream("a/after", "../resources/one.pak");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(VFS::LastError(), VFS::kOk);
  EXPECT_EQ(ReadAll(stream), "AFTER");
  std::fclose(stream);
}

}  // namespace
}  // namespace vfs_test
