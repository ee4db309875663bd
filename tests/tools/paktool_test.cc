// paktool_test.cc - paktool end to end: a package made, filled, listed, read, extracted, edited
// and checked with the tool alone, and the tool's answers to bad input.
#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "format/entry_key.h"
#include "format/records.h"
#include "support/local_os.h"
#include "support/package_builder.h"
#include "support/test_env.h"
#include "vfs.h"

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
  // Runs paktool with `args` (already shell-quoted where needed) in the working directory; runs
  // at the same time need `tag`s of their own.
  ToolRun Tool(const std::string& args, const std::string& tag = "") {
    const std::string out = "out" + tag + ".txt", err = "err" + tag + ".txt";
    const int status = RunProgram(PAKTOOL_PATH, args, out, err);
    ToolRun r{status, ReadLocalFile(out), ReadLocalFile(err)};
    // On Windows a run started at the same time may still hold these files (every child inherits
    // the inheritable handles of its moment): they are then left behind.
    std::error_code ec;
    fs::remove(out, ec);
    fs::remove(err, ec);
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

  // The count `paktool info PAK` prints on its line "NAME COUNT"; 0 (with a failure) when the run
  // fails or prints no such line.
  uint64_t InfoCount(const std::string& pak, const std::string& name) {
    ToolRun r = Tool("info " + pak);
    EXPECT_EQ(r.status, 0) << r.err;
    const size_t at = r.out.find("\n" + name + " ");
    EXPECT_NE(at, std::string::npos) << r.out;
    return at == std::string::npos ? 0 : std::stoull(r.out.substr(at + name.size() + 2));
  }
};

TEST_F(PaktoolTest, FromNothingToACheckedPackageAndBack) {
  auto files = MakeAssets("assets");
  ToolRun r = Tool("create game.pak");
  ASSERT_EQ(r.status, 0) << r.err;

  r = Tool("add game.pak -r assets");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("stored 5 files"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");  // the library's per-file line stays out of the tool's output

  r = Tool("ls game.pak -r");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& entry : files) {
    EXPECT_NE(r.out.find(entry.first + "\n"), std::string::npos) << entry.first << " not in\n"
                                                                 << r.out;
  }

  r = Tool("ls game.pak textures/world -l");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("70000"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("docs/readme.txt"), std::string::npos) << r.out;

  r = Tool("ls game.pak");  // the root lists its subdirectories
  EXPECT_NE(r.out.find("textures/\n"), std::string::npos) << r.out;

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
  r = Tool("add game.pak assets/docs/readme.txt --name docs/new.txt");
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
  ASSERT_EQ(Tool("add a.pak x --as d").status, 0);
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
      {"extract v2.pak", 2, "version 2"},
      {"ls v2.pak -x", 2, "-x: unknown option"},
      {"add v2.pak", 2, "usage"},
      {"ls v2.pak a b", 2, "usage"},
      {"add v2.pak -", 2, "--name"},
      {"extract v2.pak --keep --overwrite", 2, "usage"},
      {"ls v2.pak --wait soon", 2, "--wait"},
      {"--wait -1 ls v2.pak", 2, "--wait"},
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
  ToolRun version = Tool("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("paktool ", 0), 0u) << version.out;
  EXPECT_EQ(version.out.find('\n'), version.out.size() - 1) << version.out;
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
  EXPECT_NE(r.out.find("a/two.txt"), std::string::npos);

  // Cut inside the index: the header is whole, the rest is gone. The tool answers without a crash.
  image.Truncate(300);
  image.WriteTo("cut.pak");
  EXPECT_EQ(Tool("check cut.pak").status, 1);
  for (const char* cmd : {"ls cut.pak -r -l", "info cut.pak", "info cut.pak --map cut.svg",
                          "extract cut.pak -o cut", "cat cut.pak a/one.txt"}) {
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

  const uint64_t files = InfoCount("overlap.pak", "files");
  EXPECT_GE(files, 1u);
  EXPECT_LE(files, image.size() / sizeof(IndexEntry) + 1);
  // The picture follows the same bounded walk: it ends, and the picture is whole.
  ToolRun r = Tool("info overlap.pak --map overlap.svg");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string svg = ReadLocalFile("overlap.svg");
  EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
}

// Free nodes 4 bytes apart, each linking to the next: info counts no more free slots than the file
// can hold nodes, as the library's own walks along the list do.
TEST_F(PaktoolTest, InfoOnOverlappingFreeNodesCountsNoMoreThanTheFileHolds) {
  PackageImage image = PackageBuilder().File("a\\one.txt", "one").Build();
  const uint32_t start = image.size();
  constexpr uint32_t kBytes = 64 * 1024;
  image.Put(start + kBytes - 1, "", 1);
  for (uint32_t at = start; at + 12 <= start + kBytes; at += 4) {
    const uint32_t next = at + 4;
    image.Put(at + 8, &next, 4);  // nextFree; also the capacity of the node 4 bytes on
  }
  PackageHeader h = image.header();
  h.freeSpaceHead = start;
  image.SetHeader(h);
  image.WriteTo("free.pak");

  const uint64_t slots = InfoCount("free.pak", "free slots");
  EXPECT_GE(slots, 1u);
  EXPECT_LE(slots, image.size() / sizeof(SpaceBlock) + 1);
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
#if !defined(_WIN32)                                  // symbolic links need a privilege on Windows
  fs::create_symlink(root() + "/work", "target/ok");  // a link planted inside OUTDIR
#endif

  ToolRun r = Tool("extract evil.pak -o target");
  EXPECT_NE(r.status, 0);
  // Named with '/', as every message names stored files.
  EXPECT_NE(r.err.find("ok/../../../etc/evil: refused"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("../escape.txt: refused"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\\'), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(root() + "/escape.txt"));
  EXPECT_FALSE(fs::exists(root() + "/work/fine.txt"));  // not through the planted link
  EXPECT_FALSE(fs::exists("escape.txt"));

  // check names what extract refuses, even where every link rule holds.
  PackageBuilder().File("ok\\fine.txt", "fine").File("..\\up.txt", "up").Build().WriteTo("up.pak");
  r = Tool("check up.pak");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("../up.txt: extract refuses it: the name has a '..' part"),
            std::string::npos)
      << r.out;
}

// The stored names that `ls -r` prints, sorted.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  std::sort(lines.begin(), lines.end());
  return lines;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

#if !defined(_WIN32)  // names that differ only in case, and symbolic links: POSIX file systems
// A tree that holds what real trees hold: a link to a file inside it and one to a file outside,
// two names that differ only in letter case, a top-level file, spaces and non-ASCII names.
void MakeAwkwardTree(const std::string& outside) {
  fs::create_directories("tree/d");
  fs::create_directories("tree/sp ace");
  fs::create_directories("tree/\xc3\xbc");
  fs::create_directories("pre/olddata/maps");
  fs::create_directories("pre/maps");
  fs::create_directories("pre/data/maps");
  WriteLocalFile("tree/d/Index.html", "upper");
  WriteLocalFile("tree/d/index.html", "lower");
  WriteLocalFile("tree/sp ace/f 1.txt", "space");
  WriteLocalFile("tree/\xc3\xbc/\xc3\xb1.txt", "utf8");
  WriteLocalFile("tree/top.txt", "top");
  WriteLocalFile(outside, "outside");
  fs::create_symlink("Index.html", "tree/d/inner");
  fs::create_symlink(outside, "tree/d/outer");
  // Names that hold the root prefix's text must still get the prefix in front.
  WriteLocalFile("pre/olddata/maps/a.bin", "old");
  WriteLocalFile("pre/maps/a.bin", "new");
  WriteLocalFile("pre/data/maps/a.bin", "prefixed");  // the same stored name as maps/a.bin
}

TEST_F(PaktoolTest, AddStoresWhatItReportsAndRefusesTheRestByRule) {
  MakeAwkwardTree(root() + "/outside.txt");
  struct Case {
    std::string args;
    std::vector<std::string> stored;  // ls -r, sorted
    std::string counts;               // part of the summary line
    int status;
    std::vector<std::string> mentions;  // on standard error
  };
  const Case cases[] = {
      {"-r tree",
       {"d/index.html", "sp ace/f 1.txt", "\xc3\xbc/\xc3\xb1.txt"},
       "stored 3 files (3 new, 0 replaced; 14 B)",
       1,
       {"d/index.html: refused: its name is the same as d/Index.html's",
        "tree/d/inner: skipped: a symbolic link", "tree/d/outer: skipped: a symbolic link",
        "top.txt: refused: the name has no directory", "skipped 2, refused 2"}},
      {"--dereference -r tree",
       {"d/index.html", "d/inner", "d/outer", "sp ace/f 1.txt", "\xc3\xbc/\xc3\xb1.txt"},
       "stored 5 files (5 new",
       1,
       {"skipped 0, refused 2"}},
      {"-r tree --as base --exclude d",
       {"base/sp ace/f 1.txt", "base/top.txt", "base/\xc3\xbc/\xc3\xb1.txt"},
       "stored 3 files",
       0,
       {"skipped 0, refused 0"}},
      {"tree/top.txt --name x/",
       {},
       "stored 0 files",
       1,
       {"refused: the name ends in a separator"}},
      {"tree/top.txt --name a/../b",
       {},
       "stored 0 files",
       1,
       {"refused: the name has a '..' part"}},
      {"tree/top.txt 'tree/sp ace/f 1.txt' tree/d",
       {"tree/sp ace/f 1.txt", "tree/top.txt"},
       "stored 2 files",
       0,
       {"tree/d: skipped: a directory (add -r"}},
      {"-r missing", {}, "stored 0 files", 2, {"missing: No such file"}},
      {"--prefix data/ -r pre",
       {"maps/a.bin", "olddata/maps/a.bin"},
       "stored 2 files",
       1,
       {"maps/a.bin: refused: its name is the same as data/maps/a.bin's"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    fs::remove("t.pak");
    ToolRun r = Tool("create t.pak " + c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.counts), std::string::npos) << r.err;
    for (const std::string& m : c.mentions) EXPECT_NE(r.err.find(m), std::string::npos) << r.err;
    ToolRun ls = Tool("ls t.pak -r");
    EXPECT_EQ(Lines(ls.out), c.stored);
    EXPECT_EQ(Tool("check t.pak").status, 0);
  }
  // The prefix went in front: the two a.bin are apart, and each holds its own bytes.
  EXPECT_EQ(Tool("cat t.pak data/olddata/maps/a.bin").out, "old");
  EXPECT_EQ(Tool("cat t.pak data/maps/a.bin").out, "prefixed");

  // A second add of the same tree replaces what is stored, and says so.
  ASSERT_EQ(Tool("create t.pak --force --as base -r tree").status, 1);
  WriteLocalFile("tree/top.txt", "top again");
  ToolRun again = Tool("add t.pak --as base -r tree");
  EXPECT_NE(again.err.find("stored 4 files (0 new, 4 replaced"), std::string::npos) << again.err;
  EXPECT_EQ(Tool("cat t.pak base/top.txt").out, "top again");

  // A walk that meets the package does not store it into itself.
  ToolRun self = Tool("create tree/self.pak -r tree --as base --exclude d");
  EXPECT_EQ(self.status, 0) << self.err;
  EXPECT_NE(self.err.find("tree/self.pak: skipped: the package itself"), std::string::npos)
      << self.err;
}
#endif

// A tree with files at its top and names past 127 characters: each refusal says the rule and
// what to do in one line, and the summary counts the refusals by rule; --as DIR takes the files
// at the top.
TEST_F(PaktoolTest, CreateOfATreeExplainsEachRefusalAndCountsThemByRule) {
  const std::string longName = "d/" + std::string(130, 'n') + ".py";
  fs::create_directories("tree/d");
  for (const char* top : {"tree/a.py", "tree/b.py", "tree/c.pth"}) WriteLocalFile(top, top);
  WriteLocalFile("tree/" + longName, "long");
  WriteLocalFile("tree/d/ok.py", "ok");

  ToolRun r = Tool("create t.pak -r tree");
  EXPECT_EQ(r.status, 1);
  // Lines end in "\r\n" on Windows.
  r.err.erase(std::remove(r.err.begin(), r.err.end(), '\r'), r.err.end());
  for (const char* top : {"a.py", "b.py", "c.pth"}) {
    EXPECT_NE(r.err.find(std::string("paktool: tree/") + top + " as " + top +
                         ": refused: the name has no directory (a package keeps every file in a "
                         "directory: --as DIR stores them under DIR)\n"),
              std::string::npos)
        << r.err;
  }
  EXPECT_NE(r.err.find(": refused: the name is longer than 127 characters (135 with its "
                       "directories: shorten it, or leave it out with --exclude)\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("stored 1 file (1 new, 0 replaced; 2 B)"), std::string::npos) << r.err;
  EXPECT_NE(
      r.err.find("\nrefused 3: the name has no directory (--as DIR)\n"
                 "refused 1: the name is longer than 127 characters (shorten, or --exclude)\n"),
      std::string::npos)
      << r.err;

  r = Tool("create t.pak --force -r tree --as lib --exclude '*nnnn*'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(Tool("ls t.pak -r").out),
            (std::vector<std::string>{"lib/a.py", "lib/b.py", "lib/c.pth", "lib/d/ok.py"}));
  EXPECT_EQ(r.err.find("\nrefused "), std::string::npos) << r.err;
}

TEST_F(PaktoolTest, ExtractRestoresTimesAndLeavesExistingFilesUnlessTold) {
  MakeAssets("assets");
  // 2001-02-03 04:04:05 UTC
  ASSERT_TRUE(SetModificationTime("assets/docs/readme.txt", 981173045, 123456700));
  ASSERT_EQ(Tool("create p.pak -r assets").status, 0);

  ASSERT_EQ(Tool("extract p.pak -o out").status, 0);
  int64_t seconds = 0;
  int32_t nanoseconds = 0;
  ASSERT_TRUE(GetModificationTime("out/docs/readme.txt", &seconds, &nanoseconds));
  EXPECT_EQ(seconds, 981173045);
  EXPECT_EQ(nanoseconds, 123456700);

  // One file, a glob and a directory; nothing else.
  ToolRun r = Tool("extract p.pak docs/readme.txt 'textures/*0002.dds' a -o some");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists("some/docs/readme.txt"));
  EXPECT_TRUE(fs::exists("some/textures/world/rock_0002.dds"));
  EXPECT_TRUE(fs::exists("some/a/b/c/deep.bin"));
  EXPECT_FALSE(fs::exists("some/textures/world/rock_0001.dds"));
  EXPECT_EQ(Tool("extract p.pak nothing/here -o some").status, 1);

  WriteLocalFile("out/docs/readme.txt", "mine");
  struct Case {
    std::string option;
    int status;
    std::string content;
  };
  for (const Case& c :
       {Case{"", 1, "mine"}, Case{"--keep", 0, "mine"}, Case{"--overwrite", 0, "hello\nworld\n"}}) {
    SCOPED_TRACE(c.option);
    r = Tool("extract p.pak docs -o out " + c.option);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(ReadLocalFile("out/docs/readme.txt"), c.content);
  }
}

// Globs with POSIX classes pick the same names on every platform.
TEST_F(PaktoolTest, GlobsWithCharacterClassesPickTheSameNamesEverywhere) {
  PackageBuilder()
      .File("d\\a1.txt", "1")
      .File("d\\b22.txt", "2")
      .File("d\\c.txt", "3")
      .File("d\\E3.TXT", "4")
      .File("e\\x9.bin", "5")
      .Build()
      .WriteTo("p.pak");
  ToolRun r = Tool("ls p.pak -r --include '*[[:digit:]].txt'");
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"d/E3.TXT", "d/a1.txt", "d/b22.txt"}))
      << r.out << r.err;
  r = Tool("extract p.pak 'd/[[:alpha:]][[:digit:]]*' -o out");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists("out/d/a1.txt") && fs::exists("out/d/b22.txt") &&
              fs::exists("out/d/E3.TXT"));
  EXPECT_FALSE(fs::exists("out/d/c.txt"));
}

// info --map draws each extent of the package where the layout put it: the spans of the picture,
// in file order, are exactly the header, the index block, the directory nodes (spare ones too),
// the slots of the stored files, the free slots and the dead bytes past them, with no gap, and
// every span is drawn at one scale.
TEST_F(PaktoolTest, InfoMapDrawsThePackageLayout) {
  Layout layout;
  PackageImage image = PackageBuilder()
                           .File("a\\one.txt", "one", 0, 700)
                           .File("a\\b\\two.bin", std::string(5000, 'x'))
                           .Dir("empty")
                           .FreeSlot(2000)
                           .FreeDirNode()
                           .File("c\\three.txt", "three")
                           .Build(&layout);
  const uint32_t deadFrom = image.size();
  image.Put(deadFrom + 3000 - 1, "", 1);  // 3000 bytes that nothing uses
  image.WriteTo("p.pak");

  struct Span {
    std::string kind;
    uint64_t begin, end;
    bool operator<(const Span& o) const { return begin < o.begin; }
    bool operator==(const Span& o) const {
      return kind == o.kind && begin == o.begin && end == o.end;
    }
  };
  std::vector<Span> want = {{"header", 0, 240},
                            {"index", layout.indexBlock, layout.indexBlock + 76 + 64 * 24},
                            {"dead", deadFrom, deadFrom + 3000}};
  for (const auto& [name, at] : layout.dirs) want.push_back({"directory", at, at + 236u});
  for (uint32_t at : layout.freeDirs) want.push_back({"spare-directory", at, at + 236u});
  for (const auto& [name, at] : layout.files)
    want.push_back({"file", at, at + 308u + image.Get<SpaceBlock>(at + 228).capacity});
  for (uint32_t at : layout.freeSlots)
    want.push_back({"free", at, at + 308u + image.Get<SpaceBlock>(at).capacity});
  std::sort(want.begin(), want.end());

  ToolRun r = Tool("info p.pak --map map.svg");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = ReadLocalFile("map.svg");
  EXPECT_EQ(
      svg.rfind(
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"",
          0),
      0u);
  EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
  EXPECT_EQ(Count(svg, "<g"), Count(svg, "</g>"));
  for (const char* legend :
       {"stored files", "free slots", "dead space", "index blocks", "directory nodes"}) {
    EXPECT_NE(svg.find(std::string(">") + legend + " "), std::string::npos) << legend;
  }
  std::vector<Span> got;
  std::vector<double> scales;  // pixels per byte of each span
  const std::regex group(
      "<g data-kind=\"([a-z-]+)\" data-begin=\"([0-9]+)\" data-end=\"([0-9]+)\"[^>]*>(.*?)</g>");
  const std::regex width(" width=\"([0-9.]+)\"");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), group); it != std::sregex_iterator();
       ++it) {
    const Span span{(*it)[1], std::stoull((*it)[2]), std::stoull((*it)[3])};
    got.push_back(span);
    const std::string body = (*it)[4];
    double pixels = 0;
    for (auto w = std::sregex_iterator(body.begin(), body.end(), width);
         w != std::sregex_iterator(); ++w)
      pixels += std::stod((*w)[1]);
    scales.push_back(pixels / static_cast<double>(span.end - span.begin));
  }
  EXPECT_TRUE(got == want) << svg;
  for (size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i].begin, got[i - 1].end) << i;
  ASSERT_FALSE(scales.empty());
  for (double scale : scales) EXPECT_NEAR(scale / scales[0], 1.0, 0.01);
  EXPECT_NE(svg.find("a/b/two.bin: stored files"), std::string::npos);
}

TEST_F(PaktoolTest, CompactGivesDeadSpaceBackAndKeepsEveryFile) {
  auto files = MakeAssets("assets");
  ASSERT_EQ(Tool("create p.pak -r assets").status, 0);
  ASSERT_EQ(Tool("rm p.pak 'textures/*0001.dds' sounds").status, 0);
  // Everything but the record offsets stays.
  auto listing = [this] {
    return std::regex_replace(Tool("ls p.pak -r --json").out, std::regex(",\"record\":[0-9]+"), "");
  };
  const std::string before = listing();
  ToolRun info = Tool("info p.pak --json");
  ASSERT_EQ(info.status, 0);
  auto field = [](const std::string& json, const std::string& name) {
    size_t at = json.find("\"" + name + "\":");
    return at == std::string::npos ? -1 : std::stoll(json.substr(at + name.size() + 3));
  };
  const long long size = field(info.out, "file_size"), saves = field(info.out, "compact_saves");
  EXPECT_GT(saves, 70000) << info.out;

  ToolRun r = Tool("compact p.pak");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(static_cast<long long>(fs::file_size("p.pak")), size - saves);
  EXPECT_EQ(Tool("check p.pak").status, 0);
  EXPECT_EQ(listing(), before);
  EXPECT_EQ(Tool("cat p.pak textures/world/rock_0002.dds").out,
            files["textures/world/rock_0002.dds"]);
  EXPECT_EQ(field(Tool("info p.pak --json").out, "compact_saves"), 0);
  // The empty directory is kept.
  EXPECT_NE(Tool("ls p.pak").out.find("sounds/"), std::string::npos);

  // A damaged package is not rewritten.
  PackageImage image = PackageBuilder().File("a\\one.txt", "one").Build();
  PackageHeader h = image.header();
  h.fileCount = 7;
  image.SetHeader(h);
  image.WriteTo("bad.pak");
  const std::string bytes = ReadLocalFile("bad.pak");
  r = Tool("compact bad.pak");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not compacted"), std::string::npos) << r.err;
  EXPECT_EQ(ReadLocalFile("bad.pak"), bytes);
  for (const auto& entry : fs::directory_iterator(".")) {
    EXPECT_EQ(entry.path().filename().string().find(".compact-"), std::string::npos)
        << "left behind: " << entry.path();
  }
}

// An add stopped after linking its record, before its index entry: a/two.txt is listed but not
// stored, and fileCount is one over.
TEST_F(PaktoolTest, LeftoversOfAnInterruptedWriteAreNoProblemAndRepairClearsThem) {
  Layout layout;
  PackageImage image =
      PackageBuilder().File("a\\one.txt", "one").File("a\\two.txt", "two").Build(&layout);
  IndexBlock head = image.Get<IndexBlock>(layout.indexBlock);
  head.count = 1;
  image.PutRecord(layout.indexBlock, head);
  image.PutRecord(layout.indexBlock + sizeof(IndexBlock) + sizeof(IndexEntry), IndexEntry{});
  for (const char* pak : {"left.pak", "compacted.pak"}) image.WriteTo(pak);

  ToolRun r = Tool("check left.pak");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("FileRecord at " + std::to_string(layout.files["a\\two.txt"]) +
                       ": the record is in a file list but has no live index entry (left by an "
                       "interrupted write)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("left.pak: ok, with 2 leftovers of an interrupted write"), std::string::npos)
      << r.out;
  r = Tool("check --json left.pak");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("{\"package\":\"left.pak\",\"ok\":true,\"problems\":[],\"leftovers\":[{"),
            1u)
      << r.out;

  r = Tool("compact compacted.pak");
  EXPECT_EQ(r.status, 0) << r.err;
  r = Tool("check --repair left.pak");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("left.pak: repaired (2 leftovers of an interrupted write cleared)\n"),
            std::string::npos)
      << r.out;
  for (const char* pak : {"left.pak", "compacted.pak"}) {
    SCOPED_TRACE(pak);
    EXPECT_EQ(Tool(std::string("check ") + pak).out, std::string(pak) + ": ok\n");
    EXPECT_EQ(Tool(std::string("ls ") + pak + " -r").out, "a/one.txt\n");
    EXPECT_EQ(Tool(std::string("cat ") + pak + " a/one.txt").out, "one");
  }
  EXPECT_EQ(Tool("check --repair left.pak").out, "left.pak: ok\nleft.pak: nothing to repair\n");

  // Damage is reported as before, and --repair writes nothing into it: a back link that skips a
  // stored file.
  image = PackageBuilder().File("a\\one.txt", "one").File("a\\two.txt", "two").Build(&layout);
  FileRecord one = image.Get<FileRecord>(layout.files["a\\one.txt"]);
  one.prevInDir = 0;
  image.PutRecord(layout.files["a\\one.txt"], one);
  image.WriteTo("bad.pak");
  r = Tool("check --repair bad.pak");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("bad.pak: 1 problem\nbad.pak: not repaired"), std::string::npos) << r.out;
  EXPECT_TRUE(ReadLocalFile("bad.pak") == std::string(image.bytes().begin(), image.bytes().end()));
  EXPECT_EQ(Tool("compact bad.pak").status, 1);
}

// A compact that was killed leaves its copy and its spool beside the package under hidden names;
// the next compact or check of that package, holding its lock, removes them and nothing else.
TEST_F(PaktoolTest, CompactAndCheckRemoveTheLeftoversOfAKilledCompact) {
  MakeAssets("assets");
  for (const char* cmd : {"check", "compact"}) {
    SCOPED_TRACE(cmd);
    fs::remove_all("d");
    fs::create_directories("d");
    ASSERT_EQ(Tool("create d/p.pak -r assets").status, 0);
    const std::vector<std::string> leftovers = {
        ".p.pak.compact-a1B2c3", ".p.pak.compact-data-Zz9x0Q", ".p.pak.data.compact-k3j4h5"};
    const std::vector<std::string> others = {".p.pak.compact-toolong", ".q.pak.compact-a1B2c3",
                                             "p.pak.compact-a1B2c3", ".p.pak.extra"};
    for (const std::string& n : leftovers) WriteLocalFile("d/" + n, "half");
    for (const std::string& n : others) WriteLocalFile("d/" + n, "mine");
    ToolRun r = Tool(std::string(cmd) + " d/p.pak");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const std::string& n : leftovers) {
      EXPECT_FALSE(fs::exists("d/" + n)) << n;
      EXPECT_NE(r.err.find(n), std::string::npos) << r.err;
    }
    for (const std::string& n : others) EXPECT_EQ(ReadLocalFile("d/" + n), "mine") << n;
  }
  // The spool of an older run is only taken for this package's when no package "p.pak.data"
  // lies beside it, whose own copies it could be.
  WriteLocalFile("d/.p.pak.data.compact-k3j4h5", "half");
  ASSERT_EQ(Tool("create d/p.pak.data").status, 0);
  EXPECT_EQ(Tool("check d/p.pak").status, 0);
  EXPECT_TRUE(fs::exists("d/.p.pak.data.compact-k3j4h5"));
}

TEST_F(PaktoolTest, JsonStdinAndOnePackagePathRule) {
  MakeAssets("assets");
  ASSERT_EQ(Tool("create p.pak -r assets").status, 0);
  ToolRun r = Tool("ls p.pak docs --json");
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\"name\":\"docs/readme.txt\",\"size\":12"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"total_files\":1"), std::string::npos) << r.out;
  EXPECT_EQ(Tool("ls p.pak -r --include '*.bin' --include docs --exclude '*/c'").out,
            "docs/readme.txt\n");
  r = Tool("check --json p.pak");
  EXPECT_EQ(r.out, "[{\"package\":\"p.pak\",\"ok\":true,\"problems\":[],\"unsafe_names\":[]}]\n");

  // Standard input goes through a spool file that does not outlive the run.
  fs::create_directories("tmp");
  SetEnvironment("TMPDIR", "tmp");
  SetEnvironment("TMP", "tmp");  // where Windows looks
  r = Tool("add p.pak - --name in/again.txt <assets/docs/readme.txt");
  SetEnvironment("TMPDIR", nullptr);
  SetEnvironment("TMP", nullptr);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Tool("cat p.pak in/again.txt").out, "hello\nworld\n");
  EXPECT_TRUE(fs::is_empty("tmp"));

  // A package path with '\' names one file for every command.
  fs::create_directories("x");
  ASSERT_EQ(Tool("create 'x\\y.pak'").status, 0);
  EXPECT_TRUE(fs::exists("x/y.pak"));
  EXPECT_EQ(Tool("add 'x\\y.pak' assets/docs/readme.txt").status, 0);
  EXPECT_EQ(Tool("check 'x\\y.pak'").status, 0);
  EXPECT_EQ(Tool("cat x/y.pak assets/docs/readme.txt").out, "hello\nworld\n");

  // Not a package: one line, not a list of violations.
  WriteLocalFile("passwd", "root:x:0:0:root:/root:/bin/bash\n" + std::string(400, 'x'));
  r = Tool("check passwd");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("passwd: not a package (version ", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
}

// Whether `text` is well-formed UTF-8 (no stray, cut or overlong sequences, no surrogates).
bool IsUtf8(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    const size_t n = c < 0x80                 ? 1
                     : c >= 0xC2 && c <= 0xDF ? 2
                     : c >= 0xE0 && c <= 0xEF ? 3
                     : c >= 0xF0 && c <= 0xF4 ? 4
                                              : 0;
    if (n == 0 || at + n > text.size()) return false;
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) {
      const unsigned char k = static_cast<unsigned char>(text[at + i]);
      if ((k & 0xC0) != 0x80) return false;
      cp = cp << 6 | (k & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    at += n;
  }
  return true;
}

// Stored names that hold a newline, a control character and bytes that are no UTF-8 (a stray
// byte, a cut sequence, an encoded surrogate): every listing stays one name a line, and every
// JSON document valid UTF-8 with the bytes escaped.
TEST_F(PaktoolTest, NamesWithControlCharactersAndBadBytesPrintSafely) {
  const std::string names[] = {"d\\new\nline.txt", "d\\bell\a\x7f.txt",      "d\\bad\xff.txt",
                               "d\\cut\xc3",       "d\\sur\xed\xa0\x80.txt", "d\\ok \xc3\xbc.txt"};
  PackageBuilder builder;
  for (const std::string& n : names) builder.File(n, "x");
  builder.Build().WriteTo("p.pak");

  ToolRun r = Tool("ls p.pak -r");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                              "d/bad\\377.txt", "d/bell\\a\\177.txt", "d/cut\\303",
                              "d/new\\nline.txt", "d/ok \xc3\xbc.txt", "d/sur\\355\\240\\200.txt"}))
      << r.out;
  r = Tool("ls p.pak d -l");
  EXPECT_EQ(Count(r.out, "\n"), 8u) << r.out;  // header, six files, totals
  EXPECT_TRUE(IsUtf8(r.out));

  for (const char* cmd : {"ls p.pak -r --json", "ls p.pak d --json", "check p.pak --json"}) {
    SCOPED_TRACE(cmd);
    r = Tool(cmd);
    EXPECT_TRUE(IsUtf8(r.out)) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
  }
  r = Tool("ls p.pak -r --json");
  EXPECT_NE(r.out.find("\"d/bad\\udcff.txt\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"d/sur\\udced\\udca0\\udc80.txt\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"d/new\\nline.txt\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"d/ok \xc3\xbc.txt\""), std::string::npos) << r.out;

#if !defined(_WIN32)  // a package file whose own name is no UTF-8
  fs::copy_file("p.pak", "p\xff.pak");
  for (const char* cmd :
       {"info 'p\xff.pak' --json", "check 'p\xff.pak' --json", "ls 'p\xff.pak' --json"}) {
    SCOPED_TRACE(cmd);
    r = Tool(cmd);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(IsUtf8(r.out)) << r.out;
    EXPECT_NE(r.out.find("\"package\":\"p\\udcff.pak\""), std::string::npos) << r.out;
  }
#endif
}

// A host that has a package open and rereads one stored file: on POSIX a forked child, which
// rereads it until it is told to stop; on Windows this process itself.
class Host {
 public:
  Host(const std::string& pak, const std::string& name, const std::string& data) {
#if defined(_WIN32)
    (void)name;
    (void)data;
    ready_ = VFS::MountPackage(pak.c_str(), 0) == VFS::kOk;
#else
    int up[2], stop[2];
    // Close-on-exec: a paktool started meanwhile must not keep `stop` open.
    if (pipe2(up, O_CLOEXEC) != 0 || pipe2(stop, O_CLOEXEC) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      close(up[0]);
      close(stop[1]);
      const char mounted = VFS::MountPackage(pak.c_str(), 0) == VFS::kOk ? 'y' : 'n';
      bool same = write(up[1], &mounted, 1) == 1 && mounted == 'y';
      // Until the parent closes its end of `stop` (or 20 s, should it never).
      for (int round = 0; same && round < 2000; ++round) {
        pollfd told{stop[0], POLLIN, 0};
        if (poll(&told, 1, 10) != 0) break;
        VFS::IFile* f = VFS::Hfopen(name.c_str(), "rb", nullptr);
        std::string got(data.size() + 1, '\0');
        same = f != nullptr &&
               VFS::Hfread(&got[0], 1, static_cast<unsigned>(got.size()), f) == data.size();
        same = same && got.compare(0, data.size(), data) == 0;
        VFS::Hfclose(f);
      }
      VFS::ShutdownVFS();
      _exit(same ? 0 : 1);
    }
    close(up[1]);
    close(stop[0]);
    stop_ = stop[1];
    char mounted = 'n';
    ready_ = child_ > 0 && read(up[0], &mounted, 1) == 1 && mounted == 'y';
    close(up[0]);
#endif
  }
  ~Host() { Close(); }

  bool ready() const { return ready_; }
  // Closes the package; true when every reread read the stored bytes.
  bool Close() {
#if defined(_WIN32)
    VFS::ShutdownVFS();
    return ready_;
#else
    if (child_ <= 0) return false;
    close(stop_);
    int status = 0;
    const bool exited = waitpid(child_, &status, 0) == child_;
    child_ = -1;
    return exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
  }

 private:
  bool ready_ = false;
#if !defined(_WIN32)
  pid_t child_ = -1;
  int stop_ = -1;
#endif
};

TEST_F(PaktoolTest, TwoAddsAtOnceBothStoreEveryFile) {
  std::map<std::string, std::string> files;
  for (const char* tree : {"one", "two"}) {
    for (int i = 0; i < 150; ++i) {
      const std::string name =
          std::string(tree) + "/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt";
      files[name] =
          std::string(static_cast<size_t>(i * 37 % 900), static_cast<char>('a' + i % 26)) + name;
      fs::create_directories(fs::path("src/" + name).parent_path());
      WriteLocalFile("src/" + name, files[name]);
    }
  }
  ASSERT_EQ(Tool("create p.pak").status, 0);
  ToolRun runs[2];
  std::thread first([&] { runs[0] = Tool("add p.pak -r src/one --as one", "1"); });
  std::thread second([&] { runs[1] = Tool("add p.pak -r src/two --as two", "2"); });
  first.join();
  second.join();
  for (const ToolRun& r : runs) EXPECT_EQ(r.status, 0) << r.err;
  ToolRun r = Tool("check p.pak");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(Tool("extract p.pak -o out").status, 0);
  for (const auto& [name, data] : files) EXPECT_EQ(ReadLocalFile("out/" + name), data) << name;
}

TEST_F(PaktoolTest, AnEditWaitsForAHostThatHasThePackageOpen) {
  MakeAssets("assets");
  ASSERT_EQ(Tool("create p.pak -r assets").status, 0);
  const std::string before = ReadLocalFile("p.pak");
  Host host("p.pak", "docs/readme.txt", "hello\nworld\n");
  ASSERT_TRUE(host.ready());
  // Reading goes on beside the host; every edit is refused at once with --wait 0.
  EXPECT_EQ(Tool("cat p.pak docs/readme.txt --wait 0").out, "hello\nworld\n");
  EXPECT_EQ(Tool("check p.pak --wait 0").status, 0);
  for (const char* edit : {"rm p.pak docs/readme.txt --wait 0", "--wait=0 add p.pak assets --as x",
                           "compact --wait 0 p.pak", "create p.pak --force --wait 0"}) {
    SCOPED_TRACE(edit);
    ToolRun r = Tool(edit);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("paktool: p.pak: in use by another process"), std::string::npos) << r.err;
    EXPECT_EQ(ReadLocalFile("p.pak"), before);
  }
  // With the default wait the edit goes through once the host closes, saying once why it waits.
  ToolRun waited;
  std::thread edit([&] { waited = Tool("rm p.pak docs/readme.txt", "rm"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  EXPECT_TRUE(host.Close());
  edit.join();
  EXPECT_EQ(waited.status, 0) << waited.err;
  EXPECT_EQ(Count(waited.err, "paktool: p.pak: waiting for another process to close the package"),
            1u)
      << waited.err;
  EXPECT_EQ(Tool("cat p.pak docs/readme.txt").status, 1);
}

#if !defined(_WIN32)  // the file-size limit of the shell
// A create that dies part-way (killed here by the file-size limit as the package grows) leaves
// the name as it was: no package, or the package it was replacing, whole.
TEST_F(PaktoolTest, ACreateThatDiesLeavesNoHalfMadePackageUnderTheName) {
  fs::create_directories("big");
  for (int i = 0; i < 8; ++i) {
    WriteLocalFile("big/f" + std::to_string(i) + ".bin",
                   std::string(16384, static_cast<char>('a' + i)));
  }
  WriteLocalFile("x", "x");
  for (const bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "replacing a package" : "a new package");
    if (replacing) {
      ASSERT_EQ(Tool("create p.pak").status, 0);
      ASSERT_EQ(Tool("add p.pak x --as d").status, 0);
    }
    const std::string run = std::string("ulimit -f 64; exec ") + PAKTOOL_PATH + " create p.pak" +
                            (replacing ? " --force" : "") + " --as d -r big >out.txt 2>err.txt";
    const int rc = std::system(run.c_str());
    ASSERT_FALSE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "the run was not stopped";
    if (replacing) {
      EXPECT_EQ(Tool("cat p.pak d/x").out, "x");
      EXPECT_EQ(Tool("check p.pak").status, 0);
    } else {
      EXPECT_FALSE(fs::exists("p.pak"));
    }
  }
}
#endif

#if !defined(_WIN32)  // the system calls are recorded with strace
// The order in which a create or a compact makes its package durable, from the system calls of a
// real run: every write to the new file is synced before the file is renamed (or linked) into the
// package's name, and the directory is synced after that. On a file system where a rename is kept
// only once its directory is synced and a file's bytes only once the file is synced, a power cut
// at any point then leaves under the name either what was there or the whole new package.
struct SyncOrder {
  std::string problem;  // empty when the order holds
  std::string log;      // the calls that decided, for the failure message
};

// Checks the order in the strace log `trace` (recorded with -f -y) of a run that put a new file
// under the name `name` (a base name in the working directory).
SyncOrder CheckSyncOrder(const std::string& trace, const std::string& name) {
  static const std::regex call(R"(^(\d+ +)?([a-z0-9_]+)\((.*)\) += (-?\d+))");
  static const std::regex fdPath(R"(^-?\d+<([^>]*)>)");
  static const std::regex quoted(R"re("([^"]*)")re");
  auto base = [](const std::string& p) { return fs::path(p).filename().string(); };
  std::map<std::string, std::string> pending;  // pid -> the start of a call not yet finished
  struct Event {
    std::string name, path;  // the call, and the file of its first argument (-y)
    std::vector<std::string> names;
  };
  std::vector<Event> events;
  SyncOrder r;
  for (size_t at = 0, nl; (nl = trace.find('\n', at)) != std::string::npos; at = nl + 1) {
    std::string line = trace.substr(at, nl - at);
    // With -f a call of one thread is cut in two by calls of another: it counts where it ends.
    const std::string pid = line.substr(0, line.find(' '));
    const size_t unfinished = line.find(" <unfinished ...>");
    if (unfinished != std::string::npos) {
      pending[pid] = line.substr(0, unfinished);
      continue;
    }
    const size_t resumed = line.find(" resumed>");
    if (resumed != std::string::npos && pending.count(pid) != 0) {
      line = pending[pid] + line.substr(resumed + 9);
      pending.erase(pid);
    }
    std::smatch m;
    if (!std::regex_search(line, m, call) || std::stoll(m[4]) < 0) continue;
    Event e{m[2], "", {}};
    const std::string args = m[3];
    std::smatch p;
    if (std::regex_search(args, p, fdPath)) e.path = p[1];
    for (std::sregex_iterator q(args.begin(), args.end(), quoted), end; q != end; ++q)
      e.names.push_back((*q)[1]);
    events.push_back(e);
  }
  auto isWrite = [](const std::string& c) {
    return c == "write" || c == "pwrite64" || c == "writev" || c == "pwritev" ||
           c == "pwritev2" || c == "ftruncate" || c == "fallocate";
  };
  auto isSync = [](const std::string& c) { return c == "fsync" || c == "fdatasync"; };
  // The one rename or link into the name.
  size_t into = events.size();
  std::string made;
  for (size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    if ((e.name.rfind("rename", 0) == 0 || e.name.rfind("link", 0) == 0) && e.names.size() == 2 &&
        base(e.names[1]) == name) {
      if (into != events.size()) return {"more than one rename or link into the name", ""};
      into = i;
      made = base(e.names[0]);
      r.log += e.name + " " + e.names[0] + " -> " + e.names[1] + "\n";
    }
  }
  if (into == events.size()) return {"no rename or link into the name", trace};
  size_t lastWrite = 0, sync = 0;
  bool wrote = false, synced = false;
  for (size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    const std::string file = base(e.path);
    if (isWrite(e.name) && (file == made || file == name) && (i < into || file == name)) {
      if (i > into) return {"a write to the package after it took the name", r.log};
      wrote = true;
      lastWrite = i;
    }
    if (isSync(e.name) && file == made && i < into) {
      synced = true;
      sync = i;
    }
  }
  if (!wrote) return {"no write to the new file was seen", trace};
  if (!synced || sync < lastWrite)
    return {"the new file's last write is not synced before the rename", r.log};
  for (size_t i = into + 1; i < events.size(); ++i) {
    std::error_code ec;
    if (isSync(events[i].name) && fs::is_directory(events[i].path, ec)) return {"", r.log};
  }
  return {"the directory is not synced after the rename", r.log};
}

TEST_F(PaktoolTest, CreateAndCompactSyncTheNewPackageBeforeItTakesTheNameAndTheNameAfter) {
  if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace is not installed or may not trace here";
  MakeAssets("assets");
  const std::vector<std::pair<std::string, std::string>> runs = {
      {"a new package", "create p.pak -r assets"},
      {"a package replaced", "create p.pak --force -r assets"},
      {"a compact", "compact p.pak"},
  };
  for (const auto& [what, args] : runs) {
    SCOPED_TRACE(what);
    if (what == "a compact") {
      ASSERT_EQ(Tool("rm p.pak 'textures/*0001.dds'").status, 0);
    }
    // LeakSanitizer cannot run under a tracer: the traced paktool checks no leaks.
    const std::string run =
        "ASAN_OPTIONS=detect_leaks=0 strace -f -y -qq -o trace.txt -e trace=openat,write,pwrite64,writev,pwritev,pwritev2,"
        "ftruncate,fallocate,fsync,fdatasync,rename,renameat,renameat2,link,linkat " +
        std::string(PAKTOOL_PATH) + " " + args + " >out.txt 2>err.txt";
    ASSERT_EQ(std::system(run.c_str()), 0) << ReadLocalFile("err.txt");
    const SyncOrder order = CheckSyncOrder(ReadLocalFile("trace.txt"), "p.pak");
    EXPECT_EQ(order.problem, "") << order.log;
    EXPECT_EQ(Tool("check p.pak").status, 0);
  }
}
#endif

#if !defined(_WIN32)  // links need a privilege on Windows
// create --force puts the new package in place of the file a symbolic link leads to (the link
// stays), and refuses a file with several hard links, which a rename would part from the others.
TEST_F(PaktoolTest, CreateForceThroughLinks) {
  WriteLocalFile("x", "x");
  ASSERT_EQ(Tool("create real.pak").status, 0);
  ASSERT_EQ(Tool("add real.pak x --as d").status, 0);
  fs::create_symlink("real.pak", "link.pak");
  ASSERT_EQ(Tool("create link.pak --force").status, 0);
  EXPECT_TRUE(fs::is_symlink("link.pak"));
  EXPECT_EQ(Tool("cat real.pak d/x").status, 1);  // the new, empty package

  ASSERT_EQ(Tool("add real.pak x --as d").status, 0);
  fs::create_hard_link("real.pak", "other.pak");
  ToolRun r = Tool("create real.pak --force");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("hard links"), std::string::npos) << r.err;
  EXPECT_EQ(Tool("cat other.pak d/x").out, "x");
}
#endif

#if !defined(_WIN32)  // FIFOs and hard links planted in the output: POSIX file systems
// --overwrite replaces each name with a new file: a hard link to a file outside the output, a
// FIFO and a symbolic link are replaced, never written through or waited on.
TEST_F(PaktoolTest, ExtractOverwriteReplacesNamesWithoutWritingThroughThem) {
  PackageBuilder()
      .File("d\\linked.txt", "stored one")
      .File("d\\fifo.txt", "stored two")
      .File("d\\symlink.txt", "stored three")
      .Build()
      .WriteTo("p.pak");
  fs::create_directories("out/d");
  WriteLocalFile("victim.txt", "keep me");
  fs::create_hard_link("victim.txt", "out/d/linked.txt");
  ASSERT_EQ(mkfifo("out/d/fifo.txt", 0600), 0);
  fs::create_symlink(root() + "/victim.txt", "out/d/symlink.txt");

  // Should the tool block on the FIFO after all, timeout ends it with 124.
  const int status =
      RunProgram("timeout 20 " PAKTOOL_PATH, "extract p.pak -o out --overwrite", "o.txt", "e.txt");
  EXPECT_EQ(status, 0) << ReadLocalFile("e.txt");
  EXPECT_EQ(ReadLocalFile("victim.txt"), "keep me");
  EXPECT_EQ(ReadLocalFile("out/d/linked.txt"), "stored one");
  // Read only once it is a regular file: reading a FIFO would block the test.
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status("out/d/fifo.txt")));
  EXPECT_EQ(ReadLocalFile("out/d/fifo.txt"), "stored two");
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status("out/d/symlink.txt")));
  EXPECT_EQ(ReadLocalFile("out/d/symlink.txt"), "stored three");
  EXPECT_EQ(std::distance(fs::directory_iterator("out/d"), fs::directory_iterator()), 3)
      << "a temporary file was left behind";
}

// A file replaced by extract --overwrite or create --force keeps its permission bits (the set-id
// bits of a file planted there are not lent to bytes from the package).
TEST_F(PaktoolTest, ReplacedFilesKeepTheirPermissionBits) {
  PackageBuilder().File("d\\run.sh", "new").File("d\\planted", "new").Build().WriteTo("p.pak");
  fs::create_directories("out/d");
  WriteLocalFile("out/d/run.sh", "old");
  WriteLocalFile("out/d/planted", "old");
  ASSERT_EQ(chmod("out/d/run.sh", 0751), 0);
  ASSERT_EQ(chmod("out/d/planted", 04755), 0);
  const ToolRun extract = Tool("extract p.pak -o out --overwrite");
  ASSERT_EQ(extract.status, 0) << extract.err;
  EXPECT_EQ(ReadLocalFile("out/d/run.sh"), "new");
  const auto mode = [](const char* path) {
    struct stat st {};
    return stat(path, &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  EXPECT_EQ(mode("out/d/run.sh"), 0751u);
  EXPECT_EQ(mode("out/d/planted"), 0755u);

  ASSERT_EQ(chmod("p.pak", 0640), 0);
  fs::create_directories("tree/d");
  WriteLocalFile("tree/d/a.txt", "a");
  const ToolRun create = Tool("create p.pak -r tree --force");
  ASSERT_EQ(create.status, 0) << create.err;
  EXPECT_EQ(mode("p.pak"), 0640u);
}

// compact replaces the file a symbolic link names, and refuses a file with several hard links
// (renaming over one of them would part it from the others).
TEST_F(PaktoolTest, CompactThroughALinkCompactsThePackageItNames) {
  MakeAssets("assets");
  ASSERT_EQ(Tool("create p.pak -r assets").status, 0);
  ASSERT_EQ(Tool("rm p.pak textures").status, 0);
  const std::string before = ReadLocalFile("p.pak");

  fs::create_hard_link("p.pak", "hard.pak");
  ToolRun r = Tool("compact hard.pak");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("hard.pak: not compacted: the file has 2 hard links"), std::string::npos)
      << r.err;
  EXPECT_EQ(ReadLocalFile("p.pak"), before);
  EXPECT_EQ(fs::hard_link_count("p.pak"), 2u);
  fs::remove("hard.pak");

  fs::create_directories("sub");
  fs::create_symlink("../p.pak", "sub/link.pak");
  r = Tool("compact sub/link.pak");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink("sub/link.pak"));
  EXPECT_LT(fs::file_size("p.pak"), before.size());
  EXPECT_EQ(Tool("check p.pak").status, 0);
  EXPECT_EQ(Tool("cat sub/link.pak docs/readme.txt").out, "hello\nworld\n");
  EXPECT_EQ(std::distance(fs::directory_iterator("sub"), fs::directory_iterator()), 1);
}

// extract, rm and compact draw the progress that add draws, on a terminal only (script(1) gives
// the run one), and never with -q.
TEST_F(PaktoolTest, ExtractRmAndCompactShowProgressOnATerminal) {
  MakeAssets("assets");
  ASSERT_EQ(Tool("create p.pak -r assets").status, 0);
  struct Case {
    std::string args;
    std::vector<std::string> bars;  // the end of each bar drawn
  };
  const Case cases[] = {
      {"extract p.pak -o out", {"] 5/5 files  74.7 KiB/74.7 KiB"}},
      {"rm p.pak sounds docs", {"] 2/2 files  12 B/12 B"}},
      {"compact p.pak", {"\rcopy  [###", "] 5/5 files  74.7 KiB/74.7 KiB", "\rproof [###"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string plain = Tool(c.args).err;
    EXPECT_EQ(plain.find('\r'), std::string::npos) << plain;  // not a terminal: no bar
    ASSERT_EQ(Tool("create p.pak --force -r assets").status, 0);
    fs::remove_all("out");
    const std::string command = std::string(PAKTOOL_PATH) + " " + c.args;
    ASSERT_EQ(RunProgram("script", "-qec '" + command + "' /dev/null", "tty.txt", "e.txt"), 0);
    const std::string shown = ReadLocalFile("tty.txt");
    for (const std::string& bar : c.bars) EXPECT_NE(shown.find(bar), std::string::npos) << shown;
    ASSERT_EQ(Tool("create p.pak --force -r assets").status, 0);
    fs::remove_all("out");
    ASSERT_EQ(RunProgram("script", "-qec '" + command + " -q' /dev/null", "tty.txt", "e.txt"), 0);
    EXPECT_EQ(ReadLocalFile("tty.txt"), "");
    ASSERT_EQ(Tool("create p.pak --force -r assets").status, 0);
    fs::remove_all("out");
  }
}

TEST_F(PaktoolTest, AFifoPackageIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo("fifo.pak", 0600), 0);
  for (const char* cmd : {"ls", "info", "check"}) {
    SCOPED_TRACE(cmd);
    // Should the tool wait on the FIFO after all, timeout ends it with 124.
    const std::string run =
        std::string("timeout 10 ") + PAKTOOL_PATH + " " + cmd + " fifo.pak >out.txt 2>err.txt";
    const int rc = std::system(run.c_str());
    EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 2);
    EXPECT_NE(ReadLocalFile("err.txt").find("fifo.pak"), std::string::npos);
  }
}
#endif

// check --data reads the stored bytes; hash gives old records a hash and changes nothing else.
TEST_F(PaktoolTest, CheckDataNamesDamagedFilesAndHashFillsOldRecords) {
  // An older writer's package: no record has a hash.
  Layout layout = PackageBuilder()
                      .File("d\\a.txt", "alpha bytes")
                      .File("d\\b.txt", std::string(20000, 'b'))
                      .WriteTo("old.pak");
  ToolRun r = Tool("check --data old.pak");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("0 files checked, 2 without a hash"), std::string::npos) << r.out;

  const PackageImage before = PackageImage::ReadFrom("old.pak");
  r = Tool("hash old.pak");
  ASSERT_EQ(r.status, 0) << r.err;
  PackageImage after = PackageImage::ReadFrom("old.pak");
  ASSERT_EQ(after.size(), before.size());
  size_t differing = 0;
  for (size_t i = 0; i < after.size(); ++i) {
    if (after.bytes()[i] == before.bytes()[i]) continue;
    ++differing;
    bool inHashField = false;
    for (const auto& entry : layout.files) {
      const size_t field = entry.second + offsetof(FileRecord, contentHashLow);
      inHashField = inHashField || (i >= field && i < field + 8);
    }
    EXPECT_TRUE(inHashField) << "byte " << i << " changed";
  }
  EXPECT_GT(differing, 8u);
  r = Tool("check --data --threads 3 old.pak");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("2 files checked, 0 without a hash"), std::string::npos) << r.out;

  // One flipped data byte: named, exit 1, also in --json.
  after.bytes()[layout.files.at("d\\b.txt") + VFS::kSlotOverhead + 12345] ^= 1;
  after.WriteTo("old.pak");
  r = Tool("check --data old.pak");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("stored file d/b.txt: its bytes do not match"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("a.txt: its bytes"), std::string::npos) << r.out;
  r = Tool("check --data --json old.pak");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\"mismatched\":[\"d/b.txt\"]"), std::string::npos) << r.out;
  // Without --data the check of the links alone passes, as before.
  EXPECT_EQ(Tool("check old.pak").status, 0);
  EXPECT_EQ(Tool("check --data --threads 0 old.pak").status, 2);
}

// diff makes a patch that apply brings a copy of the old package to the new content with.
TEST_F(PaktoolTest, DiffAndApplyBringTheOldPackageToTheNewContent) {
  PackageBuilder().File("d\\a", "one").File("d\\b", "two").WriteTo("old.pak");
  PackageBuilder().File("d\\a", "ONE").File("e\\c", "three").WriteTo("new.pak");
  ASSERT_EQ(Tool("diff old.pak new.pak -o p.pak").status, 0);
  fs::copy_file("old.pak", "t.pak");
  ToolRun r = Tool("apply t.pak p.pak");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Tool("ls -r t.pak").out, Tool("ls -r new.pak").out);
  EXPECT_EQ(Tool("cat t.pak d/a").out, "ONE");
  EXPECT_EQ(Tool("apply t.pak p.pak").status, 0);  // nothing left to do
  PackageBuilder().File("d\\a", "other").WriteTo("w.pak");
  r = Tool("apply w.pak p.pak");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("does not hold what the patch was made against"), std::string::npos)
      << r.err;
  EXPECT_EQ(Tool("apply t.pak old.pak").status, 1);   // no patch
  EXPECT_EQ(Tool("diff old.pak new.pak").status, 2);  // no -o
}

}  // namespace
}  // namespace vfs_test
