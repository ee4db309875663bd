// dir_link_test.cc - linking records into directories and creating directory nodes, at byte
// level: the plan an add makes before writing, a new node as its parent's first child in a spare
// node or appended, a parent that is missing, and a record put at the head of its directory.
#include <memory>
#include <string>
#include <vector>

#include "edit/package_editor.h"
#include "package/package.h"
#include "package/write_result.h"
#include "support/image_assert.h"
#include "support/package_builder.h"
#include "support/test_env.h"
#include "support/writable_package.h"
#include "vfs.h"

namespace vfs_test {
namespace {

class DirLinkTest : public VfsTest {};

TEST_F(DirLinkTest, PlanDecidesBeforeWritingWhetherTheLinkCanBeMade) {
  PackageImage tree = PackageBuilder().Dir("a\\").File("a\\b\\f", "f").Build();
  PackageImage treeless = PackageBuilder().WithoutTree().Build();
  const std::string longest = std::string("a\\") + std::string(125, 'n');  // 127 bytes
  const struct {
    const PackageImage* image;
    std::string name;
    bool linkable;
    uint32_t newNodes;
  } cases[] = {
      {&tree, "a\\b\\g", true, 0},
      {&tree, "a\\c\\g", true, 1},
      {&tree, "x\\y\\z\\g", true, 3},
      {&tree, "x\\\\g", true, 2},  // "x\" and "x\\": a run of separators names an empty part
      {&tree, "g", false, 0},      // no directory
      {&tree, "", false, 0},
      {&tree, longest, true, 0},
      {&tree, longest + "n", false, 0},  // 128 bytes do not fit the name fields
      {&treeless, "a\\g", false, 0},     // no root to create the directory under
  };
  for (const auto& c : cases) {
    auto package = OpenForWriting(*c.image);
    ASSERT_NE(package, nullptr);
    VFS::PackageEditor::DirPlan plan = VFS::PackageEditor(*package).PlanDirectory(c.name);
    EXPECT_EQ(plan.linkable, c.linkable) << c.name;
    if (c.linkable) {
      EXPECT_EQ(plan.newNodes, c.newNodes) << c.name;
    }
    EXPECT_TRUE(SameBytes(PackageImage::ReadFrom("p.pak"), *c.image)) << c.name;
  }
}

TEST_F(DirLinkTest, PlanRefusesCopiesThatAreNotTheNodeAtTheirOwnOffset) {
  Layout layout;
  PackageImage image = PackageBuilder().Dir("a\\").Dir("b\\").Build(&layout);
  // "b\" is the root's first child and "a\" its next sibling; a next sibling past the end of the
  // file is loaded as zeros, and that copy replaces the root's under the empty name.
  DirNode a = image.Get<DirNode>(layout.dirs.at("a\\"));
  a.nextSibling = image.size() + 4096;
  image.PutRecord(layout.dirs.at("a\\"), a);
  auto package = OpenForWriting(image);
  ASSERT_NE(package, nullptr);
  EXPECT_FALSE(VFS::PackageEditor(*package)
                   .PlanDirectory("c\\f")
                   .linkable);  // would rewrite the root from zeros
  EXPECT_TRUE(VFS::PackageEditor(*package).PlanDirectory("a\\f").linkable);  // "a\" itself is sound
}

// A package holding the root and "a\", with `spares` spare nodes.
PackageImage TreeWithSpares(int spares, Layout* layout) {
  PackageBuilder builder;
  builder.Dir("a\\");
  for (int i = 0; i < spares; ++i) builder.FreeDirNode();
  return builder.Build(layout);
}

TEST_F(DirLinkTest, NewNodeBecomesTheParentsFirstChildInASpareNodeOrAtTheEnd) {
  const struct {
    const char* what;
    int spares;
    int64_t freeDirHead;  // -1: as built
    bool usesSpare;
  } cases[] = {
      {"spare nodes", 2, -1, true},
      {"no spare node", 0, -1, false},
      {"spare past the end of the file", 0, 1u << 30, false},
      {"spare inside the header", 0, 100, false},
  };
  for (const auto& c : cases) {
    Layout layout;
    PackageImage image = TreeWithSpares(c.spares, &layout);
    if (c.freeDirHead >= 0) {
      PackageHeader header = image.header();
      header.freeDirHead = static_cast<uint32_t>(c.freeDirHead);
      image.SetHeader(header);
    }
    auto package = OpenForWriting(image);
    ASSERT_NE(package, nullptr);
    package->EnsureDirTree();
    ASSERT_TRUE(VFS::PackageEditor(*package).AddDirNode("", "n\\")) << c.what;

    const uint32_t root = layout.rootDir;
    const uint32_t a = layout.dirs.at("a\\");
    const uint32_t at = c.usesSpare ? layout.freeDirs[0] : image.size();
    PackageImage expected = image;
    DirNode sibling = image.Get<DirNode>(a);
    sibling.prevSibling = at;
    expected.PutRecord(a, sibling);
    DirNode parent = image.Get<DirNode>(root);
    parent.firstChild = at;
    expected.PutRecord(root, parent);
    DirNode node{};
    node.nextSibling = a;
    node.parent = root;
    VFS::SetFieldText(node.name, "n\\");
    expected.PutRecord(at, node);
    PackageHeader header = expected.header();
    if (c.usesSpare) header.freeDirHead = layout.freeDirs[1];
    expected.SetHeader(header);
    EXPECT_TRUE(SameBytes(PackageImage::ReadFrom("p.pak"), expected)) << c.what;

    DirNode* copy = package->FindDirExact("n\\");
    ASSERT_NE(copy, nullptr) << c.what;
    EXPECT_EQ(VFS::PackageEditor(*package).OwnOffset(*copy), at) << c.what;
    EXPECT_EQ(package->FindDirExact("")->firstChild, at) << c.what;
  }
}

TEST_F(DirLinkTest, MissingParentCreatesNothingAndKeepsTheSpareNode) {
  Layout layout;
  PackageImage image = TreeWithSpares(2, &layout);
  auto package = OpenForWriting(image);
  ASSERT_NE(package, nullptr);
  package->EnsureDirTree();
  EXPECT_TRUE(VFS::PackageEditor(*package).AddDirNode("zz\\", "zz\\q\\"));
  EXPECT_EQ(package->FindDirExact("zz\\q\\"), nullptr);
  EXPECT_EQ(package->header().freeDirHead, layout.freeDirs[0]);
  EXPECT_TRUE(SameBytes(PackageImage::ReadFrom("p.pak"), image));
}

TEST_F(DirLinkTest, RecordGoesToTheHeadOfItsDirectorysList) {
  Layout layout;
  PackageImage image = PackageBuilder().File("a\\old", "old").Build(&layout);
  const uint32_t old = layout.files.at("a\\old");
  const uint32_t dir = layout.dirs.at("a\\");
  // A record already written at the end, with zero links, as the add leaves it.
  FileRecord record{};
  VFS::SetFieldText(record.name, "a\\new");
  const uint32_t at = image.size();
  image.PutRecord(at, record);
  auto package = OpenForWriting(image);
  ASSERT_NE(package, nullptr);
  package->EnsureDirTree();
  ASSERT_EQ(VFS::PackageEditor(*package).LinkIntoDirectory(&record, at), 0);

  PackageImage expected = image;
  FileRecord former = image.Get<FileRecord>(old);
  former.prevInDir = at;
  expected.PutRecord(old, former);
  DirNode node = image.Get<DirNode>(dir);
  node.firstFile = at;
  expected.PutRecord(dir, node);
  record.nextInDir = old;
  record.prevInDir = 0;
  record.dirNodeOffset = dir;
  expected.PutRecord(at, record);
  EXPECT_TRUE(SameBytes(PackageImage::ReadFrom("p.pak"), expected));
  EXPECT_EQ(package->FindDirExact("a\\")->firstFile, at);

  FileRecord atRoot{};
  VFS::SetFieldText(atRoot.name, "top");
  EXPECT_EQ(VFS::PackageEditor(*package).LinkIntoDirectory(&atRoot, at), -1);
}

}  // namespace
}  // namespace vfs_test
