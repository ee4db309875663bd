// repair_call_test.cc - RepairPackage clears the leftovers of an interrupted write, writes nothing
// into a damaged package or one that is open, and tells each refusal by its code.
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "format/records.h"
#include "format/verify.h"
#include "platform/env.h"
#include "support/package_builder.h"
#include "support/test_env.h"
#include "vfs.h"

namespace vfs_test {
namespace {

const char kPackage[] = "p.pak";

std::vector<char> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

enum class State { kLeftovers, kDamaged };

// A package whose last add stopped before it wrote the index block's count (two leftovers: the
// record that no counted place names, and the header's count), or whose header counts more files
// than an add leaves (damage).
void WritePackage(State state) {
  PackageImage image = PackageBuilder().File("a\\1", "one").File("a\\2", "two").Build();
  const uint32_t count = state == State::kLeftovers ? 1 : 7;
  image.Put(state == State::kLeftovers ? 240 + 4 : 4, &count, 4);
  image.WriteTo(kPackage);
}

class RepairCallTest : public VfsTest {};

TEST_F(RepairCallTest, ClearsLeftoversAndRefusesEverythingElseWithoutWriting) {
  VFS::RepairCounts counts{9, 9};
  EXPECT_EQ(VFS::RepairPackage(nullptr, &counts), VFS::kBadName);
  EXPECT_EQ(counts.cleared + counts.remaining, 0u);
  EXPECT_EQ(VFS::RepairPackage("", nullptr), VFS::kBadName);
  EXPECT_EQ(VFS::RepairPackage("missing.pak", &counts), VFS::kNoPackage);

  // Leftovers: cleared, and a second run finds nothing to do.
  WritePackage(State::kLeftovers);
  ASSERT_FALSE(VFS::VerifyPackage(kPackage).empty());
  EXPECT_EQ(VFS::RepairPackage(kPackage, &counts), VFS::kOk);
  EXPECT_EQ(counts.cleared, 2u);
  EXPECT_EQ(counts.remaining, 0u);
  EXPECT_TRUE(VFS::VerifyPackage(kPackage).empty());
  const std::vector<char> repaired = Bytes(kPackage);
  EXPECT_EQ(VFS::RepairPackage(kPackage, &counts), VFS::kOk);
  EXPECT_EQ(counts.cleared, 0u);
  EXPECT_EQ(Bytes(kPackage), repaired);
  ASSERT_EQ(VFS::MountPackage(kPackage, 0), VFS::kOk);
  EXPECT_TRUE(VFS::FileExist("a/1") && VFS::FileExist("a/2"));

  // Registered in this process: refused until it is unmounted.
  EXPECT_EQ(VFS::RepairPackage(kPackage, &counts), VFS::kInUse);
  ASSERT_EQ(VFS::UnmountPackage(kPackage), VFS::kOk);

  // Damage: nothing is written, and the message names a finding.
  WritePackage(State::kDamaged);
  const std::vector<char> damaged = Bytes(kPackage);
  EXPECT_EQ(VFS::RepairPackage(kPackage, &counts), VFS::kNotAPackage);
  EXPECT_GT(counts.remaining, 0u);
  EXPECT_EQ(Bytes(kPackage), damaged);
  EXPECT_NE(std::string(VFS::LastErrorMessage()).find(kPackage), std::string::npos);

  // Another holder of the file (as another process would be): refused at once.
  WritePackage(State::kLeftovers);
  const std::vector<char> leftover = Bytes(kPackage);
  std::unique_ptr<VFS::platform::File> other = VFS::platform::CurrentEnv()->Open(kPackage, "r+b");
  ASSERT_NE(other, nullptr);
  if (other->SetLock(VFS::platform::File::LockMode::kShared) ==
      VFS::platform::File::LockResult::kDone) {
    EXPECT_EQ(VFS::RepairPackage(kPackage, &counts), VFS::kInUseElsewhere);
    EXPECT_EQ(Bytes(kPackage), leftover);
  }
  other.reset();
  EXPECT_EQ(VFS::RepairPackage(kPackage, &counts), VFS::kOk);
  EXPECT_EQ(counts.cleared, 2u);
}

}  // namespace
}  // namespace vfs_test
