// non_regular_files_test.cc - FIFOs where the library expects files: a package, the source of an
// add, the local file whose time an add records. None is waited on; each is refused or skipped.
#include <filesystem>
#include <string>

#include "package/package.h"
#include "support/fifo_guard.h"
#include "support/package_builder.h"
#include "support/test_env.h"
#include "vfs.h"
#include "vfs/manager.h"

namespace vfs_test {
namespace {

class NonRegularFilesTest : public VfsTest {
 protected:
  FifoGuard guard_;
};

TEST_F(NonRegularFilesTest, AFifoPackageIsSkippedByInitAndRefusedByHfopen) {
  PackageBuilder().File("a\\x", "data").WriteTo(Resource("a.pak"));
  ASSERT_TRUE(guard_.Make(Resource("b.pak")));
  ASSERT_TRUE(guard_.Make(Resource("other.pak")));

  EXPECT_EQ(VFS::Hfopen("a\\x", "rb", "../resources/other.pak"), nullptr);
  EXPECT_TRUE(VFS::GetManager()->packages().empty());
  EXPECT_EQ(VFS::InitVFS(), 1);
  EXPECT_EQ(VFS::GetManager()->packages().size(), 1u);
  EXPECT_EQ(VFS::GetManager()->FindPackage("../resources/b.pak"), nullptr);
  EXPECT_EQ(VFS::Hfopen("a\\x", "rb", "../resources/b.pak"), nullptr);
  EXPECT_FALSE(guard_.fired());
}

TEST_F(NonRegularFilesTest, AddRefusesAFifoSourceAndRecordsNoTimeForAFifoAtThePath) {
  PackageBuilder().File("a\\x", "old").WriteTo(Resource("a.pak"));
  ASSERT_EQ(VFS::InitVFS(), 1);
  ASSERT_TRUE(guard_.Make("source"));
  EXPECT_EQ(VFS::AddFile("a\\x", "source", nullptr), -1);
  EXPECT_EQ(VFS::AddFile("a\\new", "source", nullptr), -1);
  EXPECT_FALSE(VFS::FileExist("a\\new"));

  // The source is a regular file; the local file named like the path, whose time the record
  // takes, is a FIFO.
  WriteLocalFile("regular", "new");
  std::filesystem::create_directory("a");
  ASSERT_TRUE(guard_.Make("a/x"));
  ASSERT_EQ(VFS::AddFile("a\\x", "regular", nullptr), 0);
  VFS::IFile* f = VFS::Hfopen("a\\x", "rb", nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetFileTime(), 0u);
  char buf[8] = {};
  EXPECT_EQ(VFS::Hfread(buf, 1, sizeof buf, f), 3u);
  EXPECT_EQ(std::string(buf), "new");
  VFS::Hfclose(f);
  EXPECT_FALSE(guard_.fired());
}

}  // namespace
}  // namespace vfs_test
