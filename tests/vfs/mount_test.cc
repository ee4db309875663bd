// mount_test.cc - mounting with priorities: the search order every lookup follows, unmounting,
// the package directory, and where AddFile and DelFile write when packages hold the same name.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/heap_bytes.h"
#include "support/package_builder.h"
#include "support/test_env.h"
#include "vfs.h"
#include "vfs/manager.h"

namespace vfs_test {
namespace {

class MountTest : public VfsTest {
 protected:
  static void Pack(const std::string& local, const std::string& name, const std::string& data) {
    PackageBuilder().File(name, data).WriteTo(local);
  }
  // The whole content of the stored file that the search order finds (of `package`, when given).
  static std::string Read(const char* path, const char* package = nullptr) {
    VFS::IFile* f = VFS::Hfopen(path, "rb", package);
    if (f == nullptr) return "<none>";
    std::string data(f->GetSize(), '\0');
    VFS::Hfread(data.data(), 1, static_cast<unsigned>(data.size()), f);
    VFS::Hfclose(f);
    return data;
  }
  static std::vector<std::string> Listing(const char* dir) {
    std::vector<std::string> names;
    for (VFS::IFile* f = VFS::FindFileInDir(dir, nullptr, nullptr); f != nullptr;
         f = VFS::FindNextFileInDir(f, nullptr)) {
      names.push_back(f->GetName());
    }
    return names;
  }
};

TEST_F(MountTest, HigherPriorityAnswersFirstThenPathOrder) {
  Pack(Resource("a_base.pak"), "data\\level.txt", "base");
  Pack(Resource("z_patch.pak"), "data\\level.txt", "patch");
  ASSERT_EQ(VFS::InitVFS(), 2);
  // Priority 0 everywhere: the order of the paths.
  EXPECT_EQ(Read("data/level.txt"), "base");
  ASSERT_EQ(VFS::MountPackage(Resource("z_patch.pak").c_str(), 10), VFS::kOk);
  EXPECT_EQ(Read("data/level.txt"), "patch");
  EXPECT_EQ(Read("data/level.txt", Resource("a_base.pak").c_str()), "base");
  EXPECT_EQ(Listing("data/"), (std::vector<std::string>{"data\\level.txt", "data\\level.txt"}));
  EXPECT_EQ(VFS::GetManager()->packages().size(), 2u);  // mounting again registers nothing new
  // A negative priority comes after every package of priority 0.
  ASSERT_EQ(VFS::MountPackage(Resource("z_patch.pak").c_str(), -1), VFS::kOk);
  EXPECT_EQ(Read("data/level.txt"), "base");
}

TEST_F(MountTest, MountingOutsideThePackageDirectoryUnderAnotherSpelling) {
  std::filesystem::create_directories(root() + "/mods");
  Pack(root() + "/mods/patch.pak", "data\\only_patch", "p");
  ASSERT_EQ(VFS::MountPackage((root() + "/mods/patch.pak").c_str(), 5), VFS::kOk);
  EXPECT_EQ(Read("data/only_patch"), "p");
  // A second spelling of the same file finds the registered package.
  ASSERT_EQ(VFS::MountPackage("../mods/./patch.pak", 1), VFS::kOk);
  EXPECT_EQ(VFS::GetManager()->packages().size(), 1u);
  EXPECT_EQ(VFS::GetManager()->packages().begin()->first.priority, 1);
}

TEST_F(MountTest, UnmountIsRefusedWhileAHandleIsOpen) {
  Pack(Resource("base.pak"), "data\\x", "base");
  Pack(Resource("patch.pak"), "data\\x", "patch");
  ASSERT_EQ(VFS::InitVFS(), 2);
  ASSERT_EQ(VFS::MountPackage(Resource("patch.pak").c_str(), 1), VFS::kOk);
  VFS::IFile* f = VFS::Hfopen("data/x", "rb", nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(VFS::UnmountPackage(Resource("patch.pak").c_str()), VFS::kInUse);
  EXPECT_EQ(VFS::LastError(), VFS::kInUse);
  EXPECT_EQ(Read("data/x"), "patch");
  VFS::Hfclose(f);
  EXPECT_EQ(VFS::UnmountPackage("../RESOURCES/PATCH.PAK"), VFS::kOk);
  EXPECT_EQ(Read("data/x"), "base");
  EXPECT_EQ(VFS::UnmountPackage(Resource("patch.pak").c_str()), VFS::kNoPackage);
  EXPECT_EQ(VFS::UnmountPackage(""), VFS::kBadName);
  EXPECT_EQ(VFS::UnmountPackage(nullptr), VFS::kBadName);
  // Mounted again, it is opened afresh.
  EXPECT_EQ(VFS::MountPackage(Resource("patch.pak").c_str(), 1), VFS::kOk);
  EXPECT_EQ(Read("data/x"), "patch");
}

TEST_F(MountTest, MountFailuresSayWhy) {
  WriteLocalFile(Resource("short.pak"), "not a package");
  PackageImage image = PackageBuilder().File("a\\x", "1").Build();
  PackageHeader header = image.header();
  header.version = 7;
  image.SetHeader(header);
  image.WriteTo(Resource("v7.pak"));
  struct Case {
    std::string path;
    int code;
    std::string message;
  } cases[] = {
      {Resource("missing.pak"), VFS::kNoPackage, "no such file"},
      {Resource("short.pak"), VFS::kNotAPackage, "shorter than a package header"},
      {Resource("v7.pak"), VFS::kNotAPackage, "header version 7, not 1"},
      {Resource(""), VFS::kNotAPackage, "not a regular file"},
      {"", VFS::kBadName, "no package path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(VFS::MountPackage(c.path.c_str(), 0), c.code);
    EXPECT_EQ(VFS::LastError(), c.code);
    EXPECT_NE(std::string(VFS::LastErrorMessage()).find(c.message), std::string::npos)
        << VFS::LastErrorMessage();
  }
  EXPECT_TRUE(VFS::GetManager()->packages().empty());
}

TEST_F(MountTest, SetPackageDirNamesWhatInitScans) {
  std::filesystem::create_directories(root() + "/assets");
  Pack(root() + "/assets/one.pak", "a\\x", "1");
  EXPECT_STREQ(VFS::GetPackageDir(), VFS::g_vfs_dir);
  EXPECT_EQ(VFS::SetPackageDir(""), VFS::kBadName);
  ASSERT_EQ(VFS::SetPackageDir((root() + "/assets").c_str()), VFS::kOk);
  EXPECT_EQ(VFS::GetPackageDir(), root() + "/assets/");
  EXPECT_EQ(VFS::InitVFS(), 1);
  EXPECT_EQ(Read("a/x"), "1");
  VFS::ShutdownVFS();
  ASSERT_EQ(VFS::SetPackageDir(nullptr), VFS::kOk);
  EXPECT_STREQ(VFS::GetPackageDir(), VFS::g_vfs_dir);
  EXPECT_EQ(VFS::InitVFS(), 0);  // ../resources/ is empty
  EXPECT_EQ(VFS::LastError(), VFS::kNoPackage);
}

// A host may set the directory any number of times: what the library keeps of the directories set
// stays bounded, and the pointer handed out still reads the directory until the next call (and
// after it, while the host switches among a few directories).
TEST_F(MountTest, SetPackageDirKeepsABoundedAmount) {
  const std::string base(200, 'd');
  ASSERT_EQ(VFS::SetPackageDir("warm/up"), VFS::kOk);
  const std::optional<size_t> before = HeapBytesInUse();
  if (!before) GTEST_SKIP() << "the heap's size cannot be asked here";
  int refused = 0;
  for (int i = 0; i < 100000; ++i) {
    if (VFS::SetPackageDir((base + std::to_string(i)).c_str()) != VFS::kOk) ++refused;
  }
  const std::optional<size_t> after = HeapBytesInUse();
  EXPECT_EQ(refused, 0);
  // 100,000 directories of 205 bytes would take 20 MB.
  EXPECT_LT(*after, *before + 64 * 1024) << *after - *before << " bytes more";
  const char* last = VFS::GetPackageDir();
  EXPECT_EQ(std::string(last), base + "99999/");
  // A directory set again while it is kept is the same string: a thread that read it meanwhile
  // never reads a freed one.
  ASSERT_EQ(VFS::SetPackageDir("warm/up"), VFS::kOk);
  ASSERT_EQ(VFS::SetPackageDir((base + "99999").c_str()), VFS::kOk);
  EXPECT_EQ(VFS::GetPackageDir(), last);
  ASSERT_EQ(VFS::SetPackageDir(nullptr), VFS::kOk);
}

TEST_F(MountTest, AddAndDeleteFollowTheSearchOrder) {
  Pack(Resource("base.pak"), "data\\shared", "base");
  Pack(Resource("patch.pak"), "data\\own", "own");
  WriteLocalFile("new.txt", "new");
  ASSERT_EQ(VFS::InitVFS(), 2);
  // Equal priorities: the package that holds the name takes the copy, whatever is named.
  EXPECT_EQ(VFS::AddFile("data/shared", "new.txt", Resource("patch.pak").c_str()), VFS::kOk);
  EXPECT_EQ(Read("data/shared", Resource("base.pak").c_str()), "new");
  EXPECT_EQ(Read("data/shared", Resource("patch.pak").c_str()), "<none>");
  // A named package of higher priority takes it and shadows the copy below.
  ASSERT_EQ(VFS::MountPackage(Resource("patch.pak").c_str(), 1), VFS::kOk);
  WriteLocalFile("newer.txt", "newer");
  EXPECT_EQ(VFS::AddFile("data/shared", "newer.txt", Resource("patch.pak").c_str()), VFS::kOk);
  EXPECT_EQ(Read("data/shared"), "newer");
  EXPECT_EQ(Read("data/shared", Resource("base.pak").c_str()), "new");
  // Without a name the copy that the search order finds is replaced.
  EXPECT_EQ(VFS::AddFile("data/shared", "new.txt", nullptr), VFS::kOk);
  EXPECT_EQ(Read("data/shared", Resource("patch.pak").c_str()), "new");
  // A new name goes to the first package of the search order.
  EXPECT_EQ(VFS::AddFile("data/fresh", "new.txt", nullptr), VFS::kOk);
  EXPECT_EQ(Read("data/fresh", Resource("patch.pak").c_str()), "new");
  // Deleting takes the first copy; the one below shows through.
  EXPECT_EQ(VFS::DelFile("data/shared", nullptr), VFS::kOk);
  EXPECT_EQ(Read("data/shared"), "new");
  EXPECT_EQ(VFS::DelFile("data/nowhere", nullptr), VFS::kNoPackage);
  EXPECT_EQ(VFS::LastError(), VFS::kNoPackage);
}

}  // namespace
}  // namespace vfs_test
