// search_test.cc - listing a stored directory across the registered packages or inside one, with
// the process-wide search state that interleaved searches share.
#include <string>
#include <vector>

#include "handle/cvfile.h"
#include "support/package_builder.h"
#include "support/test_env.h"
#include "vfs.h"
#include "vfs/manager.h"

namespace vfs_test {
namespace {

using VFS::FindFileInDir;
using VFS::FindNextFileInDir;
using VFS::IFile;
using Names = std::vector<std::string>;

const char kPackageA[] = "../resources/a.pak";
const char kPackageB[] = "../resources/b.pak";
const char kPackageD[] = "../resources/d.pak";

class SearchTest : public VfsTest {
 protected:
  // Registry order a, b, c, d, e. Every directory list holds its files most recently added first.
  //   a: gfx\ (a3.dds, a2.txt, a1.dds), snd\ (a.wav)
  //   b: no gfx\; snd\ (b.wav); the root (b_top.txt)
  //   c: gfx\ holding no .dds (c1.txt)
  //   d: gfx\ (d2.dds, d1.dds)
  //   e: no directory tree, though its index holds gfx\e1.dds
  void WritePackages() {
    PackageBuilder()
        .File("gfx\\a1.dds", "1")
        .File("gfx\\a2.txt", "2")
        .File("gfx\\a3.dds", "3")
        .File("snd\\a.wav", "w")
        .WriteTo(kPackageA);
    PackageBuilder().File("snd\\b.wav", "w").File("b_top.txt", "t").WriteTo(kPackageB);
    PackageBuilder().File("gfx\\c1.txt", "1").WriteTo("../resources/c.pak");
    PackageBuilder().File("gfx\\d1.dds", "1").File("gfx\\d2.dds", "2").WriteTo(kPackageD);
    PackageBuilder().WithoutTree().File("gfx\\e1.dds", "1").WriteTo("../resources/e.pak");
  }

  void SetUp() override {
    VfsTest::SetUp();
    WritePackages();
  }

  // Names of `first` and of every file after it, until FindNextFileInDir returns null.
  static Names Drain(IFile* first, const char* ext) {
    Names names;
    for (IFile* f = first; f != nullptr; f = FindNextFileInDir(f, ext)) {
      names.push_back(f->GetName());
      if (names.size() > 100) {
        VFS::Hfclose(f);
        ADD_FAILURE() << "the search does not end";
        break;
      }
    }
    return names;
  }

  static const VFS::HandlePool& Pool() { return VFS::GetManager()->pool(); }
};

TEST_F(SearchTest, UnconfinedSearchWalksEachPackagesListInRegistryOrder) {
  ASSERT_EQ(VFS::InitVFS(), 5);
  struct Case {
    const char* dir;
    const char* ext;
    Names names;
  };
  const Case cases[] = {
      {"gfx/",
       nullptr,
       {"gfx\\a3.dds", "gfx\\a2.txt", "gfx\\a1.dds", "gfx\\c1.txt", "gfx\\d2.dds", "gfx\\d1.dds"}},
      // c holds the directory but no match, b and e do not hold it: all are passed over.
      {"GFX\\", "DDS", {"gfx\\a3.dds", "gfx\\a1.dds", "gfx\\d2.dds", "gfx\\d1.dds"}},
      {"gfx\\", "txt", {"gfx\\a2.txt", "gfx\\c1.txt"}},
      {"snd\\", nullptr, {"snd\\a.wav", "snd\\b.wav"}},
      {"", nullptr, {"b_top.txt"}},
      {"gfx", nullptr, {}},
      {"gfx\\", "png", {}},
      {nullptr, nullptr, {}},
  };
  for (const Case& c : cases) {
    const char* dir = c.dir != nullptr ? c.dir : "(null)";
    EXPECT_EQ(Drain(FindFileInDir(c.dir, c.ext, nullptr), c.ext), c.names) << dir;
    // A search that ran to its end holds nothing, and one handle served the whole of it.
    EXPECT_TRUE(Pool().active().empty()) << dir;
    EXPECT_LE(Pool().pooled().size(), 1u) << dir;
  }
}

TEST_F(SearchTest, ConfinedSearchEndsWithItsPackage) {
  ASSERT_EQ(VFS::InitVFS(), 5);
  EXPECT_EQ(Drain(FindFileInDir("gfx\\", nullptr, "..\\RESOURCES\\A.PAK"), nullptr),
            (Names{"gfx\\a3.dds", "gfx\\a2.txt", "gfx\\a1.dds"}));
  EXPECT_EQ(Drain(FindFileInDir("gfx\\", "dds", kPackageD), "dds"),
            (Names{"gfx\\d2.dds", "gfx\\d1.dds"}));
  EXPECT_EQ(FindFileInDir("gfx\\", nullptr, kPackageB), nullptr);  // no walk into c or d
  EXPECT_TRUE(Pool().active().empty());

  // A package that is not registered is not searched, and not registered by the search.
  PackageBuilder().File("gfx\\o.dds", "o").WriteTo("../other.pak");
  EXPECT_EQ(FindFileInDir("gfx\\", nullptr, "../other.pak"), nullptr);
  EXPECT_EQ(VFS::GetManager()->packages().size(), 5u);
}

TEST_F(SearchTest, NoPackageRegisteredFindsNothing) {
  EXPECT_EQ(FindFileInDir("gfx\\", nullptr, nullptr), nullptr);
  EXPECT_EQ(FindFileInDir("gfx\\", nullptr, kPackageA), nullptr);
  EXPECT_TRUE(VFS::GetManager()->packages().empty());
}

TEST_F(SearchTest, ALaterSearchDecidesWhereAnEarlierOneGoesOn) {
  ASSERT_EQ(VFS::InitVFS(), 5);
  struct Case {
    const char* dir;
    const char* package;
    Names rest;  // what the first search yields after its first file
  };
  const Case cases[] = {
      {"snd\\", nullptr, {"gfx\\a2.txt", "gfx\\a1.dds", "snd\\b.wav"}},
      {"snd\\", kPackageB, {"gfx\\a2.txt", "gfx\\a1.dds"}},  // confined: no later package
      // The named package is not registered: the state is unconfined, with the new directory.
      {"snd\\", "../resources/zz.pak", {"gfx\\a2.txt", "gfx\\a1.dds", "snd\\b.wav"}},
      // A null directory names none: the first search ends with its package.
      {nullptr, nullptr, {"gfx\\a2.txt", "gfx\\a1.dds"}},
  };
  for (const Case& c : cases) {
    const char* dir = c.dir != nullptr ? c.dir : "(null)";
    IFile* first = FindFileInDir("gfx\\", nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_STREQ(first->GetName(), "gfx\\a3.dds");
    if (IFile* second = FindFileInDir(c.dir, nullptr, c.package)) VFS::Hfclose(second);
    EXPECT_EQ(Drain(FindNextFileInDir(first, nullptr), nullptr), c.rest) << dir;
    EXPECT_TRUE(Pool().active().empty()) << dir;
  }
}

TEST_F(SearchTest, AHandleFromHfopenGoesOnAfterItsOwnRecord) {
  ASSERT_EQ(VFS::InitVFS(), 5);
  // Before any FindFileInDir the search state names the root of every later package.
  IFile* opened = VFS::Hfopen("GFX/a2.txt", "rb", nullptr);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(Drain(FindNextFileInDir(opened, nullptr), nullptr),
            (Names{"gfx\\a1.dds", "b_top.txt"}));

  IFile* search = FindFileInDir("gfx\\", "dds", nullptr);
  ASSERT_NE(search, nullptr);
  VFS::Hfclose(search);
  opened = VFS::Hfopen("gfx\\a2.txt", "rb", nullptr);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(Drain(FindNextFileInDir(opened, "dds"), "dds"),
            (Names{"gfx\\a1.dds", "gfx\\d2.dds", "gfx\\d1.dds"}));

  opened = VFS::Hfopen("gfx\\d2.dds", "rb", kPackageD);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(Drain(FindNextFileInDir(opened, nullptr), nullptr), (Names{"gfx\\d1.dds"}));
  EXPECT_TRUE(Pool().active().empty());
}

TEST_F(SearchTest, AClosedHandleYieldsNullAndStaysPooledOnce) {
  ASSERT_EQ(VFS::InitVFS(), 5);
  IFile* f = FindFileInDir("gfx\\", nullptr, nullptr);
  ASSERT_NE(f, nullptr);
  VFS::Hfclose(f);
  EXPECT_EQ(FindNextFileInDir(f, nullptr), nullptr);
  EXPECT_TRUE(Pool().active().empty());
  ASSERT_EQ(Pool().pooled().size(), 1u);
  EXPECT_EQ(static_cast<IFile*>(Pool().pooled().front()), f);
  EXPECT_EQ(FindNextFileInDir(nullptr, nullptr), nullptr);
}

// An IFile of the host's own: not a handle on a stored file.
class HostFile : public IFile {
 public:
  FILE* GetStdFile() override { return nullptr; }
  uint32_t Read(void*, uint32_t, uint32_t) override { return 0; }
  uint32_t GetSize() override { return 0; }
  uint64_t GetFileTime() override { return 0; }
  uint32_t GetStreamOffset() override { return 0; }
  int32_t Tell() override { return 0; }
  int32_t Seek(uint32_t, int32_t) override { return -1; }
  int32_t CloseRef(IFile**) override { return 0; }
  int32_t Eof() override { return 1; }
  char* Gets(char*, int32_t) override { return nullptr; }
  int32_t Getc() override { return EOF; }
  void Close() override { ++closes; }
  int64_t SyncPosition() override { return 0; }
  const char* GetName() override { return "gfx\\a3.dds"; }
  int closes = 0;
};

TEST_F(SearchTest, AHostsOwnFileIsClosedAndEndsTheSearch) {
  ASSERT_EQ(VFS::InitVFS(), 5);
  HostFile host;
  EXPECT_EQ(FindNextFileInDir(&host, nullptr), nullptr);
  EXPECT_EQ(host.closes, 1);
  EXPECT_TRUE(Pool().active().empty());
}

TEST_F(SearchTest, ASearchGoesOnIntoPackagesRegisteredSinceItBegan) {
  ASSERT_EQ(VFS::InitVFS(), 5);
  IFile* f = FindFileInDir("gfx\\", "dds", nullptr);
  ASSERT_NE(f, nullptr);
  // "..\late.pak" sorts before the package directory's packages, "..\zlate.pak" after them.
  PackageBuilder().File("gfx\\late.dds", "l").WriteTo("../late.pak");
  PackageBuilder().File("gfx\\zlate.dds", "z").WriteTo("../zlate.pak");
  for (const char* path : {"../late.pak", "../zlate.pak"}) {
    IFile* opened = VFS::Hfopen("gfx\\a1.dds", "rb", path);  // registers; holds no such file
    EXPECT_EQ(opened, nullptr);
  }
  ASSERT_EQ(VFS::GetManager()->packages().size(), 7u);
  EXPECT_EQ(Drain(f, "dds"),
            (Names{"gfx\\a3.dds", "gfx\\a1.dds", "gfx\\d2.dds", "gfx\\d1.dds", "gfx\\zlate.dds"}));
}

// Files deleted (and stored) while a listing stands on a file: the listing hands out only live
// files of the directory, each remaining one once, and no record whose slot was freed.
class ListingDuringChangesTest : public VfsTest {};

TEST_F(ListingDuringChangesTest, DeletedFilesAreNotHandedOutAndTheRestStillAre) {
  struct Case {
    const char* what;
    const char* ext;
    std::vector<const char*> deleted;  // after the first file is handed out
    std::vector<const char*> added;    // then stored, in order
    Names want;
  };
  const Case cases[] = {
      {"the next file",
       nullptr,
       {"d\\4.txt"},
       {},
       {"d\\5.dds", "d\\3.dds", "d\\2.txt", "d\\1.dds"}},
      {"the next two files",
       nullptr,
       {"d\\4.txt", "d\\3.dds"},
       {},
       {"d\\5.dds", "d\\2.txt", "d\\1.dds"}},
      {"the next match, behind a file that does not match",
       "dds",
       {"d\\3.dds"},
       {},
       {"d\\5.dds", "d\\1.dds"}},
      {"the last file",
       nullptr,
       {"d\\1.dds"},
       {},
       {"d\\5.dds", "d\\4.txt", "d\\3.dds", "d\\2.txt"}},
      // The listing's handle holds the slot where the walk goes on: a file stored meanwhile, which
      // would have reused it, goes elsewhere.
      {"the next file, then a file of another directory that fits its slot",
       nullptr,
       {"d\\4.txt"},
       {"e\\new.txt"},
       {"d\\5.dds", "d\\3.dds", "d\\2.txt", "d\\1.dds"}},
      // The replacement goes to the head of the list, which the listing has passed, and not into
      // the held slot of the copy it replaces.
      {"the next file, replaced by one that fits its slot",
       nullptr,
       {},
       {"d\\4.txt"},
       {"d\\5.dds", "d\\3.dds", "d\\2.txt", "d\\1.dds"}},
      // With the file it stands on gone as well, the walk cannot tell where the list goes on: it
      // ends rather than hand out a freed record or a file twice.
      {"the current file and the next", nullptr, {"d\\5.dds", "d\\4.txt"}, {}, {"d\\5.dds"}},
      // Stored again, the two would have taken each other's freed slots, and the walk would have
      // met the current file again, live and linked back to the slot it came from.
      {"the current file and the next, both stored again",
       nullptr,
       {"d\\5.dds", "d\\4.txt"},
       {"d\\5.dds", "d\\4.txt"},
       {"d\\5.dds"}},
  };
  WriteLocalFile("src.bin", "n");
  for (const Case& c : cases) {
    PackageBuilder()
        .File("d\\1.dds", "1")
        .File("d\\2.txt", "2")
        .File("d\\3.dds", "3")
        .File("d\\4.txt", "4")
        .File("d\\5.dds", "5")
        .File("e\\e.txt", "e")
        .WriteTo("../resources/list.pak");
    ASSERT_EQ(VFS::InitVFS(), 1) << c.what;
    Names names;
    IFile* f = FindFileInDir("d\\", c.ext, nullptr);
    ASSERT_NE(f, nullptr) << c.what;
    names.push_back(f->GetName());
    for (const char* path : c.deleted) EXPECT_EQ(VFS::DelFile(path, nullptr), 0) << c.what;
    for (const char* path : c.added) EXPECT_EQ(VFS::AddFile(path, "src.bin", nullptr), 0) << c.what;
    for (f = FindNextFileInDir(f, c.ext); f != nullptr && names.size() < 10;
         f = FindNextFileInDir(f, c.ext)) {
      names.push_back(f->GetName());
    }
    EXPECT_EQ(names, c.want) << c.what;
    EXPECT_TRUE(VFS::GetManager()->pool().active().empty()) << c.what;
    VFS::ShutdownVFS();
  }
}

TEST_F(ListingDuringChangesTest, AStepFromADeadFileLeavesTheStreamAtTheNextFilesData) {
  // A fresh step leaves the package's stream at the start of the data of the file it hands out;
  // so does a step from a file deleted or replaced meanwhile, which reads that file's record again.
  struct Case {
    const char* what;
    int (*change)();
  };
  const Case cases[] = {
      {"nothing changed", [] { return 0; }},
      {"the current file deleted", [] { return VFS::DelFile("d\\3.txt", nullptr); }},
      {"the current file replaced", [] { return VFS::AddFile("d\\3.txt", "src.bin", nullptr); }},
  };
  WriteLocalFile("src.bin", "n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackageBuilder()
        .File("d\\1.txt", "1")
        .File("d\\2.txt", "22")
        .File("d\\3.txt", "333")
        .WriteTo("../resources/list.pak");
    ASSERT_EQ(VFS::InitVFS(), 1);
    IFile* f = FindFileInDir("d\\", nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    ASSERT_STREQ(f->GetName(), "d\\3.txt");
    ASSERT_EQ(c.change(), 0);
    f = FindNextFileInDir(f, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->GetName(), "d\\2.txt");
    EXPECT_EQ(f->GetStreamOffset(), 0u);
    VFS::Hfclose(f);
    VFS::ShutdownVFS();
  }
}

}  // namespace
}  // namespace vfs_test
