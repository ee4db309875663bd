// batch_test.cc - adds grouped by BeginBatch / EndBatch: the package bytes they leave, the syncs
// they cost, what a failure inside the batch leaves, and what other threads and other holders of
// the package meet while the batch is open. (What a power cut inside one leaves:
// power_cut_test.cc.)
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "format/verify.h"
#include "package/package.h"
#include "platform/env.h"
#include "support/fault_loop.h"
#include "support/hooked_env.h"
#include "support/package_builder.h"
#include "support/robustness_fixture.h"
#include "support/stored_files.h"
#include "support/test_env.h"
#include "vfs.h"

namespace vfs_test {
namespace {

const char kPackage[] = "../resources/a.pak";

std::string Data(size_t size, unsigned seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(seed * 131 + i * 7 + i / 251);
  return data;
}

// One call: `target` gets the bytes of local `source` (empty: it is deleted).
struct Call {
  std::string target;
  std::string source;
};

// RobustnessFiles() with room for three more index entries and nothing free: adds of new names
// are appended.
PackageImage TightPackage() {
  PackageBuilder builder;
  builder.IndexCapacity(9);
  for (const auto& [name, data] : RobustnessFiles()) builder.File(name, data);
  return builder.Build();
}

class BatchTest : public VfsTest {
 protected:
  void SetUp() override {
    VfsTest::SetUp();
    VFS::SetAddMessage(false);
    WriteLocalFile("small.bin", Data(300, 1));
    WriteLocalFile("other.bin", Data(1700, 2));
    WriteLocalFile("tiny.bin", Data(60, 3));
    WriteLocalFile("big.bin", Data(20000, 4));
  }
  void TearDown() override {
    TestEnv().SetSyncHook(nullptr);
    TestEnv().SetFaultHook(nullptr);
    VFS::SetDurability(VFS::kDurabilityFull);
    VfsTest::TearDown();
  }

  // Runs `calls` on `start` at `level`, inside one batch or one by one; the package's bytes after
  // EndBatch (or the last call), and each call's result in `*results`.
  std::vector<uint8_t> Run(const PackageImage& start, const std::vector<Call>& calls, int level,
                           bool batch, std::vector<int>* results) {
    start.WriteTo(kPackage);
    VFS::SetDurability(level);
    EXPECT_EQ(VFS::InitVFS(), 1);
    if (batch) VFS::BeginBatch();
    for (const Call& call : calls) {
      results->push_back(call.source.empty()
                             ? VFS::DelFile(call.target.c_str(), nullptr)
                             : VFS::AddFile(call.target.c_str(), call.source.c_str(), nullptr));
    }
    if (batch) results->push_back(VFS::EndBatch());
    std::vector<uint8_t> bytes = PackageImage::ReadFrom(kPackage).bytes();
    VFS::ShutdownVFS();
    return bytes;
  }

  // How many syncs `calls` cost.
  int Syncs(const std::function<void()>& calls) {
    int syncs = 0;
    TestEnv().SetSyncHook([&syncs] { ++syncs; });
    calls();
    TestEnv().SetSyncHook(nullptr);
    return syncs;
  }
};

// The same calls leave the same package bytes whether a batch groups them or not, also where the
// batch has to write out what it held part-way (a free slot taken, a replacement, a delete).
TEST_F(BatchTest, TheSameCallsLeaveTheSameBytes) {
  struct Case {
    const char* name;
    std::function<PackageImage()> start;
    std::vector<Call> calls;
  };
  const std::vector<Case> cases = {
      {"new names into stored directories",
       TightPackage,
       {{"a\\n1", "small.bin"},
        {"c\\n2", "other.bin"},
        {"a\\n3", "tiny.bin"},
        {"a\\b\\n4", "small.bin"}}},
      {"new directories and a new index block",
       TightPackage,
       {{"a\\n1", "small.bin"},
        {"n\\x\\f1", "tiny.bin"},
        {"a\\z\\f2", "other.bin"},
        {"a\\b\\q\\f3", "small.bin"},
        {"a\\b\\f4", "tiny.bin"},
        {"c\\f5", "big.bin"}}},
      {"a free slot taken between appended adds",
       [] { return RobustnessPackage(); },
       {{"a\\big", "big.bin"}, {"c\\t", "tiny.bin"}, {"a\\n2", "big.bin"}}},
      {"a replacement and a delete between adds",
       TightPackage,
       {{"a\\n1", "small.bin"},
        {"a\\x.bin", "tiny.bin"},
        {"a\\n2", "other.bin"},
        {"c\\del.txt", ""},
        {"c\\n3", "small.bin"},
        {"a\\n1", "big.bin"}}},
      {"refused and failed calls in between",
       TightPackage,
       {{"a\\n1", "small.bin"}, {"a\\n2", "missing.bin"}, {"c\\gone", ""}, {"a\\n3", "other.bin"}}},
  };
  for (const Case& c : cases) {
    std::vector<int> alone;
    const std::vector<uint8_t> expected =
        Run(c.start(), c.calls, VFS::kDurabilityOrdered, false, &alone);
    for (const int level : {VFS::kDurabilityNone, VFS::kDurabilityOrdered, VFS::kDurabilityFull}) {
      std::vector<int> grouped;
      const std::vector<uint8_t> got = Run(c.start(), c.calls, level, true, &grouped);
      ASSERT_EQ(grouped.back(), 0) << c.name;  // EndBatch
      grouped.pop_back();
      EXPECT_EQ(grouped, alone) << c.name << ", level " << level;
      EXPECT_TRUE(got == expected) << c.name << ", level " << level;
    }
  }
}

// A thousand adds of new names into stored directories sync 4 times at the ordered level, 5 at
// the full one, whatever their number; one add alone still syncs 4 times.
TEST_F(BatchTest, AThousandAddsSyncAsOftenAsOne) {
  for (const int level : {VFS::kDurabilityOrdered, VFS::kDurabilityFull}) {
    TightPackage().WriteTo(kPackage);
    VFS::SetDurability(level);
    ASSERT_EQ(VFS::InitVFS(), 1);
    const char* dirs[] = {"a\\", "c\\", "a\\b\\"};
    const int syncs = Syncs([&] {
      VFS::BeginBatch();
      for (int i = 0; i < 1000; ++i) {
        const std::string name = dirs[i % 3] + std::string("f") + std::to_string(i);
        ASSERT_EQ(VFS::AddFile(name.c_str(), i % 2 ? "small.bin" : "tiny.bin", nullptr), 0);
      }
      EXPECT_EQ(VFS::EndBatch(), 0);
    });
    EXPECT_EQ(syncs, level == VFS::kDurabilityFull ? 5 : 4);
    VFS::ShutdownVFS();
    ASSERT_EQ(VFS::InitVFS(), 1);
    EXPECT_EQ(ReadStored("a\\b\\f998"), Data(60, 3));
    EXPECT_EQ(ListStored("c\\").size(), 333u + 3u);
    VFS::ShutdownVFS();
    EXPECT_TRUE(VFS::VerifyPackage(kPackage).empty());
  }
  TightPackage().WriteTo(kPackage);
  VFS::SetDurability(VFS::kDurabilityOrdered);
  ASSERT_EQ(VFS::InitVFS(), 1);
  EXPECT_EQ(Syncs([] { EXPECT_EQ(VFS::AddFile("a\\one", "small.bin", nullptr), 0); }), 4);
  VFS::ShutdownVFS();
}

// Past 4 MiB held, a package writes out what it holds in its four phases and the batch goes on:
// the writes then land in the order the calls made them, and the package reads back whole.
TEST_F(BatchTest, PastItsCapABatchWritesOutAndGoesOn) {
  TightPackage().WriteTo(kPackage);
  VFS::SetDurability(VFS::kDurabilityOrdered);
  ASSERT_EQ(VFS::InitVFS(), 1);
  constexpr int kAdds = 20000;  // about 250 bytes held each
  const char* dirs[] = {"a\\", "c\\", "a\\b\\"};
  const int syncs = Syncs([&] {
    VFS::BeginBatch();
    for (int i = 0; i < kAdds; ++i) {
      const std::string name = dirs[i % 3] + std::string("f") + std::to_string(i);
      ASSERT_EQ(VFS::AddFile(name.c_str(), "tiny.bin", nullptr), 0);
    }
    EXPECT_EQ(VFS::EndBatch(), 0);
  });
  EXPECT_GE(syncs, 8);
  EXPECT_LE(syncs, 16);
  VFS::ShutdownVFS();
  EXPECT_TRUE(VFS::VerifyPackage(kPackage).empty());
  ASSERT_EQ(VFS::InitVFS(), 1);
  EXPECT_EQ(ListStored("c\\").size(), 6667u + 3u);
  EXPECT_EQ(ReadStored("a\\b\\f19997"), Data(60, 3));
  VFS::ShutdownVFS();
}

// Every write, and every sync, of a batch failed in turn: the call that met it reports 6, or
// EndBatch does when it met it in writing out what the batch held (the replacement in the middle
// writes out what the adds before it held); the package opens without damage, every other file
// stored before reads back, and each file the batch writes reads one of its versions or is absent
// (its new bytes when its call and EndBatch both returned 0). A replacement stopped between its
// delete's moved index entry and the count leaves a repeated entry that the verifier takes for
// damage, in a batch or not: the package with the replacement is only read.
TEST_F(BatchTest, AFailureInsideTheBatchLeavesASoundPackage) {
  std::vector<Call> calls = {{"a\\n1", "small.bin"},
                             {"n\\m\\n2", "other.bin"},
                             {"c\\n3", "tiny.bin"},
                             {"a\\b\\n4", "small.bin"},
                             {"a\\n5", "big.bin"}};
  std::vector<std::string> sources = {Data(300, 1), Data(1700, 2), Data(60, 3), Data(300, 1),
                                      Data(20000, 4)};
  for (const bool replacing : {false, true}) {
    if (replacing) {
      calls.insert(calls.begin() + 2, {"a\\x.bin", "tiny.bin"});
      sources.insert(sources.begin() + 2, Data(60, 3));
    }
    for (const IoOp op : {IoOp::kWrite, IoOp::kSync}) {
      std::vector<int> results;
      const int met = RunFaultLoop(
          op,
          [&] {
            TightPackage().WriteTo(kPackage);
            VFS::SetDurability(VFS::kDurabilityOrdered);
            ASSERT_EQ(VFS::InitVFS(), 1);
            results.clear();
          },
          [&] {
            VFS::BeginBatch();
            for (const Call& call : calls) {
              results.push_back(VFS::AddFile(call.target.c_str(), call.source.c_str(), nullptr));
            }
            return VFS::EndBatch();
          },
          [&](const InjectedFault& fault, int endBatch) {
            const std::string where = fault.Describe();
            bool failed = endBatch != 0;
            for (const int rc : results) {
              EXPECT_TRUE(rc == 0 || rc == 6) << where;
              failed = failed || rc != 0;
            }
            EXPECT_TRUE(endBatch == 0 || endBatch == 6) << where;
            EXPECT_EQ(failed, fault.met) << where;
            VFS::ShutdownVFS();
            if (!replacing) {
              EXPECT_FALSE(VFS::HasDamage(VFS::VerifyPackage(kPackage))) << where;
            }
            ASSERT_EQ(VFS::InitVFS(), 1) << where;
            for (const auto& [name, data] : RobustnessFiles()) {
              if (name != "a\\x.bin") {
                EXPECT_EQ(ReadStored(name), data) << where << ": " << name;
              }
            }
            for (size_t i = 0; i < calls.size(); ++i) {
              const std::optional<std::string> got = ReadStored(calls[i].target);
              const auto old = RobustnessFiles().find(calls[i].target);
              if (results[i] == 0 && endBatch == 0) {
                EXPECT_EQ(got, sources[i]) << where << ": " << calls[i].target;
              } else if (got && *got != sources[i]) {
                EXPECT_TRUE(old != RobustnessFiles().end() && *got == old->second)
                    << where << ": " << calls[i].target;
              }
            }
            VFS::ShutdownVFS();
          });
      EXPECT_GE(met, op == IoOp::kSync ? 4 : 10) << IoOpName(op);
    }
  }
}

// While a batch holds writes back, another thread reading the stored files and the added ones
// reads their bytes, and another holder of the package file cannot take a lock on it (another
// process's open is refused as in use, kInUseElsewhere) until EndBatch; then it can.
TEST_F(BatchTest, OthersMeetTheBatchAsItIsHeld) {
  TightPackage().WriteTo(kPackage);
  VFS::SetDurability(VFS::kDurabilityOrdered);
  ASSERT_EQ(VFS::InitVFS(), 1);
  VFS::BeginBatch();
  ASSERT_EQ(VFS::AddFile("a\\first", "other.bin", nullptr), 0);
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread reader([&] {
    while (!done.load()) {
      for (const auto& [name, data] : RobustnessFiles()) {
        if (ReadStored(name) != data) ++wrong;
      }
      if (ReadStored("a\\first") != Data(1700, 2)) ++wrong;
    }
  });
  for (int i = 0; i < 200; ++i) {
    const std::string name = (i % 2 ? "a\\b\\g" : "c\\g") + std::to_string(i);
    ASSERT_EQ(VFS::AddFile(name.c_str(), "small.bin", nullptr), 0);
  }
  done = true;
  reader.join();
  EXPECT_EQ(wrong.load(), 0);

  using VFS::platform::File;
  std::unique_ptr<File> other = VFS::platform::DefaultEnv()->Open(kPackage, "r+b");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->SetLock(File::LockMode::kShared), File::LockResult::kBusy);
  {
    VFS::Package another;  // as another process opens it
    EXPECT_FALSE(another.OpenPackage("p", kPackage));
    EXPECT_TRUE(another.lock().refused);
  }
  EXPECT_EQ(VFS::EndBatch(), 0);
  EXPECT_EQ(other->SetLock(File::LockMode::kShared), File::LockResult::kDone);
  other.reset();
  EXPECT_EQ(ReadStored("c\\g198"), Data(300, 1));
  VFS::ShutdownVFS();
}

}  // namespace
}  // namespace vfs_test
