// last_error_test.cc - what LastError and LastErrorMessage report after each kind of call, the
// texts, the traces of skipped packages and failed opens, and that each thread has its own record.
#include <string>
#include <thread>
#include <vector>

#include "support/hooked_env.h"
#include "support/package_builder.h"
#include "support/test_env.h"
#include "vfs.h"

namespace vfs_test {
namespace {

// The fixture gathers the library's debug traces in one string, so a test can compare the returned
// value, the recorded error and the trace of the same call. A later call overwrites the record,
// and a success resets it to kOk with an empty message, so each check of the record has to follow
// the call it judges before another library call is made.
class LastErrorTest : public VfsTest {
 protected:
  void SetUp() override {
    VfsTest::SetUp();
    // The hook appends, so traces_ holds the text of the whole test so far; the tests search it
    // for a part and do not compare it whole.
    vfs_test::TestEnv().SetDebugHook([this](const std::string& text) { traces_ += text; });
  }
  static bool Says(const std::string& what) {
    return std::string(VFS::LastErrorMessage()).find(what) != std::string::npos;
  }
  std::string traces_;
};

TEST_F(LastErrorTest, EveryCodeHasItsOwnText) {
  std::vector<std::string> texts;
  // kInUseElsewhere is the upper end of the loop, so a code numbered above it would go untested
  // until this bound moves.
  for (int code = -1; code <= VFS::kInUseElsewhere; ++code) {
    if (code == 4) continue;  // no code has this value
    std::string text = VFS::ErrorText(code);
    EXPECT_NE(text, "unknown error") << code;
    for (const std::string& earlier : texts) EXPECT_NE(text, earlier) << code;
    texts.push_back(text);
  }
  EXPECT_STREQ(VFS::ErrorText(4), "unknown error");
  EXPECT_STREQ(VFS::ErrorText(1000), "unknown error");
  EXPECT_STREQ(VFS::ErrorText(VFS::kNotStored), "not stored");
}

TEST_F(LastErrorTest, FailedOpensSayWhyAndATraceNamesThem) {
  // Nothing is mounted yet, which gives kNoPackage; once one.pak is in, a missing name gives
  // kNotStored.
  EXPECT_EQ(VFS::Hfopen("a/x", "rb", nullptr), nullptr);
  EXPECT_EQ(VFS::LastError(), VFS::kNoPackage);
  PackageBuilder().File("a\\x", "data").WriteTo(Resource("one.pak"));
  ASSERT_EQ(VFS::InitVFS(), 1);
  EXPECT_EQ(VFS::Hfopen("a/missing", "rb", nullptr), nullptr);
  EXPECT_EQ(VFS::LastError(), VFS::kNotStored);
  EXPECT_STREQ(VFS::LastErrorMessage(), "not stored: a/missing");
  EXPECT_NE(traces_.find("VFS: cannot open a/missing: not stored: a/missing\n"), std::string::npos);
  EXPECT_EQ(VFS::Hfopen("", "rb", nullptr), nullptr);
  EXPECT_EQ(VFS::LastError(), VFS::kBadName);
  // The mounted one.pak does hold a/x, but the named package decides: it is absent, hence
  // kNoPackage and not kNotStored.
  EXPECT_EQ(VFS::Hfopen("a/x", "rb", "../resources/none.pak"), nullptr);
  EXPECT_EQ(VFS::LastError(), VFS::kNoPackage);
  EXPECT_TRUE(Says("../resources/none.pak: no such file"));
  EXPECT_EQ(VFS::Hfopen("a/x", "rb", "../resources/one.pak") != nullptr, true);
  EXPECT_EQ(VFS::LastError(), VFS::kOk);
  EXPECT_STREQ(VFS::LastErrorMessage(), "");
  // Handle calls refuse a null handle.
  EXPECT_EQ(VFS::Hftell(nullptr), -1);
  EXPECT_EQ(VFS::LastError(), VFS::kBadHandle);
  EXPECT_FALSE(VFS::FileExist("a/missing"));
  EXPECT_EQ(VFS::LastError(), VFS::kNotStored);
  EXPECT_TRUE(VFS::FileExist("a/x"));
  EXPECT_EQ(VFS::LastError(), VFS::kOk);
  EXPECT_EQ(VFS::FindFileInDir("b/", nullptr, nullptr), nullptr);
  EXPECT_EQ(VFS::LastError(), VFS::kNotStored);
  EXPECT_EQ(VFS::AddFile("a/y", "no-such-source", nullptr), VFS::kSourceUnreadable);
  EXPECT_EQ(VFS::LastError(), VFS::kSourceUnreadable);
  EXPECT_TRUE(Says("No such file or directory")) << VFS::LastErrorMessage();
}

TEST_F(LastErrorTest, InitTracesEverySkippedPackageAndRecordsTheLast) {
  PackageBuilder().File("a\\x", "data").WriteTo(Resource("good.pak"));
  WriteLocalFile(Resource("garbage.pak"), "garbage");
  EXPECT_EQ(VFS::InitVFS(), 1);
  // The count and the record answer different questions: one package was mounted, yet the skipped
  // one leaves its error behind. The 7 bytes are the length of "garbage".
  EXPECT_EQ(VFS::LastError(), VFS::kNotAPackage);
  EXPECT_TRUE(Says("..\\resources\\garbage.pak: 7 bytes, shorter than a package header"));
  EXPECT_NE(traces_.find("VFS: skipped ..\\resources\\garbage.pak: not a package: 7 bytes"),
            std::string::npos)
      << traces_;
}

TEST_F(LastErrorTest, InitFromTheWrongDirectorySaysWhy) {
  // Setting a directory that does not exist succeeds; the failure shows only when InitVFS looks
  // there.
  ASSERT_EQ(VFS::SetPackageDir("no/such/dir"), VFS::kOk);
  EXPECT_EQ(VFS::InitVFS(), 0);
  EXPECT_EQ(VFS::LastError(), VFS::kNoPackage);
  EXPECT_STREQ(VFS::LastErrorMessage(),
               "no such package: package directory no/such/dir/: No such file or directory");
  EXPECT_NE(traces_.find("VFS: no package directory no/such/dir/"), std::string::npos);
}

TEST_F(LastErrorTest, EachThreadHasItsOwnRecord) {
  EXPECT_EQ(VFS::Hfopen(nullptr, "rb", nullptr), nullptr);
  // The start value is no code the test expects, so the check passes only if the thread really
  // stored its own kOk. This thread already holds kBadName, which a shared record would have shown
  // there.
  int other = -100;
  std::thread([&other] { other = VFS::LastError(); }).join();
  EXPECT_EQ(other, VFS::kOk);
  EXPECT_EQ(VFS::LastError(), VFS::kBadName);
}

}  // namespace
}  // namespace vfs_test
