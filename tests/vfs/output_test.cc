// output_test.cc - the switches for what the library writes outside its packages: the line of a
// finished add on standard output, and the directory of GetStdFile's copies and of vfs.log.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/env.h"
#include "support/hooked_env.h"
#include "support/package_builder.h"
#include "support/test_env.h"
#include "vfs.h"

namespace vfs_test {
namespace {

class OutputTest : public VfsTest {};

TEST_F(OutputTest, TheAddLineCanBeSwitchedOff) {
  PackageBuilder().Dir("a").WriteTo(Resource("one.pak"));
  WriteLocalFile("src.txt", "x");
  ASSERT_EQ(VFS::InitVFS(), 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(VFS::AddFile("a/one", "src.txt", nullptr), VFS::kOk);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "===VFS: add file finished===\n");
  VFS::SetAddMessage(false);
  testing::internal::CaptureStdout();
  EXPECT_EQ(VFS::AddFile("a/two", "src.txt", nullptr), VFS::kOk);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(VFS::FileExist("a/two"));
}

TEST_F(OutputTest, CopiesAndTheLogGoToTheOutputDirectory) {
  PackageBuilder().File("t\\rock.dds", "DDS").WriteTo(Resource("one.pak"));
  ASSERT_EQ(VFS::InitVFS(), 1);
  const std::string out = root() + "/out";
  std::filesystem::create_directories(out);
  ASSERT_EQ(VFS::SetOutputDir(out.c_str()), VFS::kOk);
  // Each copy's creation is seen by name; the first fails, so the log gets a line.
  std::string created;
  int calls = 0;
  vfs_test::TestEnv().SetCreateHook([&](VFS::platform::TempFileKind, const std::string& name) {
    created = name;
    return ++calls == 1;
  });
  VFS::IFile* f = VFS::Hfopen("t/rock.dds", "rb", nullptr);
  ASSERT_NE(f, nullptr);
  FILE* copy = f->GetStdFile();
  vfs_test::TestEnv().SetCreateHook(nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(created.rfind(out + "/", 0), 0u) << created;
  char buffer[4] = {};
  EXPECT_EQ(std::fread(buffer, 1, 3, copy), 3u);
  EXPECT_STREQ(buffer, "DDS");
  VFS::Hfclose(f);
  EXPECT_TRUE(std::filesystem::exists(out + "/vfs.log"));
  EXPECT_FALSE(std::filesystem::exists("vfs.log"));
  std::filesystem::remove(created);  // the fallback copy stays on disk
}

}  // namespace
}  // namespace vfs_test
