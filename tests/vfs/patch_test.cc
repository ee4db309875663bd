// patch_test.cc - patches made between two packages and applied in place: the new content, a wrong
// base refused with nothing written, nothing written when there is nothing to do, and a run stopped
// at every write of the apply and then called again ending as an uninterrupted one.
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "format/content_check.h"
#include "platform/env.h"
#include "support/fault_loop.h"
#include "support/hooked_env.h"
#include "support/package_builder.h"
#include "support/power_cut.h"
#include "support/robustness_fixture.h"
#include "support/test_env.h"
#include "vfs.h"

namespace vfs_test {
namespace {

const char kOld[] = "../resources/old.pak";
const char kNew[] = "new.pak";
const char kPatch[] = "p.patch";
const char kTarget[] = "target.pak";

using Content = std::map<std::string, std::string>;  // stored name -> bytes

// What the package file holds, read straight from the file.
Content ContentOf(const std::string& path) {
  Content content;
  std::unique_ptr<VFS::platform::File> file = VFS::platform::CurrentEnv()->Open(path, "rb");
  std::vector<VFS::StoredFileInfo> files;
  if (file == nullptr || !VFS::ListStoredFiles(file.get(), &files)) {
    ADD_FAILURE() << path << " cannot be listed";
    return content;
  }
  for (const VFS::StoredFileInfo& f : files) {
    std::string bytes(f.size, '\0');
    file->ReadPositional(uint64_t{f.record} + VFS::kSlotOverhead, bytes.data(), f.size);
    content[f.name] = bytes;
  }
  return content;
}

// The target's stored files, without the patch's own names.
Content HostContentOf(const std::string& path) {
  Content content = ContentOf(path);
  for (auto it = content.begin(); it != content.end();) {
    it = it->first.rfind(".patch\\", 0) == 0 ? content.erase(it) : std::next(it);
  }
  return content;
}

uint32_t RecordOf(const std::string& path, const std::string& name) {
  std::unique_ptr<VFS::platform::File> file = VFS::platform::CurrentEnv()->Open(path, "rb");
  std::vector<VFS::StoredFileInfo> files;
  if (file != nullptr && VFS::ListStoredFiles(file.get(), &files)) {
    for (const VFS::StoredFileInfo& f : files) {
      if (f.name == name) return f.record;
    }
  }
  return 0;
}

class PatchTest : public VfsTest {
 protected:
  // old: kept, changed, deleted files (one grows, one shrinks); new: the same with an addition in
  // a new directory.
  void SetUp() override {
    VfsTest::SetUp();
    PackageBuilder()
        .File("a\\same", "unchanged bytes")
        .File("a\\grows", "short")
        .File("a\\shrinks", std::string(5000, 's'))
        .File("b\\gone", "deleted by the patch")
        .FreeSlot(3000)  // where a small new copy goes first
        .WriteTo(kOld);
    PackageBuilder()
        .File("a\\same", "unchanged bytes")
        .File("a\\grows", std::string(9000, 'g'))
        .File("a\\shrinks", "now short")
        .File("c\\d\\added", "a new file")
        .WriteTo(kNew);
    ASSERT_EQ(VFS::MakePatch(kOld, kNew, kPatch), VFS::kOk);
  }
};

TEST_F(PatchTest, AnAppliedPatchLeavesTheNewContentAndAgainChangesNothing) {
  // The patch is a package: it holds the changed and added files, and its manifest.
  const Content patch = ContentOf(kPatch);
  EXPECT_EQ(patch.count("a\\same"), 0u);
  EXPECT_EQ(patch.count("b\\gone"), 0u);
  EXPECT_EQ(patch.at("c\\d\\added"), "a new file");
  EXPECT_EQ(patch.count(".patch\\MANIFEST"), 1u);
  ASSERT_EQ(VFS::InitVFS(), 1);  // old.pak registered: the apply writes through it
  EXPECT_FALSE(VFS::FileExist(".patch/manifest"));
  VFS::ShutdownVFS();

  PackageImage::ReadFrom(kOld).WriteTo(kTarget);
  ASSERT_EQ(VFS::ApplyPatch(kTarget, kPatch), VFS::kOk);
  EXPECT_EQ(ContentOf(kTarget), ContentOf(kNew));  // no marker left
  // The shrunk file's new bytes are written once, where they went while the old copy stood: not
  // a second time into the old copy's slot once it was freed.
  EXPECT_NE(RecordOf(kTarget, "a\\shrinks"), RecordOf(kOld, "a\\shrinks"));
  const PackageImage done = PackageImage::ReadFrom(kTarget);
  EXPECT_EQ(VFS::ApplyPatch(kTarget, kPatch), VFS::kOk);
  EXPECT_TRUE(PackageImage::ReadFrom(kTarget).bytes() == done.bytes());

  // Also through a registered package, which the host keeps reading.
  ASSERT_EQ(VFS::InitVFS(), 1);
  ASSERT_EQ(VFS::ApplyPatch(kOld, kPatch), VFS::kOk);
  EXPECT_FALSE(VFS::FileExist("b/gone"));
  EXPECT_TRUE(VFS::FileExist("c/d/added"));
  EXPECT_EQ(HostContentOf(kOld), ContentOf(kNew));
}

TEST_F(PatchTest, AWrongBaseIsRefusedWithNothingWritten) {
  const struct {
    const char* what;
    std::function<void(PackageBuilder*)> build;
  } cases[] = {
      {"a changed file holds other bytes",
       [](PackageBuilder* b) {
         b->File("a\\grows", "other").File("b\\gone", "deleted by the patch");
       }},
      {"an added name is already taken",
       [](PackageBuilder* b) {
         b->File("a\\grows", "short")
             .File("b\\gone", "deleted by the patch")
             .File("c\\d\\added", "x");
       }},
      {"a deleted file holds other bytes",
       [](PackageBuilder* b) { b->File("a\\grows", "short").File("b\\gone", "other"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PackageBuilder builder;
    builder.File("a\\same", "unchanged bytes").File("a\\shrinks", std::string(5000, 's'));
    c.build(&builder);
    builder.WriteTo(kTarget);
    const PackageImage before = PackageImage::ReadFrom(kTarget);
    EXPECT_EQ(VFS::ApplyPatch(kTarget, kPatch), VFS::kPatchWrongBase);
    EXPECT_EQ(VFS::LastError(), VFS::kPatchWrongBase);
    EXPECT_TRUE(PackageImage::ReadFrom(kTarget).bytes() == before.bytes());
  }
  EXPECT_EQ(VFS::ApplyPatch(kTarget, kOld), VFS::kNotAPatch);  // a package, but no patch
  EXPECT_EQ(VFS::ApplyPatch(kTarget, "none.patch"), VFS::kNoPackage);
}

TEST_F(PatchTest, APatchOfNoChangesWritesNothing) {
  ASSERT_EQ(VFS::MakePatch(kOld, kOld, "none.patch"), VFS::kOk);
  EXPECT_EQ(ContentOf("none.patch").size(), 1u);  // the manifest alone
  PackageImage::ReadFrom(kOld).WriteTo(kTarget);
  const PackageImage before = PackageImage::ReadFrom(kTarget);
  EXPECT_EQ(VFS::ApplyPatch(kTarget, "none.patch"), VFS::kOk);
  EXPECT_TRUE(PackageImage::ReadFrom(kTarget).bytes() == before.bytes());
}

// The apply stopped at its n-th write, for every n, then called again: the new content each time,
// and at every stop each name holds its old bytes, its new bytes or (mid-replacement) nothing.
TEST_F(PatchTest, AnApplyStoppedAtEveryWriteEndsAsAnUninterruptedOneWhenCalledAgain) {
  const Content oldContent = ContentOf(kOld), newContent = ContentOf(kNew);
  const int stops = RunFaultLoop(
      IoOp::kWrite, [] { PackageImage::ReadFrom(kOld).WriteTo(kTarget); },
      [] { return VFS::ApplyPatch(kTarget, kPatch); },
      [&](const InjectedFault& fault, int rc) {
        if (!fault.met) {
          EXPECT_EQ(rc, VFS::kOk);
        } else {
          const Content stopped = HostContentOf(kTarget);
          for (const auto& [name, bytes] : stopped) {
            const bool oldBytes = oldContent.count(name) != 0 && oldContent.at(name) == bytes;
            const bool newBytes = newContent.count(name) != 0 && newContent.at(name) == bytes;
            EXPECT_TRUE(oldBytes || newBytes) << name << " after " << fault.Describe();
          }
          EXPECT_EQ(stopped.count("a\\same"), 1u);
        }
        EXPECT_EQ(VFS::ApplyPatch(kTarget, kPatch), VFS::kOk)
            << fault.Describe() << ": " << VFS::LastErrorMessage();
        EXPECT_TRUE(ContentOf(kTarget) == newContent) << fault.Describe();
      });
  EXPECT_GT(stops, 20);
}

// A power cut anywhere in an apply (every state a cut can leave of each run of writes between
// two syncs, per sector and per page, sampled where there are many), then the same call again:
// the new content every time, at both levels that sync.
TEST_F(PatchTest, APowerCutAnywhereInAnApplyIsFinishedByTheSameCallAgain) {
  const Content newContent = ContentOf(kNew);
  std::mt19937_64 random(26);
  for (int level : {VFS::kDurabilityOrdered, VFS::kDurabilityFull}) {
    SCOPED_TRACE(level);
    PackageImage::ReadFrom(kOld).WriteTo(kTarget);
    PowerCutLog log(PackageImage::ReadFrom(kTarget).bytes());
    ASSERT_TRUE(VFS::SetDurability(level));
    TestEnv().SetFlushHook([&] { log.Wrote(PackageImage::ReadFrom(kTarget).bytes(), 0); });
    TestEnv().SetSyncHook([&] { log.Synced(); });
    const int applied = VFS::ApplyPatch(kTarget, kPatch);
    TestEnv().SetFlushHook(nullptr);
    TestEnv().SetSyncHook(nullptr);
    ASSERT_EQ(applied, VFS::kOk);
    uint64_t tried = 0;
    for (const PowerCutLog::Epoch& epoch : log.Epochs()) {
      for (size_t unit : {512, 4096}) {
        const CutStates states(log.images(), epoch, unit);
        const uint64_t n = std::min<uint64_t>(states.count(), 24);
        for (uint64_t i = 0; i < n; ++i) {
          PackageImage state;
          state.bytes() = states.count() <= 24 ? states.State(i) : states.Sample(&random);
          state.WriteTo(kTarget);
          ASSERT_EQ(VFS::ApplyPatch(kTarget, kPatch), VFS::kOk)
              << "epoch of " << epoch.writes.size() << " writes, unit " << unit << ", state " << i
              << ": " << VFS::LastErrorMessage();
          EXPECT_TRUE(ContentOf(kTarget) == newContent);
          ++tried;
        }
      }
    }
    EXPECT_GT(tried, 50u);
    RecordFigure("powercut-apply level=" + std::to_string(level) +
                 " syncs=" + std::to_string(log.syncs()) + " states=" + std::to_string(tried));
  }
  VFS::SetDurability(VFS::kDurabilityFull);
}

}  // namespace
}  // namespace vfs_test
