// held_file_test.cc - a handle reads the file it opened: deleted or replaced while the handle is
// open, the file reads back whole and unchanged through it, later adds that would have reused its
// slot go elsewhere, and once the handle is closed (or destroyed) the next add takes the slot.
#include <cstdio>
#include <string>

#include "package/package.h"
#include "support/package_builder.h"
#include "support/robustness_fixture.h"
#include "support/stored_files.h"
#include "support/test_env.h"
#include "support/verify_assert.h"
#include "vfs.h"
#include "vfs/manager.h"

namespace vfs_test {
namespace {

using VFS::IFile;

const char kPackage[] = "../resources/a.pak";

std::string Pattern(size_t size, char seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(seed + i * 13 + i / 251);
  return data;
}

// The rest of the file from the handle's position.
std::string ReadRest(IFile* f) {
  std::string out;
  char buffer[4096];
  for (uint32_t got; (got = VFS::Hfread(buffer, 1, sizeof buffer, f)) != 0;) {
    out.append(buffer, got);
  }
  return out;
}

class HeldFileTest : public VfsTest {
 protected:
  static VFS::Package* ThePackage() { return VFS::GetManager()->FindPackage(kPackage); }
  static uint32_t RecordOf(const char* path) { return ThePackage()->FindRecord(path); }
};

TEST_F(HeldFileTest, ADeletedOrReplacedFileReadsWholeThroughAHandleOpenedBefore) {
  const struct {
    const char* what;
    size_t size;
    bool replace;  // else deleted
  } cases[] = {
      {"small, deleted", 10, false},
      {"small, replaced", 10, true},
      {"100 KiB, deleted", 100 * 1024, false},
      {"100 KiB, replaced", 100 * 1024, true},
  };
  for (const auto& c : cases) {
    const std::string old = Pattern(c.size, 'a');
    const std::string replacement = Pattern(c.size, 'R');
    WriteLocalFile("same_size.bin", Pattern(c.size, 'x'));
    WriteLocalFile("replacement.bin", replacement);
    PackageBuilder().File("d\\keep.txt", "keep").File("d\\f.bin", old).WriteTo(kPackage);
    ASSERT_EQ(VFS::InitVFS(), 1) << c.what;
    const uint32_t slot = RecordOf("d/f.bin");

    IFile* f = VFS::Hfopen("d/f.bin", "rb", nullptr);
    ASSERT_NE(f, nullptr) << c.what;
    char head[6];
    ASSERT_EQ(VFS::Hfread(head, 1, sizeof head, f), sizeof head) << c.what;
    if (c.replace) {
      // The new copy fits the stored copy's slot, but the handle holds it.
      ASSERT_EQ(VFS::AddFile("d/f.bin", "replacement.bin", nullptr), 0) << c.what;
      EXPECT_NE(RecordOf("d/f.bin"), slot) << c.what;
      EXPECT_TRUE(SameContent(ReadStored("d/f.bin"), replacement)) << c.what;
    } else {
      ASSERT_EQ(VFS::DelFile("d/f.bin", nullptr), 0) << c.what;
    }
    // The freed slot heads the free-slot list and fits, yet no add takes it while it is held.
    EXPECT_EQ(ThePackage()->header().freeSpaceHead, slot) << c.what;
    for (const char* name : {"e/one.bin", "e/two.bin"}) {
      ASSERT_EQ(VFS::AddFile(name, "same_size.bin", nullptr), 0) << c.what;
      EXPECT_NE(RecordOf(name), slot) << c.what << ": " << name;
    }

    EXPECT_TRUE(SameContent(std::string(head, sizeof head) + ReadRest(f), old)) << c.what;
    ASSERT_EQ(VFS::Hfseek(f, 0, SEEK_SET), 0) << c.what;
    EXPECT_TRUE(SameContent(ReadRest(f), old)) << c.what;
    EXPECT_EQ(f->GetSize(), c.size) << c.what;
    EXPECT_STREQ(f->GetName(), "d\\f.bin") << c.what;
    VFS::Hfclose(f);

    // Closed, the slot is free space like any other: the next add that fits takes it.
    ASSERT_EQ(VFS::AddFile("e/three.bin", "same_size.bin", nullptr), 0) << c.what;
    EXPECT_EQ(RecordOf("e/three.bin"), slot) << c.what;
    EXPECT_TRUE(PackageIsSound(kPackage)) << c.what;
    EXPECT_TRUE(SameContent(ReadStored("d/keep.txt"), std::string("keep"))) << c.what;
    VFS::ShutdownVFS();
  }
}

// Holds are counted: the slot is reused only once every handle on the file is gone, closed or
// destroyed by the host. A handle still open at ShutdownVFS outlives its package safely.
TEST_F(HeldFileTest, TheSlotIsReusedOnlyOnceEveryHandleOnItIsGone) {
  WriteLocalFile("src.bin", "12345");
  for (bool destroy : {false, true}) {
    PackageBuilder().File("d\\f.bin", "abcde").WriteTo(kPackage);
    ASSERT_EQ(VFS::InitVFS(), 1);
    const uint32_t slot = RecordOf("d/f.bin");
    IFile* first = VFS::Hfopen("d/f.bin", "rb", nullptr);
    IFile* second = VFS::Hfopen("d/f.bin", "rb", nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(VFS::DelFile("d/f.bin", nullptr), 0);
    if (destroy) {
      delete first;
    } else {
      VFS::Hfclose(first);
    }
    ASSERT_EQ(VFS::AddFile("e/a.bin", "src.bin", nullptr), 0);
    EXPECT_NE(RecordOf("e/a.bin"), slot) << destroy;
    EXPECT_EQ(ReadRest(second), "abcde") << destroy;
    if (destroy) {
      delete second;
    } else {
      VFS::Hfclose(second);
    }
    ASSERT_EQ(VFS::AddFile("e/b.bin", "src.bin", nullptr), 0);
    EXPECT_EQ(RecordOf("e/b.bin"), slot) << destroy;

    IFile* open = VFS::Hfopen("e/b.bin", "rb", nullptr);
    ASSERT_NE(open, nullptr);
    VFS::ShutdownVFS();  // destroys the package, then the handle that still holds its slot
  }
}

}  // namespace
}  // namespace vfs_test
