// out_of_memory_test.cc - memory that the system refuses inside a call becomes kOutOfMemory: the
// call returns, nothing is thrown past the library's surface, and the library works on afterwards.
//
// This test program's operator new refuses, while a test asks it to, every request from a given
// size on (the table of a large index), or the n-th request from now; others are served as usual.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "format/verify.h"
#include "support/package_builder.h"
#include "support/robustness_fixture.h"
#include "support/stored_files.h"
#include "support/test_env.h"
#include "vfs.h"

namespace {
thread_local size_t g_refuseFrom = 0;  // 0: nothing is refused
thread_local long g_refuseAt = -1;     // counts down to the request refused; -1: none
}  // namespace

void* operator new(size_t size) {
  if (g_refuseFrom != 0 && size >= g_refuseFrom) throw std::bad_alloc();
  if (g_refuseAt >= 0 && g_refuseAt-- == 0) throw std::bad_alloc();
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}
// The deletes hand the blocks back to free(), which is where this operator new took them from.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace vfs_test {
namespace {

class OutOfMemoryTest : public VfsTest {
 protected:
  // A package whose index holds 100,000 entries in one block: its table takes megabytes.
  static void WriteLargeIndex(const std::string& path) {
    PackageImage image;
    PackageHeader header{};
    header.version = 1;
    header.fileCount = 100000;
    header.indexHead = VFS::kIndexStart;
    image.SetHeader(header);
    std::vector<IndexEntry> entries;
    for (uint32_t i = 0; i < 100000; ++i) {
      entries.push_back(MakeIndexEntry("d\\" + std::to_string(i), 1000 + i));
    }
    image.AppendIndexBlock(100000, entries);
    image.WriteTo(path);
  }
  struct Refusal {
    explicit Refusal(size_t from) { g_refuseFrom = from; }
    ~Refusal() { g_refuseFrom = 0; }
  };
};

TEST_F(OutOfMemoryTest, AnIndexTooLargeForMemoryIsACodeNotAnException) {
  WriteLargeIndex(Resource("big.pak"));
  struct Case {
    const char* what;
    int (*call)();  // the call's result, 0 for a failure that returns no code
  };
  const Case cases[] = {
      {"InitVFS", [] { return VFS::InitVFS(); }},
      {"MountPackage", [] { return VFS::MountPackage("../resources/big.pak", 0); }},
      {"Hfopen in a package",
       [] { return VFS::Hfopen("d\\7", "rb", "../resources/big.pak") != nullptr ? 1 : 0; }},
  };
  for (const Case& c : cases) {
    int result = -100;
    {
      Refusal refusal(1 << 20);
      EXPECT_NO_THROW(result = c.call()) << c.what;
    }
    EXPECT_TRUE(result == 0 || result == VFS::kOutOfMemory) << c.what << ": " << result;
    EXPECT_EQ(VFS::LastError(), VFS::kOutOfMemory) << c.what;
    VFS::ShutdownVFS();
  }
  // With memory to spare the same package opens.
  EXPECT_EQ(VFS::InitVFS(), 1);
  EXPECT_TRUE(VFS::FileExist("d\\99999"));
}

TEST_F(OutOfMemoryTest, AHeaderCountAsksForNoMemoryThatThePlacesReadDoNotBack) {
  // Sparse files of 64 MiB (a few kilobytes on disk) whose header claims far more files than their
  // two entries, and whose first block claims every place up to the end. Opening one needs no
  // large allocation at all, whatever the count says.
  for (const uint32_t fileCount : {2u, 1000000u, 0xFFFFFFFFu}) {
    ClaimingIndexImage(fileCount).WriteTo(Resource("sparse.pak"));
    std::filesystem::resize_file(Resource("sparse.pak"), uint64_t{64} << 20);
    int opened = 0;
    {
      Refusal refusal(1 << 20);
      EXPECT_NO_THROW(opened = VFS::InitVFS()) << fileCount;
    }
    EXPECT_EQ(opened, 1) << fileCount;
    EXPECT_TRUE(VFS::FileExist("a\\y")) << fileCount;
    VFS::ShutdownVFS();
  }
}

// Memory refused at any point of an add, a replacement or a delete fails that call; the package
// then takes further writes soundly: the copies the call had half updated are not used again.
TEST_F(OutOfMemoryTest, MemoryRefusedInsideAWriteLeavesThePackageWritable) {
#if defined(_WIN32)
  // A run per request of every call costs minutes under Wine; the package layer is the same code.
  GTEST_SKIP() << "POSIX builds run it";
#endif
  const std::string other(300, 'O');
  WriteLocalFile("other.bin", other);
  int refused = 0;
  for (WritingCall& call : WritingCalls()) {
    for (long n = 0;; ++n) {
      RobustnessPackage().WriteTo("../resources/a.pak");
      ASSERT_EQ(VFS::InitVFS(), 1);
      (void)ReadStored(call.target);  // the package's copies are loaded before the call
      g_refuseAt = n;
      const int result = call.call();
      const bool hit = g_refuseAt < 0;
      g_refuseAt = -1;
      if (!hit) {
        VFS::ShutdownVFS();
        break;
      }
      ++refused;
      const std::string where = call.name + ", request " + std::to_string(n) + " refused";
      EXPECT_TRUE(result == 0 || result == VFS::kOutOfMemory) << where << ": " << result;
      EXPECT_EQ(VFS::AddFile(call.target.c_str(), "other.bin", nullptr), 0) << where;
      EXPECT_EQ(VFS::AddFile("c\\more.txt", "other.bin", nullptr), 0) << where;
      VFS::ShutdownVFS();
      const std::vector<VFS::Violation> found = VFS::VerifyPackage("../resources/a.pak");
      std::string findings;
      for (const VFS::Violation& v : found) findings += "\n  " + VFS::DescribeViolation(v);
      EXPECT_FALSE(VFS::HasDamage(found)) << where << findings;
      ASSERT_EQ(VFS::InitVFS(), 1);
      EXPECT_TRUE(SameContent(ReadStored(call.target), other)) << where;
      for (const auto& [name, bytes] : RobustnessFiles()) {
        if (name == call.target) continue;
        EXPECT_TRUE(SameContent(ReadStored(name), bytes)) << where << ": " << name;
      }
      VFS::ShutdownVFS();
    }
  }
  EXPECT_GT(refused, 10);
}

// Memory refused anywhere inside OpenStdStream fails it and leaves no handle open: the package
// unmounts afterwards (an open handle would keep it with kInUse).
TEST_F(OutOfMemoryTest, MemoryRefusedInsideOpenStdStreamLeavesNoHandleOpen) {
  const std::string name = RobustnessFiles().begin()->first;
  int refused = 0;
  for (long n = 0;; ++n) {
    RobustnessPackage().WriteTo("../resources/a.pak");
    ASSERT_EQ(VFS::InitVFS(), 1);
    g_refuseAt = n;
    FILE* stream = VFS::OpenStdStream(name.c_str(), nullptr);
    const bool hit = g_refuseAt < 0;
    g_refuseAt = -1;
    if (stream != nullptr) std::fclose(stream);
    EXPECT_EQ(VFS::UnmountPackage("../resources/a.pak"), VFS::kOk) << "request " << n;
    VFS::ShutdownVFS();
    if (!hit) break;
    ++refused;
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace vfs_test
