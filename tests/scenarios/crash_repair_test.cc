// crash_repair_test.cc - a package left by a crash at any write of an add, a replacement or a
// delete holds only leftovers, and the repair clears them: afterwards the checker finds nothing,
// every file stored before reads back and is listed, the written file holds its old bytes, its new
// bytes or is absent (its new bytes when the add had written its index entry), and the package
// takes further writes soundly. The repair's own writes are crashed too: each of its states holds
// only leftovers, and a second repair finishes it; a power cut inside them leaves no damage.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "format/verify.h"
#include "package/repair.h"
#include "support/flush_recorder.h"
#include "support/hooked_env.h"
#include "support/power_cut.h"
#include "support/robustness_fixture.h"
#include "support/stored_files.h"
#include "support/test_env.h"
#include "vfs.h"

namespace vfs_test {
namespace {

const char kPackage[] = "../resources/a.pak";

std::string List(const std::vector<VFS::Violation>& found) {
  std::string text;
  for (const VFS::Violation& v : found) {
    text += "\n  " + VFS::DescribeViolation(v) +
            (v.leftover == VFS::Leftover::kNone ? " (damage)" : "");
  }
  return text;
}

std::vector<VFS::Violation> Verify(const PackageImage& image) {
  return VFS::VerifyPackageImage(image.bytes().data(), image.bytes().size());
}

struct Scenario {
  WritingCall call;
  PackageImage image;
  std::map<std::string, std::string> files;  // stored before the call
};

std::vector<Scenario> Scenarios() {
  std::vector<Scenario> scenarios;
  const PackageImage robust = RobustnessPackage();
  // An appended add into new directories (one in the spare node) that starts an index block, an
  // add into a split free slot, a replacement in its own slot, a delete.
  for (WritingCall& call : WritingCalls()) {
    scenarios.push_back({std::move(call), robust, RobustnessFiles()});
  }
  const std::string first(700, 'f');
  WriteLocalFile("first.bin", first);
  scenarios.push_back({{"add into an empty package", "a\\first.bin", std::nullopt, first,
                        [] { return VFS::AddFile("a\\first.bin", "first.bin", nullptr); }},
                       PackageBuilder().Build(),
                       {}});
  const std::string bigger(6000, 'b');
  WriteLocalFile("bigger.bin", bigger);
  scenarios.push_back(
      {{"replace by a bigger copy", "a\\keep1.txt", RobustnessFiles().at("a\\keep1.txt"), bigger,
        [] { return VFS::AddFile("a\\keep1.txt", "bigger.bin", nullptr); }},
       robust,
       RobustnessFiles()});
  return scenarios;
}

class CrashRepairTest : public VfsTest {
 protected:
  // The package holds every file of `files` but the target, readable and listed once in its
  // directory, and the target with `call`'s old or new bytes or not at all.
  void ExpectContent(const Scenario& s, const std::string& where) {
    ASSERT_EQ(VFS::InitVFS(), 1) << where;
    for (const auto& [name, bytes] : s.files) {
      if (name == s.call.target) continue;
      EXPECT_TRUE(SameContent(ReadStored(name), bytes)) << where << ": " << name;
      const std::vector<std::string> listed = ListStored(name.substr(0, name.rfind('\\') + 1));
      EXPECT_EQ(std::count(listed.begin(), listed.end(), name), 1) << where << ": " << name;
    }
    const std::optional<std::string> target = ReadStored(s.call.target);
    EXPECT_TRUE(!target || target == s.call.before || target == s.call.after)
        << where << ": the target holds other bytes";
    VFS::ShutdownVFS();
  }

  // The package after each write of `s`'s call, run on its image: the states a process crash at
  // each write leaves.
  static std::vector<PackageImage> CrashStates(const Scenario& s) {
    s.image.WriteTo(kPackage);
    std::vector<PackageImage> states;
    if (VFS::InitVFS() != 1) {
      ADD_FAILURE() << s.call.name << ": the package does not open";
      return states;
    }
    {
      FlushRecorder recorder(kPackage, s.image);
      EXPECT_EQ(s.call.call(), 0) << s.call.name;
      states = recorder.states();
    }
    VFS::ShutdownVFS();
    return states;
  }

  // Repairs the package file, recording the states the repair's writes leave.
  std::vector<PackageImage> Repair(const PackageImage& state, const std::string& where) {
    state.WriteTo(kPackage);
    const bool clean = Verify(state).empty();
    FlushRecorder recorder(kPackage, state);
    const VFS::RepairReport report = VFS::RepairPackage(kPackage);
    EXPECT_EQ(report.result, clean ? VFS::RepairReport::kClean : VFS::RepairReport::kRepaired)
        << where << List(report.remaining);
    EXPECT_EQ(List(VFS::VerifyPackage(kPackage)), "") << where << ": after the repair";
    return recorder.states();
  }
};

TEST_F(CrashRepairTest, EveryCrashPointLeavesLeftoversThatTheRepairClears) {
  WriteLocalFile("later.bin", std::string(400, 'L'));
  int repaired = 0;
  int finished = 0;
  for (const Scenario& s : Scenarios()) {
    const std::vector<PackageImage> states = CrashStates(s);
    ASSERT_GT(states.size(), 2u) << s.call.name;
    for (size_t i = 1; i < states.size(); ++i) {
      const std::string where = s.call.name + ", crash after state " + std::to_string(i) + " of " +
                                std::to_string(states.size() - 1);
      const std::vector<VFS::Violation> found = Verify(states[i]);
      EXPECT_FALSE(VFS::HasDamage(found)) << where << List(found);
      if (!found.empty()) ++repaired;
      const std::vector<PackageImage> repairStates = Repair(states[i], where);
      ExpectContent(s, where + ", repaired");
      // An add whose entry was written but not counted is finished, not undone.
      if (std::any_of(found.begin(), found.end(), [](const VFS::Violation& v) {
            return v.leftover == VFS::Leftover::kUnindexedRecord && v.repairValue != 0;
          })) {
        ++finished;
        ASSERT_EQ(VFS::InitVFS(), 1);
        EXPECT_EQ(ReadStored(s.call.target), s.call.after) << where;
        VFS::ShutdownVFS();
      }

      // A crash inside the repair leaves leftovers only, and a second repair finishes it.
      for (size_t j = 1; j + 1 < repairStates.size(); ++j) {
        const std::string again = where + ", repair stopped after state " + std::to_string(j);
        const std::vector<VFS::Violation> left = Verify(repairStates[j]);
        EXPECT_FALSE(VFS::HasDamage(left)) << again << List(left);
        Repair(repairStates[j], again);
        ExpectContent(s, again + ", repaired again");
      }

      // The repaired package takes further writes and stays sound.
      ASSERT_EQ(VFS::InitVFS(), 1);
      EXPECT_EQ(VFS::AddFile("c\\later.txt", "later.bin", nullptr), 0) << where;
      EXPECT_EQ(VFS::AddFile("c\\tiny.txt", "first.bin", nullptr), 0) << where;
      EXPECT_EQ(VFS::DelFile("c\\later.txt", nullptr), 0) << where;
      VFS::ShutdownVFS();
      EXPECT_EQ(List(VFS::VerifyPackage(kPackage)), "") << where << ", after further writes";
    }
  }
  // Most crash points leave something to repair; none of them is damage.
  EXPECT_GT(repaired, 30);
  EXPECT_GT(finished, 0);
}

// The repair syncs between its writes: whatever a power cut keeps of them, per sector, is at
// worst a leftover for the next repair, never damage (a free node over a record that a file list
// still reaches would hand that slot to the next add).
TEST_F(CrashRepairTest, APowerCutInsideTheRepairLeavesNoDamage) {
  int drops = 0;
  for (const Scenario& s : Scenarios()) {
    const std::vector<PackageImage> states = CrashStates(s);
    for (size_t i = 1; i < states.size(); ++i) {
      const std::vector<VFS::Violation> found = Verify(states[i]);
      // The states whose repair drops a record: the repair's longest run of writes.
      if (std::none_of(found.begin(), found.end(), [](const VFS::Violation& v) {
            return v.leftover == VFS::Leftover::kUnindexedRecord && v.repairValue == 0;
          })) {
        continue;
      }
      ++drops;
      states[i].WriteTo(kPackage);
      PowerCutLog log(states[i].bytes());
      TestEnv().SetFlushHook([&] { log.Wrote(PackageImage::ReadFrom(kPackage).bytes(), 0); });
      TestEnv().SetSyncHook([&] { log.Synced(); });
      const VFS::RepairReport report = VFS::RepairPackage(kPackage);
      TestEnv().SetFlushHook(nullptr);
      TestEnv().SetSyncHook(nullptr);
      EXPECT_EQ(report.result, VFS::RepairReport::kRepaired) << s.call.name;
      for (const PowerCutLog::Epoch& epoch : log.Epochs()) {
        const CutStates cut(log.images(), epoch, 512);
        for (uint64_t k = 0; k < std::min<uint64_t>(cut.count(), 1024); ++k) {
          const FileBytes state = cut.State(k);
          const std::vector<VFS::Violation> left =
              VFS::VerifyPackageImage(state.data(), state.size());
          EXPECT_FALSE(VFS::HasDamage(left))
              << s.call.name << ", crash state " << i << ", cut state " << k << List(left);
        }
      }
    }
  }
  EXPECT_GT(drops, 0);
}

}  // namespace
}  // namespace vfs_test
