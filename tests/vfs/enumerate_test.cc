// enumerate_test.cc - Enumerate and Stat across the search order: files and subdirectories once
// per kind, a name that is a file in one package and a directory in another, the root of a
// package that holds only directories, and callbacks that call the library.
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/package_builder.h"
#include "support/test_env.h"
#include "vfs.h"

namespace vfs_test {
namespace {

// (name, isDirectory, source's file name) of one entry.
using Seen = std::tuple<std::string, int, std::string>;

std::string Leaf(const std::string& source) { return source.substr(source.rfind('\\') + 1); }

int Collect(const VFS::EntryInfo* entry, void* context) {
  static_cast<std::vector<Seen>*>(context)->emplace_back(entry->name, entry->isDirectory,
                                                         Leaf(entry->source));
  return 0;
}

std::vector<Seen> List(const char* dir, int expected = VFS::kOk) {
  std::vector<Seen> seen;
  EXPECT_EQ(VFS::Enumerate(dir, Collect, &seen), expected) << dir;
  EXPECT_EQ(VFS::LastError(), expected);
  return seen;
}

class EnumerateTest : public VfsTest {
 protected:
  // a.pak comes first: "data\\x" is a file there and a directory in b.pak; dirs.pak holds only
  // directories.
  void MountThree() {
    PackageBuilder()
        .File("data\\x", "file-x", 0x0123456789ull)
        .File("data\\shared.txt", "from-a")
        .File("top.txt", "t")
        .WriteTo(Resource("a.pak"));
    PackageBuilder()
        .File("data\\x\\inner.txt", "in")
        .File("data\\shared.txt", "from-b-longer")
        .File("data\\only_b.txt", "b")
        .WriteTo(Resource("b.pak"));
    PackageBuilder().Dir("maps\\east\\").Dir("data\\empty\\").WriteTo(Resource("dirs.pak"));
    ASSERT_EQ(VFS::MountPackage(Resource("a.pak").c_str(), 3), VFS::kOk);
    ASSERT_EQ(VFS::MountPackage(Resource("b.pak").c_str(), 2), VFS::kOk);
    ASSERT_EQ(VFS::MountPackage(Resource("dirs.pak").c_str(), 1), VFS::kOk);
  }
};

TEST_F(EnumerateTest, EveryNameOncePerKindInSearchOrder) {
  MountThree();
  // a.pak's files (latest added first), then b.pak's new names and its directory "x", then the
  // directory of dirs.pak; the file and the directory "x" are both given.
  EXPECT_EQ(List("DATA/"), (std::vector<Seen>{{"shared.txt", 0, "a.pak"},
                                              {"x", 0, "a.pak"},
                                              {"only_b.txt", 0, "b.pak"},
                                              {"x", 1, "b.pak"},
                                              {"empty", 1, "dirs.pak"}}));
  // Without the trailing separator, and the root: a package of directories alone lists them.
  EXPECT_EQ(List("data\\x"), (std::vector<Seen>{{"inner.txt", 0, "b.pak"}}));
  EXPECT_EQ(List(""), (std::vector<Seen>{
                          {"top.txt", 0, "a.pak"}, {"data", 1, "a.pak"}, {"maps", 1, "dirs.pak"}}));
  EXPECT_EQ(List("/"), List(""));
  EXPECT_EQ(List("maps/east/"), std::vector<Seen>{});
  EXPECT_EQ(List("maps/west/", VFS::kNotStored), std::vector<Seen>{});
  EXPECT_EQ(List("data/x/inner.txt", VFS::kNotStored), std::vector<Seen>{});
}

TEST_F(EnumerateTest, RootOfAPackageWithOnlyDirectories) {
  PackageBuilder().Dir("a\\b\\").Dir("c\\").WriteTo(Resource("dirs.pak"));
  ASSERT_EQ(VFS::InitVFS(), 1);
  EXPECT_EQ(List(""), (std::vector<Seen>{{"a", 1, "dirs.pak"}, {"c", 1, "dirs.pak"}}));
  VFS::StatInfo info{};
  ASSERT_EQ(VFS::Stat("", &info), VFS::kOk);
  EXPECT_EQ(info.isDirectory, 1);
  ASSERT_EQ(VFS::Stat("A/B", &info), VFS::kOk);
  EXPECT_EQ(info.isDirectory, 1);
}

TEST_F(EnumerateTest, StatAnswersForTheFileOrTheDirectory) {
  MountThree();
  struct Case {
    const char* path;
    int code;
    uint64_t size;
    uint64_t fileTime;
    int isDirectory;
    const char* source;
  };
  const Case cases[] = {
      {"data/x", VFS::kOk, 6, 0x0123456789ull, 0, "a.pak"},  // the file comes before the directory
      {"data/x/", VFS::kOk, 0, 0, 1, "b.pak"},
      {"Data\\Shared.TXT", VFS::kOk, 6, 0, 0, "a.pak"},  // the first in search order
      {"data/only_b.txt", VFS::kOk, 1, 0, 0, "b.pak"},
      {"data/empty", VFS::kOk, 0, 0, 1, "dirs.pak"},  // no file of that name: the directory
      {"", VFS::kOk, 0, 0, 1, "a.pak"},
      {"data/missing", VFS::kNotStored, 0, 0, 0, ""},
      {"top.txt/", VFS::kNotStored, 0, 0, 0, ""},  // a file asked for as a directory
  };
  for (const Case& c : cases) {
    VFS::StatInfo info{};
    info.size = 99;
    EXPECT_EQ(VFS::Stat(c.path, &info), c.code) << c.path;
    EXPECT_EQ(VFS::LastError(), c.code) << c.path;
    if (c.code != VFS::kOk) {
      EXPECT_EQ(info.size, 99u) << c.path;  // untouched
      continue;
    }
    EXPECT_EQ(info.size, c.size) << c.path;
    EXPECT_EQ(info.fileTime, c.fileTime) << c.path;
    EXPECT_EQ(info.isDirectory, c.isDirectory) << c.path;
    EXPECT_EQ(Leaf(info.source), c.source) << c.path;
  }
}

TEST_F(EnumerateTest, RefusalsAndAnEmptyRegistry) {
  VFS::StatInfo info{};
  std::vector<Seen> seen;
  EXPECT_EQ(VFS::Enumerate("", Collect, &seen), VFS::kNoPackage);
  EXPECT_EQ(VFS::Stat("a", &info), VFS::kNoPackage);
  EXPECT_EQ(VFS::Enumerate(nullptr, Collect, &seen), VFS::kBadName);
  EXPECT_EQ(VFS::Enumerate("", nullptr, &seen), VFS::kBadName);
  EXPECT_EQ(VFS::Stat(nullptr, &info), VFS::kBadName);
  EXPECT_EQ(VFS::Stat("a", nullptr), VFS::kBadName);
  EXPECT_TRUE(seen.empty());
}

// The listing is copied before the first callback: a callback that stores into the package it
// lists (which needs that package's locks) neither waits for ever nor changes what is listed.
TEST_F(EnumerateTest, CallbacksRunOutsideTheLocksAndCanStop) {
  PackageBuilder()
      .File("data\\a", "1")
      .File("data\\b", "2")
      .File("data\\c", "3")
      .WriteTo(Resource("p.pak"));
  ASSERT_EQ(VFS::InitVFS(), 1);
  VFS::SetAddMessage(false);
  { std::ofstream("new.txt") << "new"; }
  struct Context {
    int calls = 0;
    int addResult = -100;
  } context;
  auto callback = [](const VFS::EntryInfo* entry, void* raw) {
    auto* c = static_cast<Context*>(raw);
    if (++c->calls == 1) {
      c->addResult = VFS::AddFile("data/added", "new.txt", nullptr);
      VFS::IFile* f = VFS::Hfopen((std::string("data/") + entry->name).c_str(), "rb", nullptr);
      EXPECT_NE(f, nullptr);
      VFS::Hfclose(f);
    }
    return c->calls == 2 ? 1 : 0;  // stops after the second entry
  };
  EXPECT_EQ(VFS::Enumerate("data", callback, &context), VFS::kOk);
  EXPECT_EQ(context.addResult, VFS::kOk);
  EXPECT_EQ(context.calls, 2);
  EXPECT_EQ(List("data").size(), 4u);  // the added file is listed by the next call
}

}  // namespace
}  // namespace vfs_test
