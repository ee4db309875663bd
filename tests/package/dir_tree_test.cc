// dir_tree_test.cc - the directory map of a package (load order, lookups, own offsets) and the walk
// over one directory's file list, on sound and on damaged packages.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "edit/package_editor.h"
#include "handle/cvfile.h"
#include "package/package.h"
#include "support/hooked_env.h"
#include "support/package_builder.h"
#include "support/test_env.h"
#include "vfs/handles.h"
#include "vfs/manager.h"

namespace vfs_test {
namespace {

using VFS::CVFile;
using VFS::IFile;
using VFS::Package;

// Root children, first to last: docs\, x.y\, snd\, gfx\ (each new directory becomes the first
// child); gfx\ has the child ui\. Every list holds its files most recently added first.
PackageBuilder TreeBuilder() {
  return PackageBuilder("data\\")
      .File("readme.txt", "r")
      .File("gfx\\a.dds", "a")
      .File("gfx\\b.tga", "b")
      .File("gfx\\c.txt", "c")
      .File("gfx\\ui\\d.dds", "d")
      .File("snd\\e.wav", "e")
      .File("x.y\\readme", "1")
      .File("x.y\\a.txt", "2")
      .File("x.y\\b.tar.gz", "3")
      .File("docs\\readme", "4");
}

void PutU32(PackageImage& image, uint32_t offset, uint32_t value) {
  image.Put(offset, &value, sizeof(value));
}

class DirTreeTest : public VfsTest {
 protected:
  void TearDown() override {
    package_.reset();
    VfsTest::TearDown();
  }

  Package& Open(const PackageImage& image) {
    image.WriteTo(Resource("t.pak"));
    package_ = std::make_unique<Package>();
    EXPECT_TRUE(package_->OpenPackage("..\\resources\\t.pak", Resource("t.pak")));
    return *package_;
  }

  // Names of the files that a walk over `dir` yields, in order; a walk that has not ended after
  // `cap` files is cut off and reported.
  static std::vector<std::string> Walk(Package& package, const char* dir, const char* ext,
                                       size_t cap = 1000) {
    std::vector<std::string> names;
    for (IFile* f = VFS::FirstHandleInDir(&package, dir, ext); f != nullptr;
         f = VFS::NextHandleInDir(static_cast<CVFile*>(f), ext)) {
      names.push_back(f->GetName());
      if (names.size() > cap) {
        f->Close();
        ADD_FAILURE() << "the walk over " << dir << " does not end";
        break;
      }
    }
    return names;
  }

  static const VFS::HandlePool& Pool() { return VFS::GetManager()->pool(); }

  std::unique_ptr<Package> package_;
};

TEST_F(DirTreeTest, FindDirNormalizesTheQueryAndNeedsTheTrailingSeparator) {
  Package& p = Open(TreeBuilder().Build());
  struct Case {
    const char* query;
    const char* found;  // name of the node found; null: nothing
  };
  const Case cases[] = {
      {"", ""},
      {"gfx\\", "gfx\\"},
      {"GFX/", "gfx\\"},
      {"gfx", nullptr},
      {"gfx/ui/", "gfx\\ui\\"},
      {"Gfx\\UI\\", "gfx\\ui\\"},
      {"gfx//ui//", "gfx\\ui\\"},  // two separators shrink to one
      {"gfx///", nullptr},         // three shrink to two
      {"\\gfx\\", nullptr},
      {"ui\\", nullptr},
      {"x.y/", "x.y\\"},
      {"data\\gfx\\", "gfx\\"},        // root prefix cut
      {"c:/game/DATA/gfx/", "gfx\\"},  // with everything in front of it
      {"data\\", ""},                  // ending right after the prefix: the root
      {"data", nullptr},
  };
  for (const Case& c : cases) {
    VFS::DirNode* node = p.FindDir(c.query);
    if (c.found == nullptr) {
      EXPECT_EQ(node, nullptr) << c.query;
    } else {
      ASSERT_NE(node, nullptr) << c.query;
      EXPECT_EQ(VFS::FieldText(node->name), c.found) << c.query;
    }
  }
}

TEST_F(DirTreeTest, OwnOffsetFollowsTheLinkThatPointsAtTheNode) {
  Layout layout;
  Package& p = Open(TreeBuilder().Build(&layout));
  p.EnsureDirTree();
  ASSERT_EQ(p.dirMap().size(), layout.dirs.size());
  // The root, first children (through the parent), later siblings (through the previous one).
  for (const auto& [name, at] : layout.dirs) {
    VFS::DirNode* node = p.FindDirExact(name);
    ASSERT_NE(node, nullptr) << name;
    EXPECT_EQ(VFS::PackageEditor(p).OwnOffset(*node), at) << name;
  }
  // The neighbour is read from the file; a read that fails yields 0.
  vfs_test::TestEnv().SetFaultHook(
      [](vfs_test::IoOp op) { return op == vfs_test::IoOp::kRead; });
  EXPECT_EQ(VFS::PackageEditor(p).OwnOffset(*p.FindDirExact("gfx\\")), 0u);
  EXPECT_EQ(VFS::PackageEditor(p).OwnOffset(*p.FindDirExact("gfx\\ui\\")), 0u);
  EXPECT_EQ(VFS::PackageEditor(p).OwnOffset(*p.FindDirExact("")), layout.rootDir);
}

TEST_F(DirTreeTest, WalkListsTheDirectorysOwnFilesInListOrderFilteredByExtension) {
  Package& p = Open(TreeBuilder().Build());
  using Names = std::vector<std::string>;
  struct Case {
    const char* dir;
    const char* ext;
    Names names;
  };
  const Case cases[] = {
      {"gfx\\", nullptr, {"gfx\\c.txt", "gfx\\b.tga", "gfx\\a.dds"}},
      {"gfx\\", "dds", {"gfx\\a.dds"}},  // not gfx\ui\d.dds: subdirectories are not listed
      {"GFX/", "TGA", {"gfx\\b.tga"}},
      {"gfx\\", ".txt", {}},  // the dot is not part of the extension
      {"gfx\\", "wav", {}},   // every file fails the test
      {"gfx", nullptr, {}},
      {"", nullptr, {"readme.txt"}},
      {"x.y\\", nullptr, {"x.y\\b.tar.gz", "x.y\\a.txt", "x.y\\readme"}},
      {"x.y\\", "gz", {"x.y\\b.tar.gz"}},
      {"x.y\\", "tar.gz", {}},                  // only the text after the last '.'
      {"x.y\\", "y\\readme", {"x.y\\readme"}},  // whose last '.' lies in the directory part
      {"x.y\\", "", {}},
      {"docs\\", "readme", {}},  // a name without '.' never matches an extension
      {"docs\\", nullptr, {"docs\\readme"}},
      {"nothere\\", nullptr, {}},
      {nullptr, nullptr, {}},
  };
  for (const Case& c : cases) {
    const char* dir = c.dir != nullptr ? c.dir : "(null)";
    const char* ext = c.ext != nullptr ? c.ext : "(null)";
    EXPECT_EQ(Walk(p, c.dir, c.ext), c.names) << dir << " " << ext;
    // The last DirWalk::Next closed the handle passed in; a walk holds one handle at a time.
    EXPECT_TRUE(Pool().active().empty()) << dir << " " << ext;
    EXPECT_LE(Pool().pooled().size(), 1u) << dir << " " << ext;
  }
  EXPECT_EQ(VFS::NextHandleInDir(nullptr, nullptr), nullptr);
}

TEST_F(DirTreeTest, APackageWithoutTreeHasNoDirectories) {
  Package& p = Open(PackageBuilder().WithoutTree().File("gfx\\a.dds", "a").Build());
  EXPECT_EQ(p.FindDir(""), nullptr);
  EXPECT_EQ(p.FindDir("gfx\\"), nullptr);
  EXPECT_EQ(VFS::FirstHandleInDir(&p, "", nullptr), nullptr);
  EXPECT_EQ(VFS::FirstHandleInDir(&p, "gfx\\", nullptr), nullptr);
  EXPECT_TRUE(p.dirMap().empty());  // never loaded
  EXPECT_TRUE(Pool().active().empty());
}

TEST_F(DirTreeTest, OfTwoNodesWithOneNameTheLaterInVisitingOrderWins) {
  // Root children: p\ then q\; p\ has the child p1\, q\ has q1\. A node is followed by its next
  // sibling's whole reach before its own subtree: root, p, q, q1, p1.
  struct Case {
    const char* first;
    const char* second;
    const char* winnerFile;
  };
  const Case cases[] = {
      {"p\\", "q\\", "q\\fq.txt"},               // a node, then its next sibling
      {"q\\q1\\", "p\\p1\\", "p\\p1\\fp1.txt"},  // the sibling's subtree, then the own subtree
  };
  for (const Case& c : cases) {
    Layout layout;
    PackageImage image = PackageBuilder()
                             .File("q\\fq.txt", "q")
                             .File("q\\q1\\fq1.txt", "q1")
                             .File("p\\fp.txt", "p")
                             .File("p\\p1\\fp1.txt", "p1")
                             .Build(&layout);
    for (const char* renamed : {c.first, c.second}) {
      DirNode node = image.Get<DirNode>(layout.dirs.at(renamed));
      VFS::SetFieldText(node.name, "dup\\");
      image.PutRecord(layout.dirs.at(renamed), node);
    }
    Package& p = Open(image);
    EXPECT_EQ(Walk(p, "dup\\", nullptr), std::vector<std::string>{c.winnerFile}) << c.first;
    EXPECT_EQ(p.dirMap().size(), layout.dirs.size() - 1) << c.first;  // the loser was released
  }
}

TEST_F(DirTreeTest, LoadEndsOnLinksThatLoop) {
  struct Case {
    const char* what;
    const char* node;
    size_t field;
    const char* target;
  };
  const Case cases[] = {
      {"last sibling back to the first", "gfx\\", offsetof(DirNode, nextSibling), "docs\\"},
      {"own next sibling", "gfx\\", offsetof(DirNode, nextSibling), "gfx\\"},
      {"child back to the root", "gfx\\ui\\", offsetof(DirNode, firstChild), ""},
      {"own first child", "gfx\\ui\\", offsetof(DirNode, firstChild), "gfx\\ui\\"},
  };
  for (const Case& c : cases) {
    Layout layout;
    PackageImage image = TreeBuilder().Build(&layout);
    PutU32(image, layout.dirs.at(c.node) + static_cast<uint32_t>(c.field),
           layout.dirs.at(c.target));
    Package& p = Open(image);
    for (const auto& entry : layout.dirs) {
      EXPECT_NE(p.FindDir(entry.first.c_str()), nullptr) << c.what << ": " << entry.first;
    }
    EXPECT_EQ(p.dirMap().size(), layout.dirs.size()) << c.what;
    EXPECT_EQ(Walk(p, "gfx\\", nullptr).size(), 3u) << c.what;
  }
}

TEST_F(DirTreeTest, LoadVisitsNoMoreNodesThanTheFileCanHold) {
  // A region in which every 32-bit word holds its own offset: each node read there links to
  // nodes 4 and 12 bytes further on, so the region names far more distinct nodes than fit in the
  // file.
  Layout layout;
  PackageImage image = PackageBuilder().File("a\\x.txt", "x").Build(&layout);
  const uint32_t region = image.size();
  for (uint32_t at = region; at < region + 40 * sizeof(DirNode); at += 4) PutU32(image, at, at);
  DirNode root = image.Get<DirNode>(layout.rootDir);
  root.nextSibling = region;
  image.PutRecord(layout.rootDir, root);
  Package& p = Open(image);
  p.EnsureDirTree();
  EXPECT_GT(p.dirMap().size(), 1u);
  EXPECT_LE(p.dirMap().size(), image.size() / sizeof(DirNode) + 1);
}

TEST_F(DirTreeTest, WalkEndsOnAFileListThatLoops) {
  struct Case {
    const char* what;
    const char* record;
    const char* next;
    std::vector<std::string> start;  // the first names of the walk
  };
  const Case cases[] = {
      {"last back to the first",
       "gfx\\a.dds",
       "gfx\\c.txt",
       {"gfx\\c.txt", "gfx\\b.tga", "gfx\\a.dds", "gfx\\c.txt"}},
      {"own next", "gfx\\b.tga", "gfx\\b.tga", {"gfx\\c.txt", "gfx\\b.tga", "gfx\\b.tga"}},
  };
  for (const Case& c : cases) {
    Layout layout;
    PackageImage image = TreeBuilder().Build(&layout);
    PutU32(image, layout.files.at(c.record) + offsetof(FileRecord, nextInDir),
           layout.files.at(c.next));
    Package& p = Open(image);
    std::vector<std::string> names = Walk(p, "gfx\\", nullptr);
    ASSERT_GE(names.size(), c.start.size()) << c.what;
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + c.start.size()), c.start)
        << c.what;
    EXPECT_LE(names.size(), image.size() / sizeof(FileRecord) + 2) << c.what;
    EXPECT_TRUE(Walk(p, "gfx\\", "wav").empty()) << c.what;
    EXPECT_TRUE(Pool().active().empty()) << c.what;
  }
}

TEST_F(DirTreeTest, MapKeysAreTheStoredBytesExactly) {
  Layout layout;
  PackageImage image = TreeBuilder().File("up\\f.txt", "u").File("n\\g.txt", "n").Build(&layout);
  auto rename = [&](const char* dir, const void* bytes, size_t size) {
    DirNode node = image.Get<DirNode>(layout.dirs.at(dir));
    std::memset(node.name, 0, sizeof(node.name));
    std::memcpy(node.name, bytes, size);
    image.PutRecord(layout.dirs.at(dir), node);
  };
  const std::string full = std::string(127, 'n') + "\\";  // fills the field: no NUL
  rename("n\\", full.data(), full.size());
  rename("up\\", "Up\\", 3);          // not lower case, as no writer of this library leaves it
  rename("snd\\", "snd\\\0junk", 9);  // bytes after the NUL are not part of the name
  Package& p = Open(image);

  EXPECT_EQ(Walk(p, (std::string(127, 'N') + "/").c_str(), nullptr),
            std::vector<std::string>{"n\\g.txt"});
  ASSERT_NE(p.FindDirExact(full), nullptr);
  EXPECT_EQ(p.FindDir("Up\\"), nullptr);  // the query is lower-cased, the key is not
  EXPECT_NE(p.FindDirExact("Up\\"), nullptr);
  EXPECT_EQ(Walk(p, "snd\\", nullptr), std::vector<std::string>{"snd\\e.wav"});
}

}  // namespace
}  // namespace vfs_test
