// paktool_test.cc - paktool end to end: a package made, filled, listed, read, extracted, edited
// and checked with the tool alone, and the tool's answers to bad input.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "package/entry_key.h"
#include "package/records.h"
#include "support/package_builder.h"
#include "support/test_env.h"

namespace vfs_test {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

class PaktoolTest : public VfsTest {
 protected:
  // Runs paktool with `args` (already shell-quoted where needed) in the working directory.
  ToolRun Tool(const std::string& args) {
    std::string cmd = std::string(PAKTOOL_PATH) + " " + args + " >out.txt 2>err.txt";
    int rc = std::system(cmd.c_str());
    ToolRun r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadLocalFile("out.txt"),
              ReadLocalFile("err.txt")};
    fs::remove("out.txt");
    fs::remove("err.txt");
    return r;
  }

  // A small asset tree: text, binary, an empty file, nested directories.
  std::map<std::string, std::string> MakeAssets(const std::string& dir) {
    std::mt19937 rng(7);
    std::string binary(70000, '\0');
    for (char& c : binary) c = static_cast<char>(rng());
    std::map<std::string, std::string> files = {
        {"docs/readme.txt", "hello\nworld\n"},
        {"textures/world/rock_0001.dds", binary},
        {"textures/world/rock_0002.dds", binary.substr(0, 5000)},
        {"sounds/empty.wav", ""},
        {"a/b/c/deep.bin", std::string(1500, 'x')},
    };
    for (const auto& [name, data] : files) {
      fs::create_directories(fs::path(dir + "/" + name).parent_path());
      WriteLocalFile(dir + "/" + name, data);
    }
    return files;
  }
};

TEST_F(PaktoolTest, FromNothingToACheckedPackageAndBack) {
  auto files = MakeAssets("assets");
  ToolRun r = Tool("create game.pak");
  ASSERT_EQ(r.status, 0) << r.err;

  r = Tool("add game.pak -r assets");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("added 5 files"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");  // the library's per-file line stays out of the tool's output

  r = Tool("ls game.pak -r");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& entry : files) {
    std::string stored = entry.first;
    std::replace(stored.begin(), stored.end(), '/', '\\');
    EXPECT_NE(r.out.find(stored + "\n"), std::string::npos) << stored << " not in\n" << r.out;
  }

  r = Tool("ls game.pak textures/world -l");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("70000"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("docs\\readme.txt"), std::string::npos) << r.out;

  r = Tool("ls game.pak");  // the root lists its subdirectories
  EXPECT_NE(r.out.find("textures\\\n"), std::string::npos) << r.out;

  r = Tool("cat game.pak DOCS/README.TXT");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "hello\nworld\n");

  r = Tool("extract game.pak -o out");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& [name, data] : files) {
    EXPECT_EQ(ReadLocalFile("out/" + name), data) << name;
  }
  r = Tool("extract game.pak textures -o part");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists("part/textures/world/rock_0002.dds"));
  EXPECT_FALSE(fs::exists("part/docs"));

  r = Tool("rm game.pak textures/world/rock_0001.dds docs/readme.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  r = Tool("cat game.pak docs/readme.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("docs/readme.txt"), std::string::npos) << r.err;

  // The freed slot is reused by the next add of a file that fits.
  r = Tool("add game.pak docs/new.txt assets/docs/readme.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  r = Tool("info game.pak");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("files            4\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("fileCount        4\n"), std::string::npos) << r.out;

  r = Tool("check game.pak");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("ok"), std::string::npos);
}

TEST_F(PaktoolTest, AddUnderAVirtualDirectoryAndARootPrefix) {
  MakeAssets("assets");
  ASSERT_EQ(Tool("create p.pak --prefix Data/").status, 0);
  ToolRun r = Tool("add p.pak -r assets --as base");
  ASSERT_EQ(r.status, 0) << r.err;
  // Stored relative to the prefix; found with or without it.
  EXPECT_EQ(Tool("cat p.pak base/docs/readme.txt").out, "hello\nworld\n");
  EXPECT_EQ(Tool("cat p.pak data/base/docs/readme.txt").out, "hello\nworld\n");
  r = Tool("ls p.pak base/docs -l");
  ASSERT_EQ(r.status, 0) << r.err;
  // The recorded time is the source's, not "-" for a name that is no local file.
  EXPECT_EQ(r.out.find(" -  "), std::string::npos) << r.out;
  EXPECT_EQ(Tool("check p.pak").status, 0);
}

TEST_F(PaktoolTest, CreateRefusesToOverwriteWithoutForce) {
  ASSERT_EQ(Tool("create a.pak").status, 0);
  WriteLocalFile("x", "x");
  ASSERT_EQ(Tool("add a.pak d/x x").status, 0);
  ToolRun r = Tool("create a.pak");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("a.pak"), std::string::npos) << r.err;
  EXPECT_EQ(Tool("cat a.pak d/x").out, "x");  // untouched
  EXPECT_EQ(Tool("create a.pak --force").status, 0);
  EXPECT_EQ(Tool("cat a.pak d/x").status, 1);
}

TEST_F(PaktoolTest, BadInputIsRefusedWithOneLineThatNamesTheFile) {
  WriteLocalFile("text.pak", "this is not a package");
  PackageImage v2 = PackageBuilder().File("a\\b", "b").Build();
  PackageHeader h = v2.header();
  h.version = 2;
  v2.SetHeader(h);
  v2.WriteTo("v2.pak");
  struct Case {
    std::string args;
    int status;
    std::string mention;
  };
  const Case cases[] = {
      {"ls missing.pak", 2, "missing.pak"},
      {"cat missing.pak a/b", 2, "missing.pak"},
      {"info text.pak", 2, "text.pak"},
      {"ls v2.pak", 2, "version 2"},
      {"check missing.pak", 2, "missing.pak"},
      {"frobnicate x", 2, "frobnicate"},
      {"add", 2, "usage"},
      {"extract v2.pak", 2, "usage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ToolRun r = Tool(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.mention), std::string::npos) << r.err;
  }
  for (const char* cmd : {"create", "add", "rm", "ls", "cat", "extract", "info", "check"}) {
    ToolRun r = Tool(std::string(cmd) + " --help");
    EXPECT_EQ(r.status, 0) << cmd;
    EXPECT_NE(r.out.find(std::string("paktool ") + cmd), std::string::npos) << r.out;
  }
  EXPECT_EQ(Tool("--help").status, 0);
}

TEST_F(PaktoolTest, DamagedPackageIsReportedAndReadsFailCleanly) {
  Layout layout;
  PackageImage image = PackageBuilder()
                           .File("a\\one.txt", "one")
                           .File("a\\two.txt", "two")
                           .File("b\\far.txt", "far")
                           .Build(&layout);
  // A file list whose back link is wrong, and an index entry that names a slot past the end.
  FileRecord one = image.Get<FileRecord>(layout.files["a\\one.txt"]);
  one.prevInDir = 0;
  image.PutRecord(layout.files["a\\one.txt"], one);
  const uint32_t farEntry = layout.indexBlock + sizeof(IndexBlock) + 2 * sizeof(IndexEntry);
  IndexEntry far = image.Get<IndexEntry>(farEntry);
  far.recordOffset = 0x7FFF0000;
  image.PutRecord(farEntry, far);
  image.WriteTo("bad.pak");

  ToolRun r = Tool("check bad.pak");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("FileRecord at " + std::to_string(layout.files["a\\one.txt"])),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("IndexEntry at " + std::to_string(farEntry)), std::string::npos) << r.out;

  r = Tool("cat bad.pak b/far.txt");  // its entry points outside the file
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_NE(r.err.find("b/far.txt"), std::string::npos) << r.err;
  r = Tool("ls bad.pak a -l");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("a\\two.txt"), std::string::npos);

  // Cut inside the index: the header is whole, the rest is gone. The tool answers without a crash.
  image.Truncate(300);
  image.WriteTo("cut.pak");
  EXPECT_EQ(Tool("check cut.pak").status, 1);
  for (const char* cmd :
       {"ls cut.pak -r -l", "info cut.pak", "extract cut.pak -o cut", "cat cut.pak a/one.txt"}) {
    SCOPED_TRACE(cmd);
    r = Tool(cmd);
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << " " << r.err;
  }
}

// Index blocks 8 bytes apart, each claiming every place up to the end of the file: info counts
// no more live entries than the file can hold places, which keeps its walk linear in the file.
TEST_F(PaktoolTest, InfoOnOverlappingIndexBlocksCountsNoMorePlacesThanTheFileHolds) {
  PackageImage image = PackageBuilder().File("a\\one.txt", "one").Build();
  const uint32_t start = image.size();
  constexpr uint32_t kBytes = 256 * 1024;
  image.Put(start + kBytes - 1, "", 1);
  for (uint32_t at = start; at + 12 <= start + kBytes; at += 8) {
    const uint32_t next = at + 8, count = 0xFFFFFFF0u;
    image.Put(at + 8, &next, 4);  // also the next block's capacity
    image.Put(at + 4, &count, 4);
  }
  image.Put(start, &start, 4);
  image.LinkIndexBlock(VFS::kIndexStart, start);
  image.WriteTo("overlap.pak");

  ToolRun r = Tool("info overlap.pak");
  ASSERT_EQ(r.status, 0) << r.err;
  const size_t at = r.out.find("\nfiles ");
  ASSERT_NE(at, std::string::npos) << r.out;
  const uint64_t files = std::stoull(r.out.substr(at + 7));
  EXPECT_GE(files, 1u);
  EXPECT_LE(files, image.size() / sizeof(IndexEntry) + 1) << r.out;
}

TEST_F(PaktoolTest, ExtractNeverWritesOutsideTheOutputDirectory) {
  Layout layout;
  PackageImage image = PackageBuilder()
                           .File("ok\\fine.txt", "fine")
                           .File("..\\escape.txt", "up")
                           .File("ok\\inner.txt", "inner")
                           .Build(&layout);
  // Names that only the record and its index entry hold: the tree lists them in an ordinary
  // directory.
  const char* evil = "ok\\..\\..\\..\\etc\\evil";
  const uint32_t innerAt = layout.files["ok\\inner.txt"];
  FileRecord inner = image.Get<FileRecord>(innerAt);
  VFS::SetFieldText(inner.name, evil);
  image.PutRecord(innerAt, inner);
  const IndexBlock block = image.Get<IndexBlock>(layout.indexBlock);
  for (uint32_t i = 0; i < block.count; ++i) {
    const uint32_t placeAt = layout.indexBlock + sizeof(IndexBlock) + i * sizeof(IndexEntry);
    IndexEntry place = image.Get<IndexEntry>(placeAt);
    if (place.recordOffset != innerAt) continue;
    const EntryKey key = VFS::MakeEntryKey(evil);
    std::copy(key.begin(), key.end(), place.key);
    image.PutRecord(placeAt, place);
  }
  image.WriteTo("evil.pak");
  fs::create_directories("target");
  fs::create_symlink(root() + "/work", "target/ok");  // a link planted inside OUTDIR

  ToolRun r = Tool("extract evil.pak -o target");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("ok\\..\\..\\..\\etc\\evil"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("..\\escape.txt"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(root() + "/escape.txt"));
  EXPECT_FALSE(fs::exists(root() + "/work/fine.txt"));  // not through the planted link
  EXPECT_FALSE(fs::exists("escape.txt"));
}

}  // namespace
}  // namespace vfs_test
