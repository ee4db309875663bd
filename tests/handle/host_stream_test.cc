// host_stream_test.cc - the package stream that GetStdFile hands out for names that are not
// copied: it stays open for the host across the adds and deletes that replace the package's
// stream, until the handles that handed it out close.
#include <cstdio>
#include <filesystem>
#include <string>

#include "handle/cvfile.h"
#include "package/package.h"
#include "support/local_os.h"
#include "support/package_builder.h"
#include "support/test_env.h"
#include "vfs.h"

namespace vfs_test {
namespace {

std::string ReadBytes(FILE* stream, size_t n) {
  std::string out(n, '\0');
  out.resize(std::fread(out.data(), 1, n, stream));
  return out;
}

class HostStreamTest : public VfsTest {
 protected:
  void SetUp() override {
    VfsTest::SetUp();
    PackageBuilder().File("a\\x.txt", "hello world").WriteTo(Resource("a.pak"));
    WriteLocalFile("source", "added");
    ASSERT_EQ(VFS::InitVFS(), 1);
  }
  // An add and a delete: each replaces the package's stream several times.
  static void AddAndDelete() {
    ASSERT_EQ(VFS::AddFile("a\\new.txt", "source", nullptr), 0);
    ASSERT_EQ(VFS::DelFile("a\\new.txt", nullptr), 0);
  }
  // The stream of the package's current file (which is then handed out, as GetStdFile does).
  static FILE* CurrentStream(VFS::IFile* file) {
    return static_cast<VFS::CVFile*>(file)->package()->file()->HostStream();
  }
};

TEST_F(HostStreamTest, StaysOpenUntilTheHandlesThatHandedItOutClose) {
  const int baseline = OpenFileCount();  // the package's stream included
  VFS::IFile* f = VFS::Hfopen("a\\x.txt", "rb", nullptr);
  VFS::IFile* g = VFS::Hfopen("a\\x.txt", "rb", nullptr);
  ASSERT_TRUE(f != nullptr && g != nullptr);
  FILE* host = f->GetStdFile();
  ASSERT_EQ(host, CurrentStream(f));  // before any add, the package's own stream
  EXPECT_EQ(g->GetStdFile(), host);
  EXPECT_EQ(ReadBytes(host, 5), "hello");
  const long at = std::ftell(host);

  // The add reads through the package's stream before replacing it, so the host seeks for itself.
  AddAndDelete();
  ASSERT_NE(CurrentStream(f), host);
  ASSERT_TRUE(StreamIsOpen(host));
  ASSERT_EQ(std::fseek(host, at, SEEK_SET), 0);
  EXPECT_EQ(ReadBytes(host, 6), " world");
  // The handles read through the package's new stream.
  char buf[12] = {};
  EXPECT_EQ(VFS::Hfread(buf, 1, 11, f), 11u);
  EXPECT_EQ(std::string(buf), "hello world");
  // Asked again, a handle hands out the package's current stream.
  VFS::IFile* h = VFS::Hfopen("a\\x.txt", "rb", nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->GetStdFile(), CurrentStream(h));
  VFS::Hfclose(h);

  // Open as long as one of the handles that handed it out is.
  VFS::Hfclose(f);
  EXPECT_TRUE(StreamIsOpen(host));
  EXPECT_EQ(OpenFileCount(), baseline + 1);  // the host's beside the package's new one
  VFS::Hfclose(g);
  EXPECT_EQ(OpenFileCount(), baseline);
}

TEST_F(HostStreamTest, AStreamStillHandedOutIsClosedAtShutdown) {
  const int baseline = OpenFileCount();  // the package's stream included
  VFS::IFile* f = VFS::Hfopen("a\\x.txt", "rb", nullptr);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->GetStdFile(), nullptr);
  AddAndDelete();
  // A second GetStdFile after the replacement hands out the current stream and gives the
  // replaced one back, which closes.
  EXPECT_EQ(OpenFileCount(), baseline + 1);
  EXPECT_EQ(f->GetStdFile(), CurrentStream(f));
  EXPECT_EQ(OpenFileCount(), baseline);
  AddAndDelete();
  EXPECT_EQ(OpenFileCount(), baseline + 1);
  VFS::ShutdownVFS();                        // the handle is still open
  EXPECT_EQ(OpenFileCount(), baseline - 2);  // the package's stream and its reader too
}

TEST_F(HostStreamTest, AHostsWriteThroughALentStreamNeverReachesThePackage) {
  // Before any write the package's stream reads only; an add or a delete opens one that writes.
  for (const bool afterWrites : {false, true}) {
    SCOPED_TRACE(afterWrites ? "after an add and a delete" : "before any write");
    if (afterWrites) AddAndDelete();
    const std::string before = ReadLocalFile(Resource("a.pak"));
    VFS::IFile* f = VFS::Hfopen("a\\x.txt", "rb", nullptr);
    ASSERT_NE(f, nullptr);
    FILE* host = f->GetStdFile();
    ASSERT_NE(host, nullptr);
    // Where the open left the stream, at the data, as before any write.
    EXPECT_EQ(std::ftell(host), static_cast<long>(f->SyncPosition()));
    EXPECT_EQ(ReadBytes(host, 5), "hello");
    std::rewind(host);
    EXPECT_EQ(std::fwrite("WIPED", 1, 5, host), 0u);
    std::fflush(host);
    EXPECT_TRUE(ReadLocalFile(Resource("a.pak")) == before)
        << "the host's write reached the package";
    char buf[12] = {};
    EXPECT_EQ(VFS::Hfread(buf, 1, 11, f), 11u);
    EXPECT_EQ(std::string(buf), "hello world");
    VFS::Hfclose(f);
  }
  // Lent once, the stream is given back and the next add writes through one of its own.
  EXPECT_EQ(VFS::AddFile("a\\new.txt", "source", nullptr), 0);
  EXPECT_TRUE(VFS::FileExist("a\\new.txt"));
}

}  // namespace
}  // namespace vfs_test
