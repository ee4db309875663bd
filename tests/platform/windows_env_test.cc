// windows_env_test.cc - the Win32 Env: what opens, package names matched as on POSIX (short names
// set aside), copies deleted on close, file identity, the debug channel, 64-bit offsets, the time a
// source tells of itself.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "support/local_os.h"
#include "support/package_builder.h"
#include "support/test_env.h"

namespace vfs_test {
namespace {

using VFS::platform::DefaultEnv;
using VFS::platform::File;
using VFS::platform::TempFileKind;

class WindowsEnvTest : public VfsTest {};

TEST_F(WindowsEnvTest, OnlyRegularFilesOpen) {
  std::filesystem::create_directory("dir");
  WriteLocalFile("file", "data");
  struct Case {
    const char* path;
    const char* mode;
    int error;  // 0: opens
  };
  // The device names NUL and CON need no file to exist, so they show that a name which opens is
  // still refused when it is no regular file.
  const Case cases[] = {
      {"file", "rb", 0},    {"file", "r+b", 0},  {"dir", "rb", EISDIR},   {"dir", "r+b", EISDIR},
      {"NUL", "rb", EINVAL}, {"CON", "rb", EINVAL}, {"missing", "rb", ENOENT},
  };
  for (const Case& c : cases) {
    // Cleared for each case so that a stale value cannot pass: "dir" expects EISDIR in both modes,
    // and the second check would otherwise accept what the first left behind.
    errno = 0;
    std::unique_ptr<File> file = DefaultEnv()->Open(c.path, c.mode);
    EXPECT_EQ(file != nullptr, c.error == 0) << c.path << " " << c.mode;
    if (c.error != 0) {
      EXPECT_EQ(errno, c.error) << c.path << " " << c.mode;
    }
  }
}

TEST_F(WindowsEnvTest, StreamsAreBinaryWhateverTheMode) {
  {
    // The mode has no "b". In the C runtime's text mode each "\n" would be stored as "\r\n",
    // making these 8 bytes 10. The inner block closes the file before it is read back.
    std::unique_ptr<File> log = DefaultEnv()->Open("log", "a");
    ASSERT_NE(log, nullptr);
    ASSERT_TRUE(log->Write("one\ntwo\n", 8));
  }
  EXPECT_EQ(ReadLocalFile("log"), "one\ntwo\n");
}

TEST_F(WindowsEnvTest, PackagesMatchWithoutRegardToCaseAndNotThroughShortNames) {
  // "d.pakx" is the trap: its 8.3 short name ends in .PAK, so the system's own wildcard search can
  // return it for "*.pak". The match has to be made on the long name.
  for (const char* name : {"a.pak", "B.PAK", "c.Pak", "d.pakx", "e.pa", "f.pak.bak"}) {
    WriteLocalFile(Resource(name), "x");
  }
  std::filesystem::create_directory(Resource("dir.pak"));
  auto names = DefaultEnv()->ListMatching("..\\resources", "*.pak");
  ASSERT_TRUE(names.has_value());
  // Sorted by byte value, which removes any dependence on listing order and puts "B.PAK" (0x42)
  // before "a.pak" (0x61). The directory "dir.pak" is listed too, as only names are compared.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"B.PAK", "a.pak", "c.Pak", "dir.pak"}));
  // A directory that cannot be listed gives no value, while one without matches gives an empty
  // list.
  EXPECT_FALSE(DefaultEnv()->ListMatching("..\\missing", "*.pak").has_value());
  auto none = DefaultEnv()->ListMatching(".", "*.pak");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST_F(WindowsEnvTest, NewFilesNeverOpenWhatIsThereAndTemporaryOnesGoOnClose) {
  WriteLocalFile("taken", "keep");
  bool taken = false;
  EXPECT_EQ(DefaultEnv()->CreateNew("taken", TempFileKind::kTemporary, &taken), nullptr);
  EXPECT_TRUE(taken);
  EXPECT_EQ(ReadLocalFile("taken"), "keep");

  // The flag is still true from the refused call above, so the check below also proves that a
  // successful call clears it.
  std::unique_ptr<File> temp = DefaultEnv()->CreateNew("temp", TempFileKind::kTemporary, &taken);
  ASSERT_NE(temp, nullptr);
  EXPECT_FALSE(taken);
  ASSERT_TRUE(temp->Write("abc", 3));
  ASSERT_TRUE(temp->Flush());
  EXPECT_EQ(temp->Size(), 3u);
  temp.reset();
  EXPECT_FALSE(std::filesystem::exists("temp"));

  std::unique_ptr<File> kept = DefaultEnv()->CreateNew("kept", TempFileKind::kFallback, &taken);
  ASSERT_NE(kept, nullptr);
  ASSERT_TRUE(kept->Write("abc", 3));
  kept.reset();
  EXPECT_EQ(ReadLocalFile("kept"), "abc");
}

TEST_F(WindowsEnvTest, OneFileHasOneIdWhateverItsSpelling) {
  WriteLocalFile(Resource("a.pak"), "a");
  WriteLocalFile(Resource("b.pak"), "b");
  auto id = DefaultEnv()->IdOfPath("../resources/a.pak");
  // Without this check, two failed lookups would compare equal as empty optionals.
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(DefaultEnv()->IdOfPath("..\\RESOURCES\\.\\A.PAK"), id);
  EXPECT_EQ(DefaultEnv()->IdOfPath(root() + "/resources/a.pak"), id);
  EXPECT_FALSE(DefaultEnv()->IdOfPath("../resources/b.pak") == id);
  EXPECT_FALSE(DefaultEnv()->IdOfPath("../resources/missing.pak").has_value());
  std::unique_ptr<File> open = DefaultEnv()->Open("..\\resources\\a.pak", "rb");
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->Id(), id);
}

TEST_F(WindowsEnvTest, VfsDebugSwitchesTheDebugChannelOnStandardErrorOn) {
  SetEnvironment("VFS_DEBUG", nullptr);
  testing::internal::CaptureStderr();
  DefaultEnv()->DebugOutput("quiet\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Set within the same process after a silent call: a setting remembered from the first call
  // would fail here.
  SetEnvironment("VFS_DEBUG", "1");
  testing::internal::CaptureStderr();
  DefaultEnv()->DebugOutput("loud\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "loud\n");
  SetEnvironment("VFS_DEBUG", nullptr);
}

TEST_F(WindowsEnvTest, OffsetsAreZeroExtendedAndTellsCutToTheirLow32Bits) {
  {
    // A file of 4 GiB + 16 bytes, sparse where the file system allows.
    HANDLE big = CreateFileA("big", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    ASSERT_NE(big, INVALID_HANDLE_VALUE);
    DWORD ignored = 0;
    // The result is ignored because sparseness only saves disk space. It is requested before the
    // size is set, while there is nothing to allocate yet.
    DeviceIoControl(big, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER size;
    size.QuadPart = 0x100000010LL;
    // The outcome is kept so that the handle is closed before an assertion can leave the test. The
    // handle shares nothing, so the file could not be opened below while it stayed open.
    const bool sized = SetFilePointerEx(big, size, nullptr, FILE_BEGIN) && SetEndOfFile(big);
    CloseHandle(big);
    ASSERT_TRUE(sized);
  }
  std::unique_ptr<File> s = DefaultEnv()->Open("big", "rb");
  ASSERT_NE(s, nullptr);
  // Sign-extended, this offset would be -1. Reading one byte then crosses 4 GiB, where the 64-bit
  // position is 0x100000000 and its low 32 bits are 0.
  ASSERT_TRUE(s->Seek(0xFFFFFFFFu));
  EXPECT_EQ(s->Tell64(), 0xFFFFFFFFLL);
  EXPECT_EQ(s->ReadByte(), 0);
  EXPECT_EQ(s->Tell64(), 0x100000000LL);
  EXPECT_EQ(s->Tell(), 0u);
  EXPECT_EQ(s->Size(), 0x100000010ull);
  uint8_t byte = 1;
  size_t got = 0;
  // This is the last byte of the file, at size 0x100000010 less one. The buffer starts as 1, so
  // the 0 must come from the read.
  ASSERT_TRUE(s->ReadAt(0x10000000FULL, &byte, 1, &got));
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(byte, 0);
}

// An add takes the time of the local file named like the stored path from its source when that is
// the same name, instead of opening it again: the two must agree.
TEST_F(WindowsEnvTest, ASourceTellsTheTimeOfTheNameItWasOpenedByOnly) {
  WriteLocalFile("timed.txt", "timed");
  // File times count 100 ns steps, so the fraction is a multiple of 100.
  ASSERT_TRUE(SetModificationTime("timed.txt", 1234567890, 123456700));
  std::unique_ptr<VFS::platform::SourceFile> source = DefaultEnv()->OpenSource("timed.txt");
  ASSERT_NE(source, nullptr);
  const uint64_t expected = DefaultEnv()->LastWriteFileTime("timed.txt");
  // Keeps the comparison below from passing on two zeros.
  EXPECT_NE(expected, 0u);
  EXPECT_EQ(source->LastWriteFileTimeAs("timed.txt"), std::optional<uint64_t>(expected));
  EXPECT_EQ(source->LastWriteFileTimeAs("other.txt"), std::nullopt);
  EXPECT_EQ(source->Size(), 5);
}

}  // namespace
}  // namespace vfs_test
