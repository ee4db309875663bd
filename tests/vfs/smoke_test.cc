/*
 * Packs one text file, registers its package and reads it back whole through a handle.
 */
#include "support/package_builder.h"
#include "support/test_env.h"
#include "vfs.h"

namespace vfs_test {
namespace {
class SmokeTest : public VfsTest {};
TEST_F(SmokeTest, ReadsAStoredFile) {
  PackageBuilder("data\\").File("docs\\readme.txt", "hello\nworld\n").WriteTo(Resource("a.pak"));
  EXPECT_EQ(VFS::InitVFS(), 1);
  VFS::IFile* f = VFS::Hfopen("data/docs/README.txt", "rb", nullptr);
  ASSERT_NE(f, nullptr);
  char buf[64] = {};
  // Only 12 bytes are stored, so the zeroed buffer supplies the terminator EXPECT_STREQ needs.
  EXPECT_EQ(VFS::Hfread(buf, 1, 64, f), 12u);
  EXPECT_STREQ(buf, "hello\nworld\n");
  VFS::Hfclose(f);
}
}  // namespace
}  // namespace vfs_test
