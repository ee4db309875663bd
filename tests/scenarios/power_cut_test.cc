// power_cut_test.cc - the package file as a power cut can leave it during adds, replacements and
// deletes, opened again after the restart.
//
// The flush hook of the test Env records the package file after every write and the sync hook
// marks each sync (power_cut.h). For every run of writes between two syncs, every state a cut
// there can leave is tried, per 512-byte sector and per 4 KiB page (all of them where they are
// few, a sample where they are many): the package must open, every file stored before the
// interrupted call must read back and stay listed, the file being written must hold its old bytes,
// its new bytes or be absent, and VerifyPackage may find only what it finds in some state that a
// process crash at a write leaves. Without the syncs, cuts lose stored files.
//
// VFS_POWER_CUT_STATES sets how many states are tried per run of writes and unit (default 48); the
// long run of scripts/robustness.sh sets more.
#include "support/power_cut.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "format/records.h"
#include "format/verify.h"
#include "support/hooked_env.h"
#include "support/package_builder.h"
#include "support/robustness_fixture.h"
#include "support/stored_files.h"
#include "support/test_env.h"
#include "vfs.h"

namespace vfs_test {
namespace {

const char kPackage[] = "../resources/a.pak";

using Contents = std::map<std::string, std::optional<std::string>>;

std::string Bytes(size_t size, unsigned seed) {
  std::string data(size, '\0');
  std::mt19937 random(seed);
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

// One call of a scenario: `target` gets `data` (nullopt: it is deleted).
struct Step {
  std::string target;
  std::optional<std::string> data;
};

struct Scenario {
  std::string name;
  std::function<PackageImage()> package;
  std::vector<Step> steps;
  // The steps run inside one BeginBatch / EndBatch: until it returns, each file the batch writes
  // may hold any of its versions or be absent.
  bool batch = false;
};

// RobustnessFiles() in a package whose index block has room, with a free slot of 12000 and one of
// 100 bytes and a spare directory node.
PackageImage RoomyPackage() {
  PackageBuilder builder;
  builder.IndexCapacity(16);
  for (const auto& [name, data] : RobustnessFiles()) builder.File(name, data);
  return builder.FreeSlot(12000).FreeSlot(100).FreeDirNode().Build();
}

// RobustnessFiles() with room for three more index entries, no free slot and no spare node: every
// add of a new name is appended.
PackageImage TightPackage() {
  PackageBuilder builder;
  builder.IndexCapacity(9);
  for (const auto& [name, data] : RobustnessFiles()) builder.File(name, data);
  return builder.Build();
}

// Adds of new names into the directories of TightPackage(), twice into some, with new directories
// under the root and under "a\" (beside "a\b\", which gets files too) and a new one under
// "a\b\" (whose node gets its first child and a first file), past the index block's room.
std::vector<Step> BatchOfAdds() {
  std::vector<Step> steps;
  const char* names[] = {"a\\n1.bin", "c\\n2.txt", "a\\b\\n3.dds",    "a\\n4.bin", "n\\n5.txt",
                         "a\\b\\n6",  "c\\n7.txt", "a\\b\\q\\n8.bin", "a\\z\\n9",  "a\\b\\n10.dds"};
  unsigned seed = 20;
  for (const char* name : names) {
    steps.push_back({name, Bytes(200 + 150 * seed % 1700, seed)});
    ++seed;
  }
  return steps;
}

std::vector<Scenario> Scenarios() {
  std::vector<Step> sequence;
  for (int i = 0; i < 20; ++i) {
    switch (i % 5) {
      case 0:
        sequence.push_back({"s\\f" + std::to_string(i) + ".bin", Bytes(400 + 700 * i, i)});
        break;
      case 1:
        sequence.push_back({"a\\x.bin", Bytes(1000 + 900 * i, i)});
        break;
      case 2:
        sequence.push_back({"c\\k" + std::to_string(i) + ".txt", Bytes(90 * i, i)});
        break;
      case 3:
        sequence.push_back({"s\\f" + std::to_string(i - 3) + ".bin", std::nullopt});
        break;
      default:
        sequence.push_back({"d" + std::to_string(i) + "\\e\\n.txt", Bytes(300, i)});
        break;
    }
  }
  return {
      {"add into an empty package",
       [] { return PackageBuilder().Build(); },
       {{"d\\one.bin", Bytes(3000, 1)}}},
      {"add, appended", RoomyPackage, {{"a\\big.bin", Bytes(20000, 2)}}},
      {"add into a free slot", RoomyPackage, {{"a\\small.txt", Bytes(5000, 3)}}},
      {"replace, same size", RoomyPackage, {{"a\\x.bin", Bytes(3000, 4)}}},
      {"replace, bigger", RoomyPackage, {{"a\\x.bin", Bytes(30000, 5)}}},
      {"replace, smaller", RoomyPackage, {{"a\\x.bin", Bytes(2500, 6)}}},
      {"delete", RoomyPackage, {{"c\\del.txt", std::nullopt}}},
      {"new directory", RoomyPackage, {{"n\\m\\new.txt", Bytes(700, 7)}}},
      {"new index block", [] { return RobustnessPackage(); }, {{"a\\more.txt", Bytes(90, 8)}}},
      {"20 operations", RoomyPackage, sequence},
      {"5 adds in a batch",
       RoomyPackage,
       {{"a\\b1.bin", Bytes(900, 9)},
        {"a\\b2.bin", Bytes(4000, 10)},
        {"c\\b3.bin", Bytes(100, 11)},
        {"a\\x.bin", Bytes(1200, 12)},
        {"e\\b5.bin", Bytes(600, 13)}},
       true},
      {"a batch of 10 adds", TightPackage, BatchOfAdds(), true},
  };
}

int StatesPerRun() {
  const char* text = std::getenv("VFS_POWER_CUT_STATES");
  const int n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : 48;
}

// A violation's rule without the offsets in its text, and whether the verifier takes it for a
// leftover: a count left behind is a leftover in some states and damage in others.
std::string RuleOf(const VFS::Violation& v) {
  std::string rule = v.rule;
  const size_t digit = rule.find_first_of("0123456789");
  if (digit != std::string::npos) rule = rule.substr(0, digit) + "...";
  return v.what + ": " + rule + (v.leftover == VFS::Leftover::kNone ? "" : " (leftover)");
}

// The bytes of the record a violation names.
size_t RecordSize(const std::string& what) {
  if (what == "PackageHeader") return sizeof(VFS::PackageHeader);
  if (what == "IndexBlock") return sizeof(VFS::IndexBlock);
  if (what == "IndexEntry") return sizeof(VFS::IndexEntry);
  if (what == "FileRecord") return sizeof(VFS::FileRecord);
  if (what == "SpaceBlock") return sizeof(VFS::SpaceBlock);
  if (what == "DirNode") return sizeof(VFS::DirNode);
  return 1;
}

struct Tally {
  uint64_t tried = 0;
  uint64_t lost = 0;      // states in which a file stored before the call is lost or damaged
  uint64_t foreign = 0;   // states in which the written file reads bytes of neither version
  uint64_t unopened = 0;  // states that do not open
  uint64_t findings = 0;  // states with a finding that no process crash leaves
  // States whose only such finding is a record that straddles two units and holds part of one
  // version and part of another (a torn write), while every file reads as it should.
  uint64_t torn = 0;
};

class PowerCutTest : public VfsTest {
 protected:
  struct Recording {
    PowerCutLog log{FileBytes()};
    std::vector<Contents> contents;  // before each step, and after the last
  };

  // Runs `scenario` at `level` with the package as it starts and records its writes and syncs.
  Recording Record(const Scenario& scenario, int level) {
    Recording recording;
    const PackageImage start = scenario.package();
    start.WriteTo(kPackage);
    recording.log = PowerCutLog(start.bytes());
    Contents contents;
    EXPECT_TRUE(VFS::SetDurability(level));
    EXPECT_EQ(VFS::InitVFS(), 1);
    // What the package stores as it starts, read through the library.
    for (const char* dir : {"", "a\\", "a\\b\\", "c\\"}) {
      for (const std::string& name : ListStored(dir)) contents[name] = ReadStored(name);
    }
    int step = 0;
    TestEnv().SetFlushHook(
        [&] { recording.log.Wrote(PackageImage::ReadFrom(kPackage).bytes(), step); });
    TestEnv().SetSyncHook([&] { recording.log.Synced(); });
    if (scenario.batch) VFS::BeginBatch();
    for (; step < static_cast<int>(scenario.steps.size()); ++step) {
      const Step& s = scenario.steps[step];
      recording.contents.push_back(contents);
      int result = 0;
      if (s.data) {
        WriteLocalFile("source.bin", *s.data);
        result = VFS::AddFile(s.target.c_str(), "source.bin", nullptr);
      } else {
        result = VFS::DelFile(s.target.c_str(), nullptr);
      }
      EXPECT_EQ(result, 0) << scenario.name << ", step " << step;
      if (s.data) {
        contents[s.target] = s.data;
      } else {
        contents.erase(s.target);
      }
    }
    recording.contents.push_back(contents);
    if (scenario.batch) {
      step = static_cast<int>(scenario.steps.size()) - 1;  // the batch's syncs count as its last
      EXPECT_EQ(VFS::EndBatch(), 0) << scenario.name;
    }
    TestEnv().SetFlushHook(nullptr);
    TestEnv().SetSyncHook(nullptr);
    VFS::ShutdownVFS();
    VFS::SetDurability(VFS::kDurabilityFull);
    return recording;
  }

  // Opens `state` as the package after a restart and counts what it loses.
  void Check(const Recording& recording, const PowerCutLog::Epoch& epoch, const FileBytes& state,
             size_t unit, const std::set<std::string>& crashRules, const std::string& where,
             Tally* tally) {
    ++tally->tried;
    PackageImage image;
    image.bytes() = state;
    image.WriteTo(kPackage);
    if (VFS::InitVFS() != 1) {
      ++tally->unopened;
      Report(where + ": the package does not open");
      VFS::ShutdownVFS();
      return;
    }
    const bool batch = scenario_->batch;
    const int first = batch ? 0 : *epoch.steps.begin();
    const int last = batch ? static_cast<int>(scenario_->steps.size()) - 1 : *epoch.steps.rbegin();
    auto versionAt = [&recording](int step, const std::string& name) {
      const auto found = recording.contents[step].find(name);
      return found != recording.contents[step].end() ? found->second : std::nullopt;
    };
    std::set<std::string> names;
    for (int step = first; step <= last + 1; ++step) {
      for (const auto& entry : recording.contents[step]) names.insert(entry.first);
    }
    bool lost = false;
    bool foreign = false;
    for (const std::string& name : names) {
      // A file that the epoch's calls write may hold any version it had from before the first of
      // them to after the last; every other file holds what it held before them.
      bool written = false;
      for (int step = first; step <= last; ++step) {
        written = written || scenario_->steps[step].target == name;
      }
      std::vector<std::optional<std::string>> allowed;
      for (int step = first; step <= (written ? last + 1 : first); ++step) {
        allowed.push_back(versionAt(step, name));
      }
      if (written) allowed.push_back(std::nullopt);  // absent, as when a crash stops the call
      const std::optional<std::string> got = ReadStored(name);
      if (std::find(allowed.begin(), allowed.end(), got) != allowed.end()) {
        if (!written && got) {
          const std::string dir = name.substr(0, name.rfind('\\') + 1);
          const std::vector<std::string> listed = ListStored(dir);
          if (std::find(listed.begin(), listed.end(), name) == listed.end()) {
            lost = true;
            Report(where + ": " + name + " is no longer listed");
          }
        }
        continue;
      }
      (written ? foreign : lost) = true;
      Report(where + ": " + name + " reads " +
             (got ? std::to_string(got->size()) + " bytes" : std::string("absent")) +
             (written ? ", neither of its versions" : ", not what it held"));
    }
    VFS::ShutdownVFS();
    tally->lost += lost;
    tally->foreign += foreign;
    bool torn = false;
    for (const VFS::Violation& v : VFS::VerifyPackageImage(state.data(), state.size())) {
      if (crashRules.count(RuleOf(v)) != 0) continue;
      if (!lost && !foreign && IsTorn(recording, epoch, state, v, unit)) {
        torn = true;
        continue;
      }
      ++tally->findings;
      Report(where + ": VerifyPackage finds \"" + RuleOf(v) + "\", which no process crash leaves");
      return;
    }
    tally->torn += torn;
  }

  // Whether the record `v` names straddles a unit boundary and holds there bytes that no image of
  // the epoch holds: parts of two versions, as a write torn by the cut leaves it.
  static bool IsTorn(const Recording& recording, const PowerCutLog::Epoch& epoch,
                     const FileBytes& state, const VFS::Violation& v, size_t unit) {
    const size_t begin = static_cast<size_t>(v.offset);
    const size_t end = begin + RecordSize(v.what);
    if (end > state.size() || begin / unit == (end - 1) / unit) return false;
    std::vector<size_t> images{epoch.durable};
    images.insert(images.end(), epoch.writes.begin(), epoch.writes.end());
    for (size_t i : images) {
      const FileBytes& image = recording.log.images()[i];
      if (end <= image.size() &&
          std::equal(state.begin() + begin, state.begin() + end, image.begin() + begin)) {
        return false;
      }
    }
    return true;
  }

  // Tries the states of every epoch of `recording` per sector and per page.
  // The rules found in a process crash are those of `crashes` (null: `recording`): a batch's
  // states are held to those of the same calls made one by one, which write in the order whose
  // every crash point the crash tests prove sound.
  std::map<size_t, Tally> TryCuts(const Scenario& scenario, const Recording& recording, int perRun,
                                  const Recording* crashes = nullptr) {
    std::set<std::string> crashRules;
    for (const FileBytes& image : (crashes != nullptr ? *crashes : recording).log.images()) {
      for (const VFS::Violation& v : VFS::VerifyPackageImage(image.data(), image.size())) {
        crashRules.insert(RuleOf(v));
      }
    }
    scenario_ = &scenario;
    std::map<size_t, Tally> tallies;
    std::mt19937_64 random(20270103);
    const std::vector<PowerCutLog::Epoch> epochs = recording.log.Epochs();
    for (size_t unit : {size_t{512}, size_t{4096}}) {
      for (size_t e = 0; e < epochs.size(); ++e) {
        const CutStates states(recording.log.images(), epochs[e], unit);
        const std::string where = scenario.name + ", " + std::to_string(unit) +
                                  "-byte units, run of writes " + std::to_string(e + 1) + " of " +
                                  std::to_string(epochs.size());
        std::unordered_set<std::string> seen;
        const bool all = states.count() <= static_cast<uint64_t>(perRun);
        const uint64_t n = all ? states.count() : static_cast<uint64_t>(perRun);
        for (uint64_t i = 0; i < n; ++i) {
          const FileBytes state = all ? states.State(i) : states.Sample(&random);
          if (!seen.insert(std::string(state.begin(), state.end())).second) continue;
          Check(recording, epochs[e], state, unit, crashRules, where, &tallies[unit]);
        }
      }
    }
    return tallies;
  }

  // A failure, reported for the first few states of a run only (the tallies count them all).
  void Report(const std::string& what) {
    if (quiet_ || ++reported_ > 10) return;
    ADD_FAILURE() << what;
  }

  const Scenario* scenario_ = nullptr;
  int reported_ = 0;
  bool quiet_ = false;
};

TEST_F(PowerCutTest, EveryCutLeavesWhatAProcessCrashLeaves) {
  const int perRun = StatesPerRun();
  for (const int level : {VFS::kDurabilityOrdered, VFS::kDurabilityFull}) {
    for (const Scenario& scenario : Scenarios()) {
      const Recording recording = Record(scenario, level);
      ASSERT_FALSE(HasFailure()) << scenario.name;
      std::optional<Recording> oneByOne;
      if (scenario.batch) {
        Scenario alone = scenario;
        alone.batch = false;
        oneByOne = Record(alone, level);
      }
      const std::map<size_t, Tally> tallies =
          TryCuts(scenario, recording, perRun, oneByOne ? &*oneByOne : nullptr);
      for (const auto& [unit, t] : tallies) {
        RecordFigure(
            "powercut level=" + std::string(level == VFS::kDurabilityFull ? "full" : "ordered") +
            " scenario=\"" + scenario.name + "\" unit=" + std::to_string(unit) +
            " steps=" + std::to_string(scenario.steps.size()) +
            " syncs=" + std::to_string(recording.log.syncs()) +
            " runs=" + std::to_string(recording.log.Epochs().size()) +
            " states=" + std::to_string(t.tried) + " lost=" + std::to_string(t.lost) +
            " foreign=" + std::to_string(t.foreign) + " unopened=" + std::to_string(t.unopened) +
            " findings=" + std::to_string(t.findings) + " torn=" + std::to_string(t.torn));
      }
    }
  }
}

// The simulator finds what the syncs prevent: without them a cut of a plain add loses files.
TEST_F(PowerCutTest, WithoutSyncsCutsLoseStoredFiles) {
  const Scenario scenario = Scenarios()[1];  // add, appended
  const Recording recording = Record(scenario, VFS::kDurabilityNone);
  EXPECT_EQ(recording.log.syncs(), 0);
  quiet_ = true;
  uint64_t lost = 0;
  for (const auto& entry : TryCuts(scenario, recording, 256)) lost += entry.second.lost;
  EXPECT_GT(lost, 0u);
}

}  // namespace
}  // namespace vfs_test
