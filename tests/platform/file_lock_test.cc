// file_lock_test.cc - File::SetLock of the platform's Env: which locks two Files of one file take
// together, conversions, release, the access a lock needs, and that a lock never hinders the data.
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <memory>
#include <string>

#include "platform/env.h"
#include "support/package_builder.h"
#include "support/test_env.h"

namespace vfs_test {
namespace {

using VFS::platform::File;
using Mode = File::LockMode;
using Result = File::LockResult;

std::unique_ptr<File> OpenFile(const char* mode) {
  return VFS::platform::DefaultEnv()->Open("f", mode);
}

class FileLockTest : public VfsTest {
 protected:
  void SetUp() override {
    VfsTest::SetUp();
    WriteLocalFile("f", "0123456789");
  }
};

// Two Files of one file in one process are two holders: what the second gets while the first
// holds a lock.
TEST_F(FileLockTest, TwoFilesOfOneFileAreTwoHolders) {
  struct Case {
    Mode first;
    Mode second;
    Result expected;
  };
  const Case cases[] = {
      {Mode::kNone, Mode::kShared, Result::kDone},
      {Mode::kNone, Mode::kExclusive, Result::kDone},
      {Mode::kShared, Mode::kShared, Result::kDone},
      {Mode::kShared, Mode::kExclusive, Result::kBusy},
      {Mode::kExclusive, Mode::kShared, Result::kBusy},
      {Mode::kExclusive, Mode::kExclusive, Result::kBusy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.first) * 10 + static_cast<int>(c.second));
    std::unique_ptr<File> a = OpenFile("r+b");
    std::unique_ptr<File> b = OpenFile("r+b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->SetLock(c.first), Result::kDone);
    EXPECT_EQ(b->SetLock(c.second), c.expected);
    // A refusal changes nothing: the first still holds its lock.
    if (c.expected == Result::kBusy) {
      EXPECT_EQ(OpenFile("r+b")->SetLock(c.second), Result::kBusy);
    }
  }
}

TEST_F(FileLockTest, ConversionsAndRelease) {
  std::unique_ptr<File> a = OpenFile("r+b");
  std::unique_ptr<File> b = OpenFile("r+b");
  ASSERT_EQ(a->SetLock(Mode::kShared), Result::kDone);
  ASSERT_EQ(b->SetLock(Mode::kShared), Result::kDone);
  EXPECT_EQ(a->SetLock(Mode::kExclusive), Result::kBusy);  // b shares it
  // The refused conversion kept a's shared lock: b cannot become exclusive either.
  EXPECT_EQ(b->SetLock(Mode::kExclusive), Result::kBusy);
  ASSERT_EQ(b->SetLock(Mode::kNone), Result::kDone);
  ASSERT_EQ(a->SetLock(Mode::kExclusive), Result::kDone);
  EXPECT_EQ(b->SetLock(Mode::kShared), Result::kBusy);
  // Another File of the file opened and closed in this process does not take a's lock with it.
  OpenFile("rb").reset();
  EXPECT_EQ(b->SetLock(Mode::kShared), Result::kBusy);
  ASSERT_EQ(a->SetLock(Mode::kShared), Result::kDone);  // back to shared, never unlocked
  EXPECT_EQ(b->SetLock(Mode::kExclusive), Result::kBusy);
  EXPECT_EQ(b->SetLock(Mode::kShared), Result::kDone);
  ASSERT_EQ(b->SetLock(Mode::kNone), Result::kDone);
  ASSERT_EQ(a->SetLock(Mode::kExclusive), Result::kDone);
  a.reset();  // destroyed with its lock
  EXPECT_EQ(b->SetLock(Mode::kExclusive), Result::kDone);
}

TEST_F(FileLockTest, ExclusiveNeedsAFileOpenForWriting) {
  std::unique_ptr<File> reading = OpenFile("rb");
  EXPECT_EQ(reading->SetLock(Mode::kExclusive), Result::kUnsupported);
  EXPECT_EQ(reading->SetLock(Mode::kShared), Result::kDone);
  EXPECT_EQ(OpenFile("r+b")->SetLock(Mode::kExclusive), Result::kBusy);
}

TEST_F(FileLockTest, ALockNeverHindersTheData) {
  std::unique_ptr<File> holder = OpenFile("r+b");
  ASSERT_EQ(holder->SetLock(Mode::kExclusive), Result::kDone);
  std::unique_ptr<File> other = OpenFile("r+b");
  ASSERT_TRUE(other->WriteAt(2, "ab", 2));
  ASSERT_TRUE(other->SeekToEnd());
  ASSERT_TRUE(other->Write("tail", 4));
  ASSERT_TRUE(other->Flush());
  char buffer[14] = {};
  EXPECT_EQ(other->ReadPositional(0, buffer, sizeof buffer), sizeof buffer);
  EXPECT_EQ(std::string(buffer, sizeof buffer), "01ab456789tail");
  EXPECT_EQ(holder->ReadPositional(0, buffer, sizeof buffer), sizeof buffer);
  ASSERT_TRUE(holder->WriteAt(0, "X", 1));
  ASSERT_TRUE(holder->Flush());
  other.reset();
  EXPECT_EQ(ReadLocalFile("f"), "X1ab456789tail");
}

#if !defined(_WIN32)
// Another process meets the lock like another File, and a program started with exec does not
// inherit the descriptor.
TEST_F(FileLockTest, AnotherProcessMeetsTheLock) {
  std::unique_ptr<File> holder = OpenFile("r+b");
  ASSERT_EQ(holder->SetLock(Mode::kShared), Result::kDone);
  EXPECT_NE(fcntl(fileno(holder->HostStream()), F_GETFD) & FD_CLOEXEC, 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::unique_ptr<File> own = OpenFile("r+b");
    const bool ok = own != nullptr && own->SetLock(Mode::kExclusive) == Result::kBusy &&
                    own->SetLock(Mode::kShared) == Result::kDone;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
#endif

}  // namespace
}  // namespace vfs_test
