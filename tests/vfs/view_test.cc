// view_test.cc - borrowed views: a stored file's bytes in place, held against deletes and
// replacements, valid past ShutdownVFS, from many threads while the package grows; and the read
// mode of one package.
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/package_builder.h"
#include "support/test_env.h"
#include "vfs.h"

namespace vfs_test {
namespace {

// Copies size bytes rather than stopping at a terminator, so comparisons also catch a view that is
// too long or holds a zero byte. The view must not be null and must still be open.
std::string Bytes(const VFS::View* view) {
  return std::string(static_cast<const char*>(view->data), view->size);
}

// The bytes repeat every 251 positions, which does not divide a power of two. A view that starts a
// 4096-byte block off therefore differs from its first byte: 4096 % 251 is 80, so it would begin
// with seed + 80 instead of seed.
std::string Pattern(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i % 251);
  return bytes;
}

class ViewTest : public VfsTest {
 protected:
  void SetUp() override {
    VfsTest::SetUp();
    PackageBuilder()
        .File("a\\small", "0123456789")
        .File("a\\empty", "")
        .File("a\\large", Pattern(40000, 'L'))
        .File("a\\last", "LAST")
        .WriteTo(Resource("one.pak"));
    ASSERT_EQ(VFS::InitVFS(), 1);
    // This local directory mirrors the stored one: with a null source, AddFile reads the local
    // file that has the stored name, such as a/last.
    std::filesystem::create_directories("a");
  }
};

TEST_F(ViewTest, ShowsTheStoredBytesOrRefusesWithHfopensCode) {
  struct Case {
    const char* path;
    const char* package;
    const char* expected;  // null: refused
    int code;
  } cases[] = {
      {"A/SMALL", nullptr, "0123456789", VFS::kOk},
      {"a\\last", "../resources/one.pak", "LAST", VFS::kOk},
      {"a/empty", nullptr, "", VFS::kOk},
      {"a/none", nullptr, nullptr, VFS::kNotStored},
      {"", nullptr, nullptr, VFS::kBadName},
      {nullptr, nullptr, nullptr, VFS::kBadName},
      {"a/small", "../resources/other.pak", nullptr, VFS::kNoPackage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path != nullptr ? c.path : "(null)");
    const VFS::View* view = VFS::OpenView(c.path, c.package);
    // Checked for the successful rows as well: an open that works has to report kOk.
    EXPECT_EQ(VFS::LastError(), c.code);
    if (c.expected == nullptr) {
      EXPECT_EQ(view, nullptr);
      continue;
    }
    ASSERT_NE(view, nullptr);
    // This holds for a/empty too, whose view has size 0 but still a data pointer that is not null.
    EXPECT_NE(view->data, nullptr);
    EXPECT_EQ(Bytes(view), c.expected);
    EXPECT_EQ(VFS::CloseView(view), 0);
  }
  const VFS::View* large = VFS::OpenView("a/large", nullptr);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(Bytes(large), Pattern(40000, 'L'));
  VFS::CloseView(large);
  // Closing null returns 0 like a normal close, so only LastError tells the two apart.
  EXPECT_EQ(VFS::CloseView(nullptr), 0);
  EXPECT_EQ(VFS::LastError(), VFS::kBadHandle);
  VFS::ShutdownVFS();
  // The same path opened before the shut-down; with no package registered the code is kNoPackage,
  // not kNotStored.
  EXPECT_EQ(VFS::OpenView("a/small", nullptr), nullptr);
  EXPECT_EQ(VFS::LastError(), VFS::kNoPackage);
}

// Views choose as Hfopen does: a loose file that a mounted directory gives first is never shown
// as the package's copy; it is refused, and what only the package holds is still viewed.
TEST_F(ViewTest, ALooseFileOfAMountedDirectoryComingFirstIsRefused) {
  std::filesystem::create_directories("loose/a");
  WriteLocalFile("loose/a/small", "loose");
  ASSERT_EQ(VFS::MountDirectory("loose", 5), VFS::kOk);
  // a/small exists both loose and in the package. The refusal is kIoError, which keeps it distinct
  // from the kNotStored that a/none gets below.
  EXPECT_EQ(VFS::OpenView("a/small", nullptr), nullptr);
  EXPECT_EQ(VFS::LastError(), VFS::kIoError);
  const VFS::View* view = VFS::OpenView("a/last", nullptr);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(Bytes(view), "LAST");
  EXPECT_EQ(VFS::CloseView(view), 0);
  EXPECT_EQ(VFS::OpenView("a/none", nullptr), nullptr);
  EXPECT_EQ(VFS::LastError(), VFS::kNotStored);
}

TEST_F(ViewTest, KeepsItsBytesAcrossDeleteReplacementAndShutdown) {
  const VFS::View* deleted = VFS::OpenView("a/small", nullptr);
  const VFS::View* replaced = VFS::OpenView("a/last", nullptr);
  ASSERT_TRUE(deleted != nullptr && replaced != nullptr);
  // Without the holds, the same-sized adds would take the freed slots and write over them.
  ASSERT_EQ(VFS::DelFile("a/small", nullptr), VFS::kOk);
  // The sizes match on purpose: ten bytes for the deleted file and four for the replaced one, so
  // each new file would fit a freed slot exactly.
  WriteLocalFile("same_size", "ABCDEFGHIJ");
  ASSERT_EQ(VFS::AddFile("a/new", "same_size", nullptr), VFS::kOk);
  WriteLocalFile("a/last", "last");
  ASSERT_EQ(VFS::AddFile("a/last", nullptr, nullptr), VFS::kOk);
  EXPECT_FALSE(VFS::FileExist("a/small"));
  // A file added since the package was mapped is viewed too (the package grew).
  const VFS::View* added = VFS::OpenView("a/new", nullptr);
  // Two views of a/last are now open at once: the one taken before the replacement must keep LAST
  // while this one shows last.
  const VFS::View* now = VFS::OpenView("a/last", nullptr);
  ASSERT_TRUE(added != nullptr && now != nullptr);
  EXPECT_EQ(Bytes(added), "ABCDEFGHIJ");
  EXPECT_EQ(Bytes(now), "last");
  VFS::ShutdownVFS();
  EXPECT_EQ(Bytes(deleted), "0123456789");
  EXPECT_EQ(Bytes(replaced), "LAST");
  EXPECT_EQ(Bytes(now), "last");
  // All four views are closed after ShutdownVFS, and each close must still succeed.
  for (const VFS::View* view : {deleted, replaced, added, now}) EXPECT_EQ(VFS::CloseView(view), 0);
}

TEST_F(ViewTest, ThreadsViewWhileThePackageGrowsAndChanges) {
  std::atomic<bool> done{false};
  // The viewers only count mismatches; the main thread checks the total once they have ended.
  std::atomic<int> wrong{0};
  std::vector<std::thread> viewers;
  for (int t = 0; t < 3; ++t) {
    viewers.emplace_back([&] {
      while (!done.load()) {
        for (const char* path : {"a/small", "a/large"}) {
          const VFS::View* view = VFS::OpenView(path, nullptr);
          if (view == nullptr) {
            ++wrong;
            continue;
          }
          // path[2] is the first letter after "a/", so 's' picks the small file's text and 'l' the
          // large file's pattern.
          const std::string expected = path[2] == 's' ? "0123456789" : Pattern(40000, 'L');
          if (Bytes(view) != expected) ++wrong;
          VFS::CloseView(view);
        }
      }
    });
  }
  // Appends that grow the package, and replacements of one file, each viewed at once.
  for (int round = 0; round < 30; ++round) {
    // Three names take turns: rounds 0 to 2 add them and rounds 3 to 29 replace them.
    const std::string name = "a/grown" + std::to_string(round % 3);
    // Each replacement is 300 bytes longer than what it replaces (a/grown0 goes from 3000 to 3300
    // in round 3), and the seed changes every round, so stale bytes or an old size would show.
    const std::string data = Pattern(3000 + round * 100, static_cast<char>(round));
    WriteLocalFile(name, data);
    ASSERT_EQ(VFS::AddFile(name.c_str(), nullptr, nullptr), VFS::kOk);
    const VFS::View* view = VFS::OpenView(name.c_str(), nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(Bytes(view), data);
    VFS::CloseView(view);
  }
  // Has to come before the joins, since the viewers loop until they see it.
  done = true;
  for (std::thread& t : viewers) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(ViewTest, OnePackageReadsMappedWithTheSameResults) {
  EXPECT_EQ(VFS::SetReadMode(VFS::kReadMapped, "../resources/one.pak"), VFS::kOk);
  VFS::IFile* file = VFS::Hfopen("a/large", "rb", nullptr);
  ASSERT_NE(file, nullptr);
  // One byte more than the file holds, so the read has to come back short at 40000 and set the
  // end-of-file flag.
  std::string got(40001, '\0');
  EXPECT_EQ(VFS::Hfread(got.data(), 1, 40001, file), 40000u);
  EXPECT_EQ(got.substr(0, 40000), Pattern(40000, 'L'));
  EXPECT_EQ(VFS::Hfeof(file), 1);
  VFS::Hfclose(file);
  EXPECT_EQ(VFS::SetReadMode(VFS::kReadPositional, "../resources/one.pak"), VFS::kOk);
  // An unknown mode is refused with kBadName, while a known mode for an unregistered package gives
  // kNoPackage.
  EXPECT_EQ(VFS::SetReadMode(2, nullptr), VFS::kBadName);
  EXPECT_EQ(VFS::SetReadMode(VFS::kReadMapped, "../resources/other.pak"), VFS::kNoPackage);
}

}  // namespace
}  // namespace vfs_test
