// threads_test.cc - what one thread's calls leave for another: each thread lists with a search
// state of its own, and handle calls on a second thread leave the package's shared stream where
// the first thread's handles put it, except for the stream that GetStdFile hands out.
#include <string>
#include <thread>
#include <vector>

#include "support/package_builder.h"
#include "support/test_env.h"
#include "vfs.h"

namespace vfs_test {
namespace {

using VFS::IFile;
using Names = std::vector<std::string>;

class ThreadsTest : public VfsTest {
 protected:
  void SetUp() override {
    VfsTest::SetUp();
    // Registry order a, b. Lists hold their files most recently added first.
    PackageBuilder()
        .File("gfx\\a1.dds", "1")
        .File("gfx\\a2.dds", "2")
        .File("snd\\a.wav", "w")
        .File("text\\lines.txt", "first line\nsecond line\nthird\n")
        .WriteTo("../resources/a.pak");
    PackageBuilder().File("gfx\\b1.dds", "1").File("snd\\b.wav", "w").WriteTo("../resources/b.pak");
    ASSERT_EQ(VFS::InitVFS(), 2);
  }
};

Names Drain(IFile* file) {
  Names names;
  for (; file != nullptr && names.size() < 100; file = VFS::FindNextFileInDir(file, nullptr)) {
    names.push_back(file->GetName());
  }
  return names;
}

TEST_F(ThreadsTest, EachThreadListsWithItsOwnSearch) {
  // A search begun on this thread goes on into later packages with its own directory, whatever
  // another thread searched for meanwhile.
  IFile* first = VFS::FindFileInDir("gfx\\", nullptr, nullptr);
  ASSERT_NE(first, nullptr);
  Names other;
  std::thread([&other] { other = Drain(VFS::FindFileInDir("snd\\", nullptr, nullptr)); }).join();
  EXPECT_EQ(other, (Names{"snd\\a.wav", "snd\\b.wav"}));
  Names names{first->GetName()};
  for (const std::string& name : Drain(VFS::FindNextFileInDir(first, nullptr))) {
    names.push_back(name);
  }
  EXPECT_EQ(names, (Names{"gfx\\a2.dds", "gfx\\a1.dds", "gfx\\b1.dds"}));
}

TEST_F(ThreadsTest, ASecondThreadsHandlesReadAlikeAndLeaveTheStreamAlone) {
  // This thread uses the package's handles first: it keeps the stream's position.
  IFile* mine = VFS::Hfopen("text\\lines.txt", "rb", nullptr);
  ASSERT_NE(mine, nullptr);
  char buffer[64] = {};
  ASSERT_EQ(VFS::Hfread(buffer, 1, 6, mine), 6u);
  ASSERT_EQ(mine->GetStreamOffset(), 6u);

  std::string lines;
  int byte = 0;
  int tell = -1, seek = -1, eofBefore = -1, eofAfter = -1;
  unsigned int tail = 0;
  std::thread([&] {
    IFile* theirs = VFS::Hfopen("text\\lines.txt", "rb", nullptr);
    ASSERT_NE(theirs, nullptr);
    char line[64];
    while (VFS::Hfgets(line, sizeof line, theirs) != nullptr) lines += line;
    eofBefore = VFS::Hfeof(theirs);
    seek = VFS::Hfseek(theirs, 6, SEEK_SET);
    byte = VFS::Hfgetc(theirs);
    tell = VFS::Hftell(theirs);
    char rest[64];
    tail = VFS::Hfread(rest, 1, sizeof rest, theirs);
    eofAfter = VFS::Hfeof(theirs);
    VFS::Hfclose(theirs);
  }).join();
  EXPECT_EQ(lines, "first line\nsecond line\nthird\n");
  EXPECT_EQ(eofBefore, 1);
  EXPECT_EQ(seek, 0);
  EXPECT_EQ(byte, 'l');
  EXPECT_EQ(tell, 7);
  EXPECT_EQ(tail, 29u - 7u);
  EXPECT_EQ(eofAfter, 1);
  EXPECT_EQ(mine->GetStreamOffset(), 6u);
  ASSERT_EQ(VFS::Hfread(buffer, 1, 4, mine), 4u);
  EXPECT_EQ(std::string(buffer, 4), "line");
  EXPECT_EQ(mine->GetStreamOffset(), 10u);
  VFS::Hfclose(mine);
}

TEST_F(ThreadsTest, GetStdFileOnASecondThreadStandsWhereItsHandleStands) {
  // This thread keeps the stream's position, and leaves the stream inside another file.
  IFile* mine = VFS::Hfopen("snd\\a.wav", "rb", nullptr);
  ASSERT_NE(mine, nullptr);
  ASSERT_EQ(VFS::Hfgetc(mine), 'w');
  for (const int before : {0, 6}) {
    SCOPED_TRACE("bytes read through the handle first: " + std::to_string(before));
    std::string got;
    std::thread([&got, before] {
      IFile* theirs = VFS::Hfopen("text\\lines.txt", "rb", nullptr);
      ASSERT_NE(theirs, nullptr);
      char skipped[8];
      ASSERT_EQ(VFS::Hfread(skipped, 1, before, theirs), static_cast<unsigned>(before));
      FILE* stream = theirs->GetStdFile();
      ASSERT_NE(stream, nullptr);
      char line[64] = {};
      if (std::fgets(line, sizeof line, stream) != nullptr) got = line;
      VFS::Hfclose(theirs);
    }).join();
    EXPECT_EQ(got, std::string("first line\n").substr(before));
  }
  VFS::Hfclose(mine);
}

}  // namespace
}  // namespace vfs_test
