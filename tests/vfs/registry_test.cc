// registry_test.cc - the package registry: keys and their order, first package wins, failed
// registrations, and Hfopen naming a package by path.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "package/package.h"
#include "support/local_os.h"
#include "support/package_builder.h"
#include "support/test_env.h"
#include "support/verify_assert.h"
#include "vfs.h"
#include "vfs/manager.h"

namespace vfs_test {
namespace {

using VFS::GetManager;

class RegistryTest : public VfsTest {
 protected:
  // A package that stores `name` holding `data`.
  static void Pack(const std::string& local, const std::string& name, const std::string& data) {
    PackageBuilder().File(name, data).WriteTo(local);
  }
  static std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    for (const auto& entry : GetManager()->packages()) keys.push_back(entry.first.path);
    return keys;
  }
  static std::string FirstByte(VFS::IFile* f) {
    int c = VFS::Hfgetc(f);
    VFS::Hfclose(f);
    return c == EOF ? "" : std::string(1, static_cast<char>(c));
  }
};

TEST_F(RegistryTest, FirstPackageInByteOrderOfNormalizedPathsAnswers) {
  // Raw names would sort "Zeta" before "alpha"; the normalized keys sort "alpha" first.
  Pack(Resource("Zeta.pak"), "a\\shared", "Z");
  Pack(Resource("alpha.pak"), "a\\shared", "A");
  Pack(Resource("m.pak"), "a\\only_m", "M");
  EXPECT_EQ(VFS::InitVFS(), 3);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"..\\resources\\alpha.pak", "..\\resources\\m.pak",
                                              "..\\resources\\zeta.pak"}));
  EXPECT_EQ(FirstByte(VFS::Hfopen("A/Shared", "rb", nullptr)), "A");
  EXPECT_EQ(FirstByte(VFS::Hfopen("a\\only_m", "rb", nullptr)), "M");
  // Naming a package asks that package only.
  EXPECT_EQ(FirstByte(VFS::Hfopen("a\\shared", "rb", "..\\RESOURCES\\ZETA.PAK")), "Z");
  EXPECT_EQ(VFS::Hfopen("a\\only_m", "rb", "../resources/alpha.pak"), nullptr);
  EXPECT_EQ(GetManager()->FindOwningPackage("a/SHARED"),
            GetManager()->FindPackage("../resources/alpha.pak"));
  EXPECT_TRUE(VFS::FileExist("a\\only_m"));
  EXPECT_FALSE(VFS::FileExist("a\\nowhere"));
  EXPECT_FALSE(VFS::FileExist(""));
  EXPECT_FALSE(VFS::FileExist(nullptr));
  EXPECT_EQ(VFS::Hfopen(nullptr, "rb", nullptr), nullptr);
  EXPECT_EQ(VFS::Hfopen("", "rb", nullptr), nullptr);
}

TEST_F(RegistryTest, KeysCompareAsBytes) {
  // '.' (0x2e) sorts before '\' (0x5c), and a key that leads a longer key comes first.
  std::filesystem::create_directories("sub");
  Pack("sub.pak", "a\\x", "1");
  Pack("sub/a.pak", "a\\x", "2");
  Pack("sub.pak.old", "a\\x", "3");
  for (const char* p : {"sub/a.pak", "sub.pak.old", "sub.pak"}) {
    ASSERT_TRUE(GetManager()->RegisterPackage(p)) << p;
  }
  EXPECT_EQ(Keys(), (std::vector<std::string>{"sub.pak", "sub.pak.old", "sub\\a.pak"}));
  EXPECT_EQ(FirstByte(VFS::Hfopen("a\\x", "rb", nullptr)), "1");
}

TEST_F(RegistryTest, SpellingsOfOnePathShareOneEntry) {
  Pack(Resource("One.pak"), "a\\x", "1");
  VFS::VfsManager* manager = GetManager();
  ASSERT_TRUE(manager->RegisterPackage("../resources/One.pak"));
  VFS::Package* first = manager->FindPackage("../resources/One.pak");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->path(), "..\\resources\\one.pak");
  // These spellings name no file here (names are case-sensitive), yet they are the registered key:
  // nothing is opened again, and the package stays the same object.
  EXPECT_TRUE(manager->RegisterPackage("..\\RESOURCES\\one.PAK"));
  EXPECT_TRUE(manager->RegisterPackage("..//resources//one.pak"));
  EXPECT_EQ(manager->packages().size(), 1u);
  EXPECT_EQ(manager->FindPackage("..\\Resources\\ONE.pak"), first);
  EXPECT_EQ(manager->FindPackage("../resources/two.pak"), nullptr);
  EXPECT_EQ(manager->packages().size(), 1u);  // FindPackage never registers
}

TEST_F(RegistryTest, OneFileUnderOtherSpellingsIsTheRegisteredPackage) {
  Pack(Resource("a.pak"), "a\\x", "1");
  const std::string absolute = root() + "/resources/a.pak";
  // Windows makes symbolic links only with a privilege (or not at all under a compatibility
  // layer); there the hard link stands in for it.
  const bool linked = MakeSymbolicLink(absolute, "link.pak");
#if !defined(_WIN32)
  ASSERT_TRUE(linked);
#endif
  const char* const link = linked ? "link.pak" : "../resources/hard.pak";
  std::error_code ec;
  std::filesystem::create_hard_link(Resource("a.pak"), Resource("hard.pak"), ec);
  ASSERT_FALSE(ec) << ec.message();
  WriteLocalFile("one", "first add");
  WriteLocalFile("two", "second add");

  // Registered first under its absolute spelling, which stays its key.
  VFS::IFile* f = VFS::Hfopen("a\\x", "rb", absolute.c_str());
  ASSERT_NE(f, nullptr);
  VFS::Hfclose(f);
  VFS::Package* package = GetManager()->FindPackage(absolute.c_str());
  ASSERT_NE(package, nullptr);
  const std::vector<std::string> keys = Keys();
  for (const char* spelling : {"../resources/./a.pak", "../resources/a.pak", link,
                               "../resources/hard.pak", "..\\resources\\.\\a.pak"}) {
    SCOPED_TRACE(spelling);
    EXPECT_EQ(GetManager()->FindPackage(spelling), package);
    EXPECT_EQ(GetManager()->RegisterPackage(spelling), package);
    EXPECT_EQ(FirstByte(VFS::Hfopen("a\\x", "rb", spelling)), "1");
  }
  // Adds through two spellings go into the one package, and neither loses the other's file.
  EXPECT_EQ(VFS::AddFile("a\\one", "one", "../resources/./a.pak"), 0);
  EXPECT_EQ(VFS::AddFile("a\\two", "two", link), 0);
  // InitVFS meets it under its own spelling and as its hard link: both entries count, as packages
  // registered before do, and neither opens it again.
  EXPECT_EQ(VFS::InitVFS(), 2);
  EXPECT_EQ(Keys(), keys);
  for (const auto& [name, data] : {std::pair{"a\\one", "first add"}, {"a\\two", "second add"}}) {
    VFS::IFile* stored = VFS::Hfopen(name, "rb", nullptr);
    ASSERT_NE(stored, nullptr) << name;
    std::string got(stored->GetSize(), '\0');
    EXPECT_EQ(VFS::Hfread(got.data(), 1, static_cast<unsigned>(got.size()), stored), got.size());
    EXPECT_EQ(got, data);
    VFS::Hfclose(stored);
  }
  VFS::ShutdownVFS();
  EXPECT_TRUE(PackageIsSound(Resource("a.pak")));
}

TEST_F(RegistryTest, FailedRegistrationsLeaveNothingBehind) {
  PackageImage image = PackageBuilder().File("a\\x", "1").Build();
  PackageHeader header = image.header();
  header.version = 2;
  image.SetHeader(header);
  image.WriteTo("v2.pak");
  image.Truncate(100);
  image.WriteTo("short.pak");
  std::filesystem::create_directories("dir.pak");
  VFS::VfsManager* manager = GetManager();
  for (const char* bad : {"", "missing.pak", "v2.pak", "short.pak", "dir.pak"}) {
    EXPECT_FALSE(manager->RegisterPackage(bad)) << bad;
    EXPECT_EQ(manager->FindPackage(bad), nullptr) << bad;
    EXPECT_EQ(VFS::Hfopen("a\\x", "rb", bad), nullptr) << bad;
  }
  EXPECT_TRUE(manager->packages().empty());
  EXPECT_FALSE(VFS::FileExist("a\\x"));
}

TEST_F(RegistryTest, HfopenRegistersANamedPackageOnDemand) {
  // Outside the package directory, before InitVFS, in a directory with capitals: the file is
  // opened through the caller's spelling ('\' read as '/'), the registry key is normalized.
  std::filesystem::create_directories("Local");
  Pack("Local/Pack.pak", "docs\\a.txt", "hello");
#if !defined(_WIN32)  // Windows file names ignore letter case: that spelling names the file
  EXPECT_EQ(VFS::Hfopen("docs\\a.txt", "rb", "local/pack.pak"), nullptr);  // no such file
  EXPECT_TRUE(GetManager()->packages().empty());
#endif

  VFS::IFile* f = VFS::Hfopen("DOCS/A.TXT", "rb", "Local\\Pack.pak");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(FirstByte(f), "h");
  EXPECT_EQ(Keys(), (std::vector<std::string>{"local\\pack.pak"}));
  // Now registered: any spelling of the key finds it, and lookups without a package use it.
  EXPECT_NE(VFS::Hfopen("docs\\a.txt", "rb", "LOCAL/PACK.PAK"), nullptr);
  EXPECT_NE(VFS::Hfopen("docs\\a.txt", "rb", nullptr), nullptr);
  EXPECT_TRUE(VFS::FileExist("docs/a.txt"));
  EXPECT_EQ(VFS::Hfopen("docs\\b.txt", "rb", "Local/Pack.pak"), nullptr);
  EXPECT_EQ(GetManager()->packages().size(), 1u);
}

}  // namespace
}  // namespace vfs_test
