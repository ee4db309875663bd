// startup_test.cc - InitVFS (enumeration, counting, when it runs again), ShutdownVFS, the stubs.
#include <filesystem>
#include <string>

#include "package/package.h"
#include "support/hooked_env.h"
#include "support/package_builder.h"
#include "support/test_env.h"
#include "vfs.h"
#include "vfs/manager.h"

namespace vfs_test {
namespace {

class StartupTest : public VfsTest {
 protected:
  static void Pack(const std::string& name, const std::string& stored = "a\\x") {
    PackageBuilder().File(stored, "data").WriteTo(Resource(name));
  }
  static void Junk(const std::string& name) { WriteLocalFile(Resource(name), "not a package"); }
};

TEST_F(StartupTest, RegistersEveryValidPackageOnceAndCounts) {
  Pack("one.pak");
  Pack("TWO.PAK");  // the pattern matches without regard to case
  Pack("three.Pak");
  Pack("four.pak.bak");
  Pack("five.txt");
  Junk("broken.pak");
  std::filesystem::create_directories(Resource("folder.pak"));
  EXPECT_EQ(VFS::InitVFS(), 3);
  EXPECT_EQ(VFS::GetManager()->packages().size(), 3u);
  EXPECT_NE(VFS::GetManager()->FindPackage("..\\resources\\two.pak"), nullptr);
  EXPECT_EQ(VFS::GetManager()->FindPackage("..\\resources\\broken.pak"), nullptr);

  // A second call does nothing, even when new packages have appeared.
  Pack("six.pak");
  EXPECT_EQ(VFS::InitVFS(), 0);
  EXPECT_EQ(VFS::GetManager()->packages().size(), 3u);

  // After shut-down everything is registered anew.
  VFS::ShutdownVFS();
  EXPECT_TRUE(VFS::GetManager()->packages().empty());
  EXPECT_EQ(VFS::InitVFS(), 4);
}

TEST_F(StartupTest, NothingToEnumerateLetsALaterCallTryAgain) {
  std::filesystem::remove_all("../resources");
  EXPECT_EQ(VFS::InitVFS(), 0);  // no package directory
  std::filesystem::create_directories("../resources");
  Pack("a.txt");
  EXPECT_EQ(VFS::InitVFS(), 0);  // nothing matches
  Pack("a.pak");
  EXPECT_EQ(VFS::InitVFS(), 1);
}

TEST_F(StartupTest, MatchingFilesThatAllFailStillCountAsARun) {
  Junk("bad.pak");
  EXPECT_EQ(VFS::InitVFS(), 0);
  Pack("good.pak");
  EXPECT_EQ(VFS::InitVFS(), 0);  // already ran: the new package is not looked at
  EXPECT_FALSE(VFS::FileExist("a\\x"));
}

TEST_F(StartupTest, PackagesRegisteredEarlierAreCountedNotReopened) {
  Pack("a.pak", "a\\x");
  Pack("b.pak", "b\\y");
  VFS::IFile* f = VFS::Hfopen("a\\x", "rb", "../resources/A.PAK");
#if defined(_WIN32)
  // Windows file names ignore letter case: the spelling names a.pak.
  ASSERT_NE(f, nullptr);
  VFS::Hfclose(f);
#else
  EXPECT_EQ(f, nullptr);  // the file is a.pak: the caller's spelling does not name it
#endif
  f = VFS::Hfopen("a\\x", "rb", "..\\resources\\a.pak");
  ASSERT_NE(f, nullptr);
  VFS::Package* early = VFS::GetManager()->FindPackage("../resources/a.pak");
  ASSERT_NE(early, nullptr);

  int opens = 0;
  vfs_test::TestEnv().SetFaultHook([&](vfs_test::IoOp op) {
    if (op == vfs_test::IoOp::kOpen) ++opens;
    return false;
  });
  EXPECT_EQ(VFS::InitVFS(), 2);
  EXPECT_EQ(opens, 2);  // b.pak only: its stream and its reader
  EXPECT_EQ(VFS::GetManager()->FindPackage("../resources/a.pak"), early);
  // The handle opened before InitVFS still reads.
  EXPECT_EQ(VFS::Hfgetc(f), 'd');
}

TEST_F(StartupTest, ShutdownIsHarmlessAtAnyTime) {
  VFS::ShutdownVFS();
  VFS::ShutdownVFS();
  EXPECT_FALSE(VFS::FileExist("a\\x"));  // nothing registered
  Pack("a.pak");
  EXPECT_EQ(VFS::InitVFS(), 1);
  // Several handles open and pooled at shut-down are all freed (the sanitizer build reports leaks).
  VFS::IFile* open1 = VFS::Hfopen("a\\x", "rb", nullptr);
  VFS::IFile* open2 = VFS::Hfopen("a\\x", "rb", nullptr);
  VFS::IFile* closed = VFS::Hfopen("a\\x", "rb", nullptr);
  ASSERT_TRUE(open1 && open2 && closed);
  VFS::Hfclose(closed);
  VFS::ShutdownVFS();
  EXPECT_EQ(VFS::CurrentManager(), nullptr);
  EXPECT_EQ(VFS::InitVFS(), 1);
}

TEST_F(StartupTest, FrameConstantsAndStubs) {
  EXPECT_STREQ(VFS::g_vfs_dir, "..\\resources\\");
  Pack("a.pak");
  ASSERT_EQ(VFS::InitVFS(), 1);
  VFS::IFile* f = VFS::Hfopen("a\\x", "rb", nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(VFS::CreateIFile("a\\x", "rb", nullptr), nullptr);
  EXPECT_EQ(VFS::CreateIFile(nullptr, nullptr, nullptr), nullptr);
  int value = 7;
  EXPECT_EQ(VFS::Hfscanf(f, "%d", &value), 0);
  EXPECT_EQ(VFS::Hfscanf(nullptr, nullptr), 0);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(VFS::Hftell(f), 0);
}

}  // namespace
}  // namespace vfs_test
