// std_stream_test.cc - OpenStdStream: a FILE over exactly one stored file, independent of the
// handles, the package's stream and the library's lifetime.
#include <cstdio>
#include <string>

#include "support/package_builder.h"
#include "support/test_env.h"
#include "vfs.h"

namespace vfs_test {
namespace {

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
