// extraction_test.cc - GetStdFile: which stored files are copied, what a copy holds, the numbered
// temporary files, the copy buffer, and the log lines written when no file can be made.
#include "handle/extraction.h"

#include <sys/stat.h>
#if !defined(_WIN32)
#include <sys/fsuid.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "handle/cvfile.h"
#include "package/package.h"
#include "platform/env.h"
#include "support/hooked_env.h"
#include "support/local_os.h"
#include "support/package_builder.h"
#include "support/test_env.h"
#include "vfs.h"

namespace vfs_test {
namespace {

namespace fs = std::filesystem;
using vfs_test::IoOp;
using VFS::platform::TempFileKind;

// The log lines in code page 936, up to the stored name:
// "error!生成临时文件异常 " and "error!本地磁盘生成临时文件异常 ".
const std::string kTemporaryFailedLine =
    "error!\xc9\xfa\xb3\xc9\xc1\xd9\xca\xb1\xce\xc4\xbc\xfe\xd2\xec\xb3\xa3 ";
const std::string kFallbackFailedLine =
    "error!\xb1\xbe\xb5\xd8\xb4\xc5\xc5\xcc\xc9\xfa\xb3\xc9\xc1\xd9\xca\xb1\xce\xc4\xbc\xfe\xd2"
    "\xec\xb3\xa3 ";

// `n` bytes that take every value, NUL, CR and LF included.
std::string Binary(size_t n, unsigned seed = 7) {
  // 31 shares no factor with 256, so the sequence repeats only after 256 bytes and strings at
  // least that long hold every value once per period. With seed 7 it starts 7, 38, 69. Another
  // seed gives a file whose bytes can't be mistaken for a neighbour's.
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed) & 0xFF);
  return s;
}

// Everything from the stream's current position on, read with plain fread.
std::string ReadAll(FILE* stream) {
  // The loop ends at the first fread that returns nothing, so a read error looks like the end of
  // the file. Callers therefore compare the result with the complete expected data.
  std::string out;
  char buf[4096];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, stream)) > 0) out.append(buf, got);
  return out;
}

// Goes through the handle's package, so the handle must be open. The cast is unchecked and relies
// on the handle being a CVFile.
FILE* SharedStreamOf(VFS::IFile* file) {
  return static_cast<VFS::CVFile*>(file)->package()->stream();
}

// Works on the number, not the text, so "9" is followed by "10". std::stoi throws on a name that
// doesn't start with a number, which fails the test.
std::string NextNumber(const std::string& name) { return std::to_string(std::stoi(name) + 1); }

// A package whose one stored file `name` has its data at `dataStart`; everything between the
// index block and the record is a hole, so the file costs a few blocks however far out it reaches.
void WriteSparsePackage(const std::string& path, const std::string& name, uint32_t dataStart,
                        const std::string& data) {
  // The record and its space block stand directly before the data, hence the subtraction. It is
  // unsigned: a dataStart below kSlotOverhead would wrap to a huge offset.
  uint32_t recordOffset = dataStart - VFS::kSlotOverhead;
  PackageImage image;
  PackageHeader header{};
  header.version = 1;
  header.indexHead = VFS::kIndexStart;
  image.SetHeader(header);
  image.AppendIndexBlock(64, {MakeIndexEntry(name, recordOffset)});
  image.WriteTo(path);

  FileRecord record{};
  record.size = record.storedSize = static_cast<uint32_t>(data.size());
  VFS::SetFieldText(record.name, name);
  SpaceBlock space{};
  space.capacity = record.size;
  // Opening with both in and out needs an existing file and keeps its contents, so the image with
  // the header and index must have been written first. Opening with out alone would cut it to
  // nothing.
  std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
  // Seeking past the end and writing there leaves a gap that reads as zeros. The offset may exceed
  // 2^31, so it must not pass through a signed 32-bit type on the way.
  out.seekp(recordOffset);
  out.write(reinterpret_cast<const char*>(&record), sizeof record);
  out.write(reinterpret_cast<const char*>(&space), sizeof space);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  // ASSERT macros need a function returning void, and a failure here leaves only this helper. The
  // caller runs on and meets the damage in its own checks.
  ASSERT_TRUE(out.good());
}

// Fixture that sees each creation of a copy through a hook in the test environment. Tests learn
// the current number from a first copy and predict the following ones from it, because the
// numbering doesn't restart with each test.
class ExtractionTest : public VfsTest {
 protected:
  void TearDown() override {
    // The hook holds a pointer to this fixture, so it is taken out before the fixture goes away.
    vfs_test::TestEnv().SetCreateHook(nullptr);
    VfsTest::TearDown();
  }

  // From now on every copy's number is recorded in names_, and creations of the `failing` kinds
  // fail.
  void WatchCreations(std::vector<TempFileKind> failing = {}) {
    // Each call replaces the hook but keeps the names recorded so far. The list of failing kinds
    // is captured by value because the parameter is gone by the time the hook runs. Returning true
    // makes the creation fail.
    vfs_test::TestEnv().SetCreateHook([this, failing](TempFileKind kind, const std::string& name) {
      if (kind == TempFileKind::kTemporary) names_.push_back(name);
      return std::find(failing.begin(), failing.end(), kind) != failing.end();
    });
  }

  // Numbers in the order they were tried, including those whose name turned out to be taken. Only
  // temporary creations are recorded, so a fallback under the same number doesn't appear twice.
  std::vector<std::string> names_;
};

TEST_F(ExtractionTest, CopyHoldsTheStoredFileInAPrivateFileWithoutAName) {
  const std::string stone = Binary(1000);
  PackageBuilder()
      .File("textures\\stone.dds", stone)
      .File("textures\\after.txt", "bytes behind the stored file")
      .WriteTo(Resource("a.pak"));
  ASSERT_EQ(VFS::InitVFS(), 1);
  WatchCreations();
  // Case and separators differ from the stored "textures\\stone.dds" on purpose; the lookup has to
  // match them anyway.
  VFS::IFile* f = VFS::Hfopen("Textures/Stone.dds", "rb", nullptr);
  ASSERT_NE(f, nullptr);

  FILE* copy = f->GetStdFile();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, SharedStreamOf(f));
  EXPECT_EQ(std::ftell(copy), 0);
  EXPECT_EQ(ReadAll(copy), stone);
  // Copying moves the handle to the end of its data, 1000 here, although the test read nothing
  // through the handle itself. Reading the copy doesn't affect this, since it is a separate
  // stream.
  EXPECT_EQ(VFS::Hftell(f), 1000);
  EXPECT_EQ(VFS::Hfeof(f), 1);

  // It was made in the working directory under its number and has no name left.
  ASSERT_EQ(names_.size(), 1u);
  // Converting to a number and back must give the same text, which rules out leading zeros, signs
  // and suffixes: "007" would come back as "7".
  EXPECT_EQ(std::to_string(std::stoi(names_[0])), names_[0]);
  EXPECT_GE(std::stoi(names_[0]), 1);
#if defined(_WIN32)
  // Windows keeps the name of a file that is deleted on close until its handle closes.
  EXPECT_TRUE(fs::exists(names_[0]));
  VFS::Hfclose(f);
  EXPECT_TRUE(fs::is_empty(fs::current_path()));
#else
  // Linux shows an open file that was unlinked as its former path followed by " (deleted)". That
  // is the only way left to see where the file was made and under which number.
  EXPECT_EQ(fs::read_symlink("/proc/self/fd/" + std::to_string(fileno(copy))).string(),
            fs::current_path().string() + "/" + names_[0] + " (deleted)");
  EXPECT_TRUE(fs::is_empty(fs::current_path()));
  struct stat st;
  ASSERT_EQ(fstat(fileno(copy), &st), 0);
  // No directory entry refers to the file any more, so its storage is released when the stream
  // closes, even if the process dies.
  EXPECT_EQ(st.st_nlink, 0u);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
}

TEST_F(ExtractionTest, EveryCopyHoldsTheWholeFileWhateverThePosition) {
  const std::string data = Binary(300);
  PackageBuilder()
      .File("t\\a.tga", data)
      .File("t\\b.txt", Binary(300, 99))
      .WriteTo(Resource("a.pak"));
  ASSERT_EQ(VFS::InitVFS(), 1);
  WatchCreations();
  VFS::IFile* f = VFS::Hfopen("t\\a.tga", "rb", nullptr);
  ASSERT_NE(f, nullptr);
  char head[3];
  // Moves the handle off the start: a copy that began at the current position would lack the first
  // 3 bytes.
  ASSERT_EQ(VFS::Hfread(head, 1, 3, f), 3u);
  // Counted with the package and handle already open, so later differences come from copies alone.
  const int before = OpenFileCount();

  FILE* first = f->GetStdFile();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ReadAll(first), data);
  EXPECT_EQ(VFS::Hftell(f), 300);
  EXPECT_EQ(OpenFileCount(), before + 1);

  // A second copy makes a new file and closes the first.
  ASSERT_EQ(VFS::Hfseek(f, 10, SEEK_SET), 0);
  FILE* second = f->GetStdFile();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ReadAll(second), data);
  EXPECT_EQ(VFS::Hftell(f), 300);
  // Still one more than before: the second copy took the first one's place. From here on `first`
  // points to a closed stream and must not be used.
  EXPECT_EQ(OpenFileCount(), before + 1);
  ASSERT_EQ(names_.size(), 2u);
  EXPECT_EQ(names_[1], NextNumber(names_[0]));

  VFS::Hfclose(f);
  EXPECT_EQ(OpenFileCount(), before);
}

TEST_F(ExtractionTest, NumbersRunOnAcrossHandlesAndRestarts) {
  PackageBuilder().File("t\\a.dds", "aaa").File("t\\b.bmp", "bbb").WriteTo(Resource("a.pak"));
  ASSERT_EQ(VFS::InitVFS(), 1);
  WatchCreations();
  VFS::IFile* a = VFS::Hfopen("t\\a.dds", "rb", nullptr);
  VFS::IFile* b = VFS::Hfopen("t\\b.bmp", "rb", nullptr);
  ASSERT_TRUE(a != nullptr && b != nullptr);
  ASSERT_NE(a->GetStdFile(), nullptr);
  ASSERT_NE(b->GetStdFile(), nullptr);
  ASSERT_NE(a->GetStdFile(), nullptr);

  // Ends the handles a and b as well, so neither pointer may be used after this line.
  VFS::ShutdownVFS();
  ASSERT_EQ(VFS::InitVFS(), 1);
  VFS::IFile* again = VFS::Hfopen("t\\b.bmp", "rb", nullptr);
  ASSERT_NE(again, nullptr);
  FILE* copy = again->GetStdFile();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(ReadAll(copy), "bbb");

  // Three copies before the restart and one after it. If the first was n, the list is n, n+1, n+2,
  // n+3, so the counter belongs neither to a handle nor to one initialisation.
  ASSERT_EQ(names_.size(), 4u);
  for (size_t i = 1; i < names_.size(); ++i) EXPECT_EQ(names_[i], NextNumber(names_[i - 1]));
}

TEST_F(ExtractionTest, ChoiceFollowsSubstringsOfTheStoredName) {
  struct Case {
    const char* name;
    bool copied;
  };
  // The match may lie anywhere in the stored name, even in a directory as in
  // "maps.tga\\readme.txt", but it needs the dot: "x\\dds" and "x\\a_tga" don't count. ".jpe" is
  // too short to contain ".jpeg".
  const Case cases[] = {
      {"textures\\stone.dds", true},
      {"a.dds.txt", true},
      {"maps.tga\\readme.txt", true},
      {"x\\a.jpg", true},
      {"x\\a.jpeg", true},
      {"x\\a.bmp", true},
      {"x\\a.bp3", true},
      {"x\\a.ch3", true},
      {"x\\a.dm3", true},
      {"x\\a.an3", true},
      {"x\\a.at3", true},
      {"x\\a.ac3", true},
      {"music\\theme.ogg", false},
      {"ui\\logo.png", false},
      {"x\\a.jpe", false},
      {"x\\dds", false},
      {"x\\a_tga", false},
      {"x\\a.png.txt", false},
  };
  PackageBuilder builder;
  for (const Case& c : cases) builder.File(c.name, std::string("data of ") + c.name);
  builder.WriteTo(Resource("a.pak"));
  ASSERT_EQ(VFS::InitVFS(), 1);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = std::string("data of ") + c.name;
    VFS::IFile* f = VFS::Hfopen(c.name, "rb", nullptr);
    ASSERT_NE(f, nullptr);
    char head[2];
    // Puts the handle at 2 and the shared stream 2 bytes into the data, so a call that rewound
    // either of them would be noticed below.
    ASSERT_EQ(VFS::Hfread(head, 1, 2, f), 2u);
    FILE* shared = SharedStreamOf(f);
    const long sharedAt = std::ftell(shared);

    FILE* result = f->GetStdFile();
    if (c.copied) {
      ASSERT_NE(result, nullptr);
      EXPECT_NE(result, shared);
      EXPECT_EQ(ReadAll(result), data);
    } else {
      // The package's own stream, where it stood; the handle has not moved.
      EXPECT_EQ(result, shared);
      EXPECT_EQ(std::ftell(shared), sharedAt);
      EXPECT_EQ(VFS::Hftell(f), 2);
    }
    VFS::Hfclose(f);
  }
}

TEST_F(ExtractionTest, PngIsCopiedOnlyWhenItsDataStartsAtTheBoundOrLater) {
  // The first two cases pin the bound from both sides: data at 0x7EFFFFFE is still read from the
  // package, data at 0x7EFFFFFF is copied.
  struct Case {
    uint32_t dataStart;
    bool copied;
  };
  // 0x80000000 and beyond would be negative to a signed comparison.
  const Case cases[] = {{0x7EFFFFFE, false}, {0x7EFFFFFF, true}, {0x80000040, true}};
  const std::string data = Binary(64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataStart);
    WriteSparsePackage(Resource("far.pak"), "ui\\logo.png", c.dataStart, data);
    ASSERT_EQ(VFS::InitVFS(), 1);
    VFS::IFile* f = VFS::Hfopen("ui/logo.png", "rb", nullptr);
    ASSERT_NE(f, nullptr);
    // Checks the hand-made package itself: if the record were misplaced, the cases would test some
    // other offset.
    ASSERT_EQ(static_cast<VFS::CVFile*>(f)->dataStart(), c.dataStart);

    FILE* result = f->GetStdFile();
    ASSERT_NE(result, nullptr);
    if (c.copied) {
      EXPECT_NE(result, SharedStreamOf(f));
      EXPECT_EQ(ReadAll(result), data);
    } else {
      EXPECT_EQ(result, SharedStreamOf(f));
      // Only the case below the bound gets here, and 0x7EFFFFFE fits even a 32-bit long, so ftell
      // can report it.
      EXPECT_EQ(static_cast<uint32_t>(std::ftell(result)), c.dataStart);
    }
    // The package has to be closed before its file is removed, and the next round needs a new
    // initialisation to pick up the package written under the same path.
    VFS::ShutdownVFS();
    fs::remove(Resource("far.pak"));
  }
}

// The ways of making both creations fail. Root ignores directory permissions, so for the
// read-only directory a root run checks files as an unprivileged user while the library tries to
// create its copy: the kernel then refuses the creation as it would for any host.
enum class Arrangement { kHook, kReadOnlyDirectory };

#if !defined(_WIN32)
// The user and group id of "nobody".
constexpr uid_t kNobody = 65534;
#endif

class BothCreationsFailTest : public ExtractionTest,
                              public ::testing::WithParamInterface<Arrangement> {};

TEST_P(BothCreationsFailTest, GivesNullAndLogsBothLines) {
  PackageBuilder().File("textures\\stone.dds", "DDS data").WriteTo(Resource("a.pak"));
  ASSERT_EQ(VFS::InitVFS(), 1);
  VFS::IFile* f = VFS::Hfopen("textures\\stone.dds", "rb", nullptr);
  ASSERT_NE(f, nullptr);
  // Text already in the log shows that the failure lines are appended and don't replace it.
  WriteLocalFile("vfs.log", "earlier line\n");
  // A first copy on the handle, which the failing call is to close; it tells the next number.
  WatchCreations();
  ASSERT_NE(f->GetStdFile(), nullptr);
  const std::string next = NextNumber(names_.back());

  switch (GetParam()) {
    case Arrangement::kHook:
      WatchCreations({TempFileKind::kTemporary, TempFileKind::kFallback});
      break;
    case Arrangement::kReadOnlyDirectory:
#if defined(_WIN32)
      GTEST_SKIP() << "Windows has no read-only directories: the read-only attribute of a "
                      "directory does not stop files being created in it";
#endif
      // Without write permission on the working directory no new name can be created in it, so the
      // temporary and the fallback file both fail in the kernel, without the hook.
      ASSERT_EQ(chmod(".", 0555), 0);
      ASSERT_EQ(chmod("vfs.log", 0666), 0);  // the unprivileged user may still log
      break;
  }
  ASSERT_EQ(VFS::Hfseek(f, 2, SEEK_SET), 0);
  const int before = OpenFileCount();

#if defined(_WIN32)
  FILE* failed = f->GetStdFile();
#else
  // An ordinary user is already refused by the directory's mode; only a root run needs the switch.
  const bool unprivileged = GetParam() == Arrangement::kReadOnlyDirectory && geteuid() == 0;
  if (unprivileged) {
    // setfsuid returns the previous id whether or not it succeeds, so a second call is needed: it
    // returns kNobody only if the first one took effect.
    setfsuid(kNobody);
    ASSERT_EQ(setfsuid(kNobody), static_cast<int>(kNobody));
  }
  FILE* failed = f->GetStdFile();
  if (unprivileged) {
    // Switched back before any check, since the checks and the clean-up need root's access again.
    // The second call confirms it as above.
    setfsuid(0);
    ASSERT_EQ(setfsuid(0), 0);
  }
#endif
  EXPECT_EQ(failed, nullptr);
  EXPECT_EQ(VFS::Hftell(f), 2);
  // The old copy is closed even though no new one replaces it, so the count falls by one instead
  // of staying level.
  EXPECT_EQ(OpenFileCount(), before - 1);  // the first copy is gone
  // The temporary file is tried first and the fallback second, and each failure writes its own
  // line with the stored name.
  EXPECT_EQ(ReadLocalFile("vfs.log"), "earlier line\n" + kTemporaryFailedLine +
                                          "textures\\stone.dds\n" + kFallbackFailedLine +
                                          "textures\\stone.dds\n");
  fs::remove(next);

  // The failed call used its number up.
  ASSERT_EQ(chmod(".", 0755), 0);
  WatchCreations();
  FILE* copy = f->GetStdFile();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(ReadAll(copy), "DDS data");
  // With the first copy at n, the failed call took n+1 and this one gets n+2.
  EXPECT_EQ(names_.back(), NextNumber(next));
}

INSTANTIATE_TEST_SUITE_P(Arrangements, BothCreationsFailTest,
                         ::testing::Values(Arrangement::kHook, Arrangement::kReadOnlyDirectory),
                         [](const ::testing::TestParamInfo<Arrangement>& info) {
                           // The result becomes part of the test's name, where googletest accepts
                           // only letters, digits and underscores.
                           return info.param == Arrangement::kHook ? "Hook" : "ReadOnlyDirectory";
                         });

TEST_F(ExtractionTest, TakenNamesArePassedOverAndLeftAsTheyWere) {
  PackageBuilder().File("t\\a.dds", "new").WriteTo(Resource("a.pak"));
  ASSERT_EQ(VFS::InitVFS(), 1);
  const std::string target = root() + "/target";
  // What a host may have under the next number: each must come through the copy untouched.
  struct Planted {
    const char* what;
    // `plant` puts the obstacle under the predicted number before the copy is made; `check` runs
    // afterwards, while the copy is still open.
    std::function<void(const std::string& name)> plant;
    std::function<void(const std::string& name)> check;
  };
  std::vector<Planted> kinds = {
      {"the host's own file",
       [](const std::string& name) { WriteLocalFile(name, "the host's own data"); },
       [](const std::string& name) { EXPECT_EQ(ReadLocalFile(name), "the host's own data"); }},
      {"a hard link",
       [&](const std::string& name) {
         std::error_code ec;
         fs::create_hard_link(target, name, ec);
         ASSERT_FALSE(ec) << ec.message();
       },
       [&](const std::string&) { EXPECT_EQ(ReadLocalFile(target), "must stay"); }},
  };
#if !defined(_WIN32)  // symbolic links need a privilege on Windows, and FIFOs are POSIX-only
  kinds.insert(kinds.end(), {
      {"a symbolic link",
       [&](const std::string& name) { ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0); },
       [&](const std::string& name) {
         // Both halves matter: the link must not be replaced by a regular file, and nothing may be
         // written through it.
         EXPECT_TRUE(fs::is_symlink(name));
         EXPECT_EQ(ReadLocalFile(target), "must stay");
       }},
      {"a dangling symbolic link",
       [&](const std::string& name) { ASSERT_EQ(symlink("nowhere", name.c_str()), 0); },
       [&](const std::string& name) {
         EXPECT_TRUE(fs::is_symlink(name));
         // A creation that followed the link would bring "nowhere" into being.
         EXPECT_FALSE(fs::exists("nowhere"));
       }},
      {"a FIFO", [](const std::string& name) { ASSERT_EQ(mkfifo(name.c_str(), 0600), 0); },
       [](const std::string& name) { EXPECT_TRUE(fs::is_fifo(name)); }},
  });
#endif
  for (const Planted& kind : kinds) {
    for (bool fallback : {false, true}) {
      SCOPED_TRACE(std::string(kind.what) + (fallback ? ", fallback file" : ", temporary file"));
      // Target and log are set up afresh in each round, so one round's damage can't show up in
      // another.
      WriteLocalFile(target, "must stay");
      fs::remove("vfs.log");
      VFS::IFile* f = VFS::Hfopen("t\\a.dds", "rb", nullptr);
      ASSERT_NE(f, nullptr);
      WatchCreations();
      // This copy only reveals the current number n. The obstacle then goes under n+1 and n+2 is
      // expected to be used.
      ASSERT_NE(f->GetStdFile(), nullptr);
      const std::string taken = NextNumber(names_.back());
      const std::string free = NextNumber(taken);
      kind.plant(taken);
      if (fallback) {
        WatchCreations({TempFileKind::kTemporary});
      } else {
        WatchCreations();
      }
      // Drops the number of the preparatory copy, leaving only what the call under test tries.
      names_.clear();

      FILE* copy = f->GetStdFile();
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(ReadAll(copy), "new");
      if (fallback) {
        // The temporary creation fails (not for the name); the fallback passes over the taken
        // name as well.
        EXPECT_EQ(names_, std::vector<std::string>{taken});
        EXPECT_EQ(ReadLocalFile("vfs.log"), kTemporaryFailedLine + "t\\a.dds\n");
        // Reading by name while the copy is still open shows that the fallback file keeps its name
        // and that its data has already been flushed.
        EXPECT_EQ(ReadLocalFile(free), "new");
      } else {
        EXPECT_EQ(names_, (std::vector<std::string>{taken, free}));
#if !defined(_WIN32)  // Windows keeps a delete-on-close file's name until it closes (below)
        EXPECT_FALSE(fs::exists(free));
#endif
        // Passing over a taken name isn't a failure, so it leaves no log line.
        EXPECT_FALSE(fs::exists("vfs.log"));
#if !defined(_WIN32)  // Windows files have no permission bits for others
        struct stat st;
        ASSERT_EQ(fstat(fileno(copy), &st), 0);
        EXPECT_EQ(st.st_mode & 0077, 0u);
#endif
      }
      kind.check(taken);
      VFS::Hfclose(f);
      // Once closed, the temporary file is gone on every platform. The fallback file stays, and
      // the removal below clears it away.
      if (!fallback) {
        EXPECT_FALSE(fs::exists(free));
      }
      fs::remove(taken);
      fs::remove(free);
    }
  }
}

TEST_F(ExtractionTest, FallbackFileStaysWhenOnlyTheTemporaryOneFails) {
  const std::string data = Binary(500);
  PackageBuilder().File("ui\\panel.jpg", data).WriteTo(Resource("a.pak"));
  ASSERT_EQ(VFS::InitVFS(), 1);
  WatchCreations({TempFileKind::kTemporary});

  for (bool logOpens : {true, false}) {
    SCOPED_TRACE(logOpens ? "log opens" : "log cannot be opened");
    fs::remove_all("vfs.log");
    // A directory in the log's place can't be opened for writing, so the log line is lost; the
    // copy must succeed all the same. remove_all above copes with either a file or a directory
    // left there.
    if (!logOpens) fs::create_directory("vfs.log");
    VFS::IFile* f = VFS::Hfopen("ui\\panel.jpg", "rb", nullptr);
    ASSERT_NE(f, nullptr);
    FILE* copy = f->GetStdFile();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::ftell(copy), 0);
    EXPECT_EQ(ReadAll(copy), data);
    if (logOpens) {
      EXPECT_EQ(ReadLocalFile("vfs.log"), kTemporaryFailedLine + "ui\\panel.jpg\n");
    }
    VFS::Hfclose(f);
    // The fallback file outlives its handle. It has the number recorded for the failed temporary
    // attempt, because that name was free.
    EXPECT_EQ(ReadLocalFile(names_.back()), data);
  }
}

TEST_F(ExtractionTest, CopyGoesThroughABoundedBufferReleasedAtShutdown) {
  const uint32_t chunk = VFS::kExtractionChunkBytes;
  // Three full buffers and a remainder of 17 bytes, so both the repeated full reads and the short
  // last one are exercised.
  const std::string big = Binary(3 * chunk + 17);
  const std::string small = Binary(10, 3);
  PackageBuilder()
      .File("t\\big.dds", big)
      .File("t\\small.dds", small)
      .File("t\\empty.dds", "")
      .WriteTo(Resource("a.pak"));
  ASSERT_EQ(VFS::InitVFS(), 1);
  ASSERT_EQ(VFS::ExtractionBufferSize(), 0u);
  auto copyOf = [](const char* name) {
    VFS::IFile* f = VFS::Hfopen(name, "rb", nullptr);
    FILE* copy = f != nullptr ? f->GetStdFile() : nullptr;
    // A marker text keeps a missing copy apart from the copy of an empty file, which is rightly
    // "".
    std::string bytes = copy != nullptr ? ReadAll(copy) : "<no copy>";
    if (f != nullptr) VFS::Hfclose(f);
    return bytes;
  };

  EXPECT_EQ(copyOf("t\\empty.dds"), "");
  EXPECT_EQ(VFS::ExtractionBufferSize(), 0u);
  EXPECT_EQ(copyOf("t\\small.dds"), small);
  // The buffer is only as large as the file needs, 10 bytes here. It grows to one chunk for the
  // big file, no further, and isn't shrunk when the small one is copied again.
  EXPECT_EQ(VFS::ExtractionBufferSize(), small.size());
  EXPECT_EQ(copyOf("t\\big.dds"), big);
  EXPECT_EQ(VFS::ExtractionBufferSize(), chunk);
  EXPECT_EQ(copyOf("t\\small.dds"), small);
  EXPECT_EQ(VFS::ExtractionBufferSize(), chunk);

  VFS::ShutdownVFS();
  EXPECT_EQ(VFS::ExtractionBufferSize(), 0u);
  ASSERT_EQ(VFS::InitVFS(), 1);
  // The buffer is made again on demand after a shutdown has released it.
  EXPECT_EQ(copyOf("t\\big.dds"), big);
}

TEST_F(ExtractionTest, RecordClaimingMoreThanThePackageHoldsIsCopiedAsFarAsThePackageGoes) {
  Layout layout;
  PackageImage image = PackageBuilder().File("t\\short.tga", "only these bytes").Build(&layout);
  const uint32_t at = layout.files.at("t\\short.tga");
  ASSERT_EQ(image.size(), at + VFS::kSlotOverhead + 16);  // the data ends the package
  FileRecord record = image.Get<FileRecord>(at);
  // The record now claims 1 GiB where 16 bytes exist. The copy must stop at the end of the
  // package, and the buffer must not be sized from the claim.
  record.size = 0x40000000;
  image.PutRecord(at, record);
  image.WriteTo(Resource("a.pak"));
  ASSERT_EQ(VFS::InitVFS(), 1);
  VFS::IFile* f = VFS::Hfopen("t\\short.tga", "rb", nullptr);
  ASSERT_NE(f, nullptr);

  FILE* copy = f->GetStdFile();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(ReadAll(copy), "only these bytes");
  EXPECT_LE(VFS::ExtractionBufferSize(), image.size());
  // The final position comes from the size in the record, not from the number of bytes actually
  // copied.
  EXPECT_EQ(VFS::Hftell(f), 0x40000000);  // at the end of the data, as after any copy
}

TEST_F(ExtractionTest, FailedCopyGivesNullAndLeavesTheHandleWhereItWas) {
  PackageBuilder().File("t\\a.dds", Binary(100)).WriteTo(Resource("a.pak"));
  ASSERT_EQ(VFS::InitVFS(), 1);
  VFS::IFile* f = VFS::Hfopen("t\\a.dds", "rb", nullptr);
  ASSERT_NE(f, nullptr);
  char head[1];
  ASSERT_EQ(VFS::Hfread(head, 1, 1, f), 1u);
  const int before = OpenFileCount();

  for (IoOp failing : {IoOp::kRead, IoOp::kWrite, IoOp::kFlush}) {
    SCOPED_TRACE(static_cast<int>(failing));
    // Every operation of this kind fails until the hook is removed, so a retry inside the copy
    // would fail too.
    vfs_test::TestEnv().SetFaultHook([failing](IoOp op) { return op == failing; });
    EXPECT_EQ(f->GetStdFile(), nullptr);
    vfs_test::TestEnv().SetFaultHook(nullptr);
    // The position is back at 1, although the copy had to move to the start of the data. Unlike a
    // package that simply ends early, an I/O error discards the whole copy.
    EXPECT_EQ(VFS::Hftell(f), 1);
    EXPECT_EQ(OpenFileCount(), before);
  }
  // The file itself was created each time, and only failed creations are logged.
  EXPECT_FALSE(fs::exists("vfs.log"));
  FILE* copy = f->GetStdFile();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(ReadAll(copy), Binary(100));
}

TEST_F(ExtractionTest, CopyLivesUntilItsHandleIsClosedOrDestroyed) {
  PackageBuilder().File("t\\a.dds", "aaaa").File("t\\b.ac3", "bbbb").WriteTo(Resource("a.pak"));
  // Taken before the initialisation, so the last check also requires the package's own stream to
  // be closed. The count with the package open serves the checks on single handles.
  const int baseline = OpenFileCount();
  ASSERT_EQ(VFS::InitVFS(), 1);
  const int withPackage = OpenFileCount();

  VFS::IFile* f = VFS::Hfopen("t\\a.dds", "rb", nullptr);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->GetStdFile(), nullptr);
  EXPECT_EQ(OpenFileCount(), withPackage + 1);
  VFS::Hfclose(f);
  EXPECT_EQ(OpenFileCount(), withPackage);
  EXPECT_EQ(f->GetStdFile(), nullptr);  // closed: no name, no stream

  // An active handle's copy is closed when the shut-down destroys the handle.
  VFS::IFile* g = VFS::Hfopen("t\\b.ac3", "rb", nullptr);
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->GetStdFile(), nullptr);
  VFS::ShutdownVFS();
  EXPECT_EQ(OpenFileCount(), baseline);
}

}  // namespace
}  // namespace vfs_test
