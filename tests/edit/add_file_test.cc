// add_file_test.cc - AddFile and the package's StoreFile: the bytes written and their order on the
// reuse and append paths (with directory creation two levels deep), the result codes and what a
// refusal leaves behind, replacement, the visible state, the record's time, the trace texts and the
// stdout line, the 4 GiB limit, and failures of the file operations.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "format/content_hash.h"
#include "package/package.h"
#include "platform/file_time.h"
#include "support/fault_loop.h"
#include "support/hooked_env.h"
#include "support/image_assert.h"
#include "support/io_hooks.h"
#include "support/local_os.h"
#include "support/package_builder.h"
#include "support/record_writes.h"
#include "support/stored_files.h"
#include "support/test_env.h"
#include "support/verify_assert.h"
#include "vfs.h"
#include "vfs/manager.h"

namespace vfs_test {
namespace {

using vfs_test::IoOp;
using Names = std::vector<std::string>;

const char kPackage[] = "../resources/a.pak";
const char kStart[] = "===VFS: add file start===\n";
const char kFinished[] = "===VFS: add file finished===\n";
const char kAppend[] = "---append the file !\n";
const char kOverwrite[] = "---over write the file !\n";


std::string Pattern(size_t size, char seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(seed + i * 7);
  return data;
}

FileRecord NewRecord(const std::string& name, uint32_t size) {
  FileRecord record{};
  record.size = record.storedSize = size;
  VFS::SetFieldText(record.name, name);
  return record;
}


class AddFileTest : public VfsTest {
 protected:
  // Writes `image` as the one package, registers it and runs `add` with the k-th write failing;
  // checks that the file then holds exactly the writes before the k-th, for every k.
  void CheckWriteOrder(const PackageImage& image, const std::vector<Write>& writes,
                       const std::function<int()>& add) {
    const int failed = RunFaultLoop(
        IoOp::kWrite,
        [&] {
          image.WriteTo(kPackage);
          ASSERT_EQ(VFS::InitVFS(), 1);
        },
        add,
        [&](const InjectedFault& fault, int rc) {
          EXPECT_EQ(rc, fault.met ? 6 : 0);
          const size_t done = std::min(static_cast<size_t>(fault.nth - 1), writes.size());
          EXPECT_TRUE(SameBytes(PackageImage::ReadFrom(kPackage), Apply(image, writes, done)));
          VFS::ShutdownVFS();
        });
    EXPECT_EQ(static_cast<size_t>(failed), writes.size());
    EXPECT_TRUE(PackageIsSound(kPackage));
  }
};

TEST_F(AddFileTest, ReusedSlotIsWrittenInOrderAndItsRemainderSplitOff) {
  Layout layout;
  const PackageImage image =
      PackageBuilder("Data\\").File("a\\old", "old").FreeSlot(3000).Build(&layout);
  const uint32_t slot = layout.freeSlots[0];
  const uint32_t old = layout.files.at("a\\old");
  const uint32_t dir = layout.dirs.at("a\\");
  const std::string data = Pattern(100, 'a');
  WriteLocalFile("src.bin", data);

  std::vector<Write> writes;
  writes.push_back(WriteOf(slot + 308, data));
  writes.push_back(WriteOf(slot + 408, Node(0, 3000 - 100 - 308, 0, 0)));  // the remainder
  writes.push_back(WriteOf(slot + 228, Node(1, 100, 0, 0)));  // the free node, capacity cut
  // The header at once, so that the free-slot list on disk no longer offers the slot.
  PackageHeader header = image.header();
  header.freeSpaceHead = slot + 408;
  VFS::SetFieldText(header.rootPrefix, "data\\");  // written back lower-cased
  writes.push_back(WriteOf(0, header));
  FileRecord record = NewRecord("a\\new", 100);
  // The record goes out after the data, carrying the data's hash.
  VFS::SetRecordContentHash(&record, VFS::StoredHashOfBytes(data.data(), data.size()));
  writes.push_back(WriteOf(slot, record));
  // The record with its links, the directory node, the former first record.
  record.nextInDir = old;
  record.dirNodeOffset = dir;
  writes.push_back(WriteOf(slot, record));
  DirNode node = image.Get<DirNode>(dir);
  node.firstFile = slot;
  writes.push_back(WriteOf(dir, node));
  FileRecord former = image.Get<FileRecord>(old);
  former.prevInDir = slot;
  writes.push_back(WriteOf(old, former));
  writes.push_back(WriteOf(240 + 76 + 24, MakeIndexEntry("a\\new", slot)));
  IndexBlock head = image.Get<IndexBlock>(240);
  head.count = 2;
  writes.push_back(WriteOf(240, head));
  header.fileCount = 2;
  writes.push_back(WriteOf(0, header));

  CheckWriteOrder(image, writes, [] { return VFS::AddFile("data/A/New", "src.bin", nullptr); });
}

TEST_F(AddFileTest, AppendedSlotAndTwoNewDirectoriesAreWrittenInOrder) {
  Layout layout;
  const PackageImage image = PackageBuilder().File("a\\old", "old").Build(&layout);
  const uint32_t root = layout.rootDir;
  const uint32_t a = layout.dirs.at("a\\");
  const std::string data = Pattern(10, 'x');
  WriteLocalFile("src.bin", data);

  const uint32_t at = image.size();
  const uint32_t x = at + 318;  // the nodes follow the slot
  const uint32_t y = x + 236;
  std::vector<Write> writes;
  FileRecord record = NewRecord("x\\y\\f", 10);
  // The record, its SpaceBlock and the data lie one after the other: one write.
  Write slot = WriteOf(at, record);
  for (const Write& next : {WriteOf(at + 228, Node(0, 10, 0, 0)), WriteOf(at + 308, data)})
    slot.bytes.insert(slot.bytes.end(), next.bytes.begin(), next.bytes.end());
  writes.push_back(slot);
  // "x\" becomes the root's first child, in front of "a\": the node, then a's prevSibling, then
  // the root's firstChild, and the header is written...
  DirNode xNode{};
  xNode.nextSibling = a;
  xNode.parent = root;
  VFS::SetFieldText(xNode.name, "x\\");
  writes.push_back(WriteOf(x, xNode));
  DirNode sibling = image.Get<DirNode>(a);
  sibling.prevSibling = x;
  writes.push_back(WriteOf(a, sibling));
  DirNode rootNode = image.Get<DirNode>(root);
  rootNode.firstChild = x;
  writes.push_back(WriteOf(root, rootNode));
  writes.push_back(WriteOf(0, image.header()));
  // ... then "x\y\" under "x\", and the header again.
  DirNode yNode{};
  yNode.parent = x;
  VFS::SetFieldText(yNode.name, "x\\y\\");
  writes.push_back(WriteOf(y, yNode));
  xNode.firstChild = y;
  writes.push_back(WriteOf(x, xNode));
  writes.push_back(WriteOf(0, image.header()));
  // The record with its links (and the hash of the data written after it), then the directory
  // node.
  record.dirNodeOffset = y;
  VFS::SetRecordContentHash(&record, VFS::StoredHashOfBytes(data.data(), data.size()));
  writes.push_back(WriteOf(at, record));
  yNode.firstFile = at;
  writes.push_back(WriteOf(y, yNode));
  writes.push_back(WriteOf(240 + 76 + 24, MakeIndexEntry("x\\y\\f", at)));
  IndexBlock head = image.Get<IndexBlock>(240);
  head.count = 2;
  writes.push_back(WriteOf(240, head));
  PackageHeader header = image.header();
  header.fileCount = 2;
  writes.push_back(WriteOf(0, header));

  CheckWriteOrder(image, writes, [] { return VFS::AddFile("x\\y\\f", "src.bin", nullptr); });
  ASSERT_EQ(VFS::InitVFS(), 1);
  EXPECT_EQ(ListStored("x\\y\\"), Names{"x\\y\\f"});
  EXPECT_EQ(ReadStored("x/y/f"), data);
}

TEST_F(AddFileTest, RefusalsAreDecidedBeforeAnythingIsWritten) {
  PackageBuilder("data\\")
      .File("a\\old", "old")
      .File("top", "stored in the root by hand")
      .FreeSlot(5000)
      .FreeDirNode()
      .WriteTo(kPackage);
  PackageBuilder().WithoutTree().WriteTo("../resources/b.pak");
  const PackageImage a = PackageImage::ReadFrom(kPackage);
  const PackageImage b = PackageImage::ReadFrom("../resources/b.pak");
  WriteLocalFile("src.bin", "new data");
  std::filesystem::create_directories("data");
  const std::string longName = "data\\a\\" + std::string(126, 'n');  // 128 bytes after "data\"
  const struct {
    const char* path;
    const char* source;
    const char* package;
    int expected;
  } cases[] = {
      {"data\\a\\new", "src.bin", "../resources/none.pak", 1},
      {nullptr, "src.bin", nullptr, 2},
      {"other\\a\\new", "src.bin", nullptr, 2},  // no root prefix
      {"data\\a\\new", "missing.bin", nullptr, -1},
      {"data\\a\\new", "data", nullptr, -1},         // a directory
      {"data\\a\\new", nullptr, nullptr, -1},        // no local file "data/a/new" to read
      {"data\\a\\old", "missing.bin", nullptr, -1},  // the stored copy stays
      {"data\\new", "src.bin", nullptr, 5},          // no directory
      {"data\\", "src.bin", nullptr, 5},             // the empty name
      {"", "src.bin", nullptr, 5},
      {longName.c_str(), "src.bin", nullptr, 5},
      {"data\\top", "src.bin", nullptr, 5},  // replacing a file in the root: the copy stays
      {"a\\new", "src.bin", "../resources/b.pak", 5},  // a package without a directory tree
  };
  ASSERT_EQ(VFS::InitVFS(), 2);
  for (const auto& c : cases) {
    TraceCapture traces;
    testing::internal::CaptureStdout();
    EXPECT_EQ(VFS::AddFile(c.path, c.source, c.package), c.expected) << (c.path ? c.path : "null");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    if (c.expected != 1) {
      EXPECT_EQ(traces.texts(), Names{kStart});
    }
  }
  EXPECT_TRUE(SameBytes(PackageImage::ReadFrom(kPackage), a));
  EXPECT_TRUE(SameBytes(PackageImage::ReadFrom("../resources/b.pak"), b));
  EXPECT_EQ(ReadStored("data\\a\\old"), "old");
  EXPECT_EQ(ReadStored("data\\top"), "stored in the root by hand");
  // The boundary: 127 bytes are stored.
  EXPECT_EQ(VFS::AddFile(longName.substr(0, longName.size() - 1).c_str(), "src.bin", nullptr), 0);

  VFS::ShutdownVFS();
  EXPECT_EQ(VFS::AddFile("data\\a\\new", "src.bin", nullptr), 1);  // nothing registered
  EXPECT_EQ(VFS::AddFile(nullptr, "src.bin", nullptr), 1);
}

TEST_F(AddFileTest, StoredFileIsSeenAtOnceAndAfterARestart) {
  PackageBuilder("data\\").File("a\\one", "1").WriteTo(kPackage);
  WriteLocalFile("src.bin", "new contents");
  ASSERT_EQ(VFS::InitVFS(), 1);
  ASSERT_EQ(VFS::AddFile("DATA/A/New.TXT", "src.bin", nullptr), 0);
  ASSERT_EQ(VFS::AddFile("Data\\B\\C\\deep.bin", "src.bin", nullptr), 0);
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(VFS::FileExist("data\\a\\new.txt"));
    EXPECT_EQ(ReadStored("data/a/NEW.txt"), "new contents");
    EXPECT_EQ(ListStored("data\\a\\"), Names({"a\\new.txt", "a\\one"}));  // newest first
    EXPECT_EQ(ListStored("data\\b\\c\\"), Names{"b\\c\\deep.bin"});
    EXPECT_EQ(ListStored("data\\b\\"), Names{});
    EXPECT_TRUE(PackageIsSound(kPackage));
    VFS::ShutdownVFS();
    ASSERT_EQ(VFS::InitVFS(), 1);
  }
  EXPECT_EQ(PackageImage::ReadFrom(kPackage).header().fileCount, 3u);
}

TEST_F(AddFileTest, ReplacementHappensInThePackageThatHoldsThePath) {
  Layout layoutA;
  PackageBuilder().File("a\\x", std::string(200, 'o')).Build(&layoutA).WriteTo(kPackage);
  PackageBuilder().File("a\\x", "b's copy").WriteTo("../resources/b.pak");
  const PackageImage b = PackageImage::ReadFrom("../resources/b.pak");
  const uint32_t oldSlot = layoutA.files.at("a\\x");
  ASSERT_EQ(VFS::InitVFS(), 2);

  // Fits the old slot: the slot just freed heads the free list and takes the new copy.
  WriteLocalFile("small.bin", "short");
  TraceCapture traces;
  testing::internal::CaptureStdout();
  ASSERT_EQ(VFS::AddFile("a\\x", "small.bin", "../resources/b.pak"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kFinished);
  EXPECT_EQ(traces.texts(),
            Names({kStart, "===VFS: del file start===\n", "===VFS: del file finsihed===\n", kStart,
                   kOverwrite, kFinished}));
  EXPECT_EQ(VFS::GetManager()->FindPackage(kPackage)->FindRecord("a\\x"), oldSlot);
  EXPECT_EQ(ReadStored("a\\x"), "short");
  EXPECT_TRUE(SameBytes(PackageImage::ReadFrom("../resources/b.pak"), b));

  // Larger than the old slot: appended; the old slot stays on the free list.
  const std::string large(300, 'L');
  WriteLocalFile("large.bin", large);
  traces.Clear();
  ASSERT_EQ(VFS::AddFile("a\\x", "large.bin", nullptr), 0);
  EXPECT_EQ(traces.texts()[4], kAppend);
  EXPECT_EQ(ReadStored("a\\x"), large);
  PackageImage after = PackageImage::ReadFrom(kPackage);
  EXPECT_EQ(after.header().freeSpaceHead, oldSlot);
  EXPECT_EQ(after.header().fileCount, 1u);  // a replacement leaves the count
  EXPECT_TRUE(PackageIsSound(kPackage));
  VFS::ShutdownVFS();
  ASSERT_EQ(VFS::InitVFS(), 2);
  EXPECT_EQ(ReadStored("a\\x"), large);
}

TEST_F(AddFileTest, FileCountRisesAndFallsWithTheStoredFiles) {
  PackageBuilder().File("a\\1", "1").WriteTo(kPackage);
  WriteLocalFile("src.bin", "s");
  ASSERT_EQ(VFS::InitVFS(), 1);
  auto count = [] { return PackageImage::ReadFrom(kPackage).header().fileCount; };
  ASSERT_EQ(VFS::AddFile("a\\2", "src.bin", nullptr), 0);
  EXPECT_EQ(count(), 2u);
  ASSERT_EQ(VFS::AddFile("a\\2", "src.bin", nullptr), 0);
  EXPECT_EQ(count(), 2u);
  ASSERT_EQ(VFS::DelFile("a\\1", nullptr), 0);
  EXPECT_EQ(count(), 1u);
  EXPECT_TRUE(PackageIsSound(kPackage));
}

TEST_F(AddFileTest, DeletedSlotIsReusedByTheNextAddThatFits) {
  Layout layout;
  PackageBuilder()
      .File("a\\1", std::string(1000, '1'))
      .File("a\\2", "2")
      .Build(&layout)
      .WriteTo(kPackage);
  WriteLocalFile("src.bin", std::string(900, 'n'));
  ASSERT_EQ(VFS::InitVFS(), 1);
  const uint32_t size = PackageImage::ReadFrom(kPackage).size();
  ASSERT_EQ(VFS::DelFile("a\\1", nullptr), 0);
  ASSERT_EQ(VFS::AddFile("a\\3", "src.bin", nullptr), 0);
  EXPECT_EQ(VFS::GetManager()->FindPackage(kPackage)->FindRecord("a\\3"), layout.files.at("a\\1"));
  PackageImage after = PackageImage::ReadFrom(kPackage);
  EXPECT_EQ(after.size(), size);
  EXPECT_EQ(after.header().freeSpaceHead, 0u);  // a spare of 100 bytes is not split off
  EXPECT_EQ(after.Get<SpaceBlock>(layout.files.at("a\\1") + 228).capacity, 1000u);
  EXPECT_EQ(ReadStored("a\\3"), std::string(900, 'n'));
  EXPECT_TRUE(PackageIsSound(kPackage));
}

TEST_F(AddFileTest, RecordCarriesTheTimeOfTheLocalFileNamedLikeThePath) {
  PackageBuilder("data\\").File("a\\1", "1").WriteTo(kPackage);
  std::filesystem::create_directories("data/a");
  WriteLocalFile("data/a/timed.txt", "timed");
  ASSERT_TRUE(SetModificationTime("data/a/timed.txt", 1234567890, 123456789));
  WriteLocalFile("other.bin", "other");
  ASSERT_EQ(VFS::InitVFS(), 1);

  ASSERT_EQ(VFS::AddFile("data\\a\\timed.txt", nullptr, nullptr), 0);  // the source is the path
  ASSERT_EQ(VFS::AddFile("data\\a\\untimed.txt", "other.bin", nullptr), 0);
  VFS::IFile* timed = VFS::Hfopen("data\\a\\timed.txt", "rb", nullptr);
  VFS::IFile* untimed = VFS::Hfopen("data\\a\\untimed.txt", "rb", nullptr);
  ASSERT_NE(timed, nullptr);
  ASSERT_NE(untimed, nullptr);
  EXPECT_EQ(timed->GetFileTime(),
            VFS::platform::kFileTimeUnixEpoch + 1234567890ull * 10000000 + 1234567);
  EXPECT_EQ(untimed->GetFileTime(), 0u);  // no local file "data/a/untimed.txt"
  VFS::Hfclose(timed);
  VFS::Hfclose(untimed);
}

TEST_F(AddFileTest, NewEntriesAreFoundAgainWhateverIndexHeadSays) {
  PackageImage image = PackageBuilder().IndexCapacity(1).File("a\\1", "1").Build();
  PackageHeader header = image.header();
  header.indexHead = 0;
  image.SetHeader(header);
  image.WriteTo(kPackage);
  WriteLocalFile("src.bin", "s");
  ASSERT_EQ(VFS::InitVFS(), 1);
  ASSERT_EQ(VFS::AddFile("a\\2", "src.bin", nullptr), 0);  // grows the chain from 240
  ASSERT_EQ(VFS::AddFile("a\\3", "src.bin", nullptr), 0);
  VFS::ShutdownVFS();
  ASSERT_EQ(VFS::InitVFS(), 1);
  EXPECT_TRUE(VFS::FileExist("a\\2"));
  EXPECT_TRUE(VFS::FileExist("a\\3"));
  ASSERT_EQ(VFS::DelFile("a\\2", nullptr), 0);
  VFS::ShutdownVFS();
  ASSERT_EQ(VFS::InitVFS(), 1);
  EXPECT_FALSE(VFS::FileExist("a\\2"));
  EXPECT_EQ(ReadStored("a\\3"), "s");
  EXPECT_TRUE(PackageIsSound(kPackage));
}

TEST_F(AddFileTest, PackageThatCannotBeOpenedForWritingStaysAsItWas) {
  PackageBuilder().File("a\\x", "stored").FreeSlot(100).WriteTo(kPackage);
  const PackageImage image = PackageImage::ReadFrom(kPackage);
  WriteLocalFile("src.bin", "replacement");
  for (bool readOnly : {true, false}) {
    if (readOnly && WritesReadOnlyFiles()) continue;  // root writes read-only files
    image.WriteTo(kPackage);
    if (readOnly) {
      ASSERT_EQ(chmod(kPackage, 0444), 0);
    }
    ASSERT_EQ(VFS::InitVFS(), 1);
    VFS::Package* package = VFS::GetManager()->FindPackage(kPackage);
    const PackageHeader before = package->header();
    for (const char* path : {"a\\new", "a\\x"}) {  // a new file, and a replacement
      int rc;
      {
        // The source is opened first; the second open is the package's, for writing.
        FailNth fail(IoOp::kOpen, readOnly ? 1000 : 2);
        rc = VFS::AddFile(path, "src.bin", nullptr);
      }
      EXPECT_EQ(rc, 6) << path;
    }
    EXPECT_TRUE(SameBytes(PackageImage::ReadFrom(kPackage), image));
    EXPECT_EQ(std::memcmp(&package->header(), &before, sizeof(before)), 0);
    EXPECT_FALSE(VFS::FileExist("a\\new"));
    EXPECT_EQ(ReadStored("a\\x"), "stored");
    EXPECT_EQ(ListStored("a\\"), Names{"a\\x"});
    VFS::ShutdownVFS();
    chmod(kPackage, 0644);
  }
}

TEST_F(AddFileTest, FailedFlushIsNeverReportedAsSuccess) {
  const PackageImage image = PackageBuilder().File("a\\x", "stored").FreeSlot(2000).Build();
  WriteLocalFile("src.bin", "new");
  const int flushes = RunFaultLoop(
      IoOp::kFlush,
      [&] {
        image.WriteTo(kPackage);
        ASSERT_EQ(VFS::InitVFS(), 1);
      },
      [] { return VFS::AddFile("a\\y\\z", "src.bin", nullptr); },
      [](const InjectedFault& fault, int rc) {
        EXPECT_EQ(rc, fault.met ? 6 : 0);
        VFS::ShutdownVFS();
      });
  EXPECT_GT(flushes, 5);
}

// A sync that fails (the device refused the data, or lost it) fails the call, whichever sync of an
// add, a replacement or a delete it is: a call that returns 0 has its writes on the device. The
// package still opens with its other file intact.
TEST_F(AddFileTest, FailedSyncIsNeverReportedAsSuccess) {
  const PackageImage image = PackageBuilder().File("a\\x", "stored").File("a\\k", "kept").Build();
  WriteLocalFile("src.bin", "new");
  const std::function<int()> calls[] = {
      [] { return VFS::AddFile("a\\y\\z", "src.bin", nullptr); },
      [] { return VFS::AddFile("a\\x", "src.bin", nullptr); },
      [] { return VFS::DelFile("a\\x", nullptr); },
  };
  for (const auto& call : calls) {
    const int syncs = RunFaultLoop(
        IoOp::kSync,
        [&] {
          image.WriteTo(kPackage);
          ASSERT_EQ(VFS::InitVFS(), 1);
        },
        call,
        [](const InjectedFault& fault, int rc) {
          EXPECT_EQ(rc, fault.met ? 6 : 0);
          VFS::ShutdownVFS();
          ASSERT_EQ(VFS::InitVFS(), 1);
          EXPECT_EQ(ReadStored("a\\k"), "kept");
          VFS::ShutdownVFS();
        });
    EXPECT_GE(syncs, 4);
  }
}

// Every file operation of an add or a delete, failed in turn: the call reports it, or else the
// package is sound and holds what the call said. Nothing crashes or hangs.
TEST_F(AddFileTest, EveryFailedOperationIsReportedOrHarmless) {
  const PackageImage image = PackageBuilder()
                                 .IndexCapacity(2)
                                 .File("a\\x", std::string(3000, 'o'))
                                 .File("a\\y", "y")
                                 .FreeSlot(12000)
                                 .FreeDirNode()
                                 .Build();
  const std::string reused = Pattern(9000, 'r');     // two chunks, into the free slot (split)
  const std::string appended = Pattern(20000, 'a');  // three chunks, at the end
  WriteLocalFile("reused.bin", reused);
  WriteLocalFile("appended.bin", appended);
  const struct {
    const char* what;
    std::function<int()> call;
    const char* path;
    const std::string* data;  // null: deleted
  } calls[] = {
      {"replace", [] { return VFS::AddFile("a\\x", "reused.bin", nullptr); }, "a\\x", &reused},
      // Two new directories (one in the spare node) and a new index block.
      {"add", [] { return VFS::AddFile("b\\c\\n", "appended.bin", nullptr); }, "b\\c\\n",
       &appended},
      {"delete", [] { return VFS::DelFile("a\\x", nullptr); }, "a\\x", nullptr},
  };
  for (const auto& call : calls) {
    for (IoOp op : {IoOp::kOpen, IoOp::kRead, IoOp::kSeek, IoOp::kWrite, IoOp::kFlush}) {
      RunFaultLoop(
          op,
          [&] {
            image.WriteTo(kPackage);
            ASSERT_EQ(VFS::InitVFS(), 1);
          },
          call.call,
          [&](const InjectedFault& fault, int rc) {
            const std::string where = std::string(call.what) + ", " + fault.Describe();
            if (!fault.met) {  // the undisturbed call
              EXPECT_EQ(rc, 0) << where;
              VFS::ShutdownVFS();
              return;
            }
            if (op == IoOp::kWrite || op == IoOp::kFlush) {
              EXPECT_NE(rc, 0) << where;
            }
            if (rc == 0) {
              EXPECT_TRUE(PackageIsSound(kPackage)) << where;
              if (call.data != nullptr) {
                EXPECT_EQ(ReadStored(call.path), *call.data) << where;
              } else {
                EXPECT_FALSE(VFS::FileExist(call.path)) << where;
              }
              EXPECT_EQ(ReadStored("a\\y"), "y") << where;
            }
            VFS::ShutdownVFS();
            ASSERT_EQ(VFS::InitVFS(), 1) << where;  // the package still opens
            VFS::ShutdownVFS();
          });
    }
  }
}

TEST_F(AddFileTest, SourceThatReadsShortIsNotStoredAndItsSlotIsNotLost) {
  // Reads fail once the package has been reopened for writing: the copy of the data meets them.
  auto failReadsAfterReopen = [] {
    auto opens = std::make_shared<int>(0);
    vfs_test::TestEnv().SetFaultHook([opens](IoOp op) {
      if (op == IoOp::kOpen) ++*opens;
      return op == IoOp::kRead && *opens >= 2;
    });
  };
  WriteLocalFile("src.bin", Pattern(5000, 's'));

  // Appended: the slot is written whole (zeros for what was not read) and goes to the free list.
  Layout layout;
  PackageImage image = PackageBuilder().File("a\\x", "x").Build(&layout);
  image.WriteTo(kPackage);
  ASSERT_EQ(VFS::InitVFS(), 1);
  failReadsAfterReopen();
  EXPECT_EQ(VFS::AddFile("a\\new", "src.bin", nullptr), -1);
  vfs_test::TestEnv().SetFaultHook(nullptr);
  PackageImage after = PackageImage::ReadFrom(kPackage);
  EXPECT_EQ(after.size(), image.size() + 308 + 5000);
  EXPECT_EQ(after.header().freeSpaceHead, image.size());
  SpaceBlock node = after.Get<SpaceBlock>(image.size());
  EXPECT_EQ(node.capacity, 5000u);
  EXPECT_FALSE(VFS::FileExist("a\\new"));
  EXPECT_TRUE(PackageIsSound(kPackage));
  WriteLocalFile("fits.bin", "fits");
  ASSERT_EQ(VFS::AddFile("a\\fits", "fits.bin", nullptr), 0);
  EXPECT_EQ(VFS::GetManager()->FindPackage(kPackage)->FindRecord("a\\fits"), image.size());
  VFS::ShutdownVFS();

  // Reused: the free slot stays on the list, only its stale data bytes changed.
  image = PackageBuilder().File("a\\x", "x").FreeSlot(6000).Build(&layout);
  image.WriteTo(kPackage);
  ASSERT_EQ(VFS::InitVFS(), 1);
  failReadsAfterReopen();
  EXPECT_EQ(VFS::AddFile("a\\new", "src.bin", nullptr), -1);
  vfs_test::TestEnv().SetFaultHook(nullptr);
  after = PackageImage::ReadFrom(kPackage);
  EXPECT_EQ(after.size(), image.size());
  EXPECT_TRUE(std::equal(image.bytes().begin(), image.bytes().begin() + layout.freeSlots[0] + 308,
                         after.bytes().begin()));
  EXPECT_TRUE(PackageIsSound(kPackage));
}

// ---- The 4 GiB limit: sparse files, so that nothing near 4 GiB is really written. ----

constexpr uint64_t k4GiB = uint64_t{1} << 32;

// The first bytes of a file (a whole read of a sparse 4 GiB file would take too long).
std::string Head(const std::string& path, size_t bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  std::string data(bytes, '\0');
  data.resize(f != nullptr ? std::fread(&data[0], 1, bytes, f) : 0);
  if (f != nullptr) std::fclose(f);
  return data;
}

TEST_F(AddFileTest, SourceOf4GiBIsRefused) {
  PackageBuilder().File("a\\x", "x").WriteTo(kPackage);
  const PackageImage image = PackageImage::ReadFrom(kPackage);
  WriteLocalFile("big.bin", "");
  std::filesystem::resize_file("big.bin", k4GiB);
  ASSERT_EQ(VFS::InitVFS(), 1);
  EXPECT_EQ(VFS::AddFile("a\\big", "big.bin", nullptr), 7);
  EXPECT_EQ(VFS::AddFile("a\\x", "big.bin", nullptr), 7);  // the stored copy stays
  EXPECT_TRUE(SameBytes(PackageImage::ReadFrom(kPackage), image));
  EXPECT_EQ(ReadStored("a\\x"), "x");
}

TEST_F(AddFileTest, AddThatWouldPassTheLimitIsRefusedOneThatFitsIsStored) {
  const struct {
    const char* what;
    uint32_t indexCapacity;
    const char* path;
    uint32_t size;
    uint64_t room;  // bytes the package may still grow by: it ends at 2^32 - 1 at most
    int expected;
  } cases[] = {
      {"slot fits exactly", 64, "a\\new", 10, 318, 0},
      {"one byte too many", 64, "a\\new", 11, 318, 7},
      {"new directory node", 64, "a\\d\\new", 10, 318, 7},
      {"new directory node fits", 64, "a\\d\\new", 10, 318 + 236, 0},
      {"new index block", 1, "a\\new", 10, 318, 7},
      {"new index block fits", 1, "a\\new", 10, 318 + 1612, 0},
  };
  for (const auto& c : cases) {
    PackageBuilder().IndexCapacity(c.indexCapacity).File("a\\x", "x").WriteTo(kPackage);
    std::filesystem::resize_file(kPackage, k4GiB - 1 - c.room);
    const std::string head = Head(kPackage, 4096);
    WriteLocalFile("src.bin", std::string(c.size, 'z'));
    ASSERT_EQ(VFS::InitVFS(), 1);
    EXPECT_EQ(VFS::AddFile(c.path, "src.bin", nullptr), c.expected) << c.what;
    if (c.expected == 0) {
      EXPECT_EQ(std::filesystem::file_size(kPackage), k4GiB - 1) << c.what;
      EXPECT_EQ(ReadStored(c.path), std::string(c.size, 'z')) << c.what;
      VFS::ShutdownVFS();
      ASSERT_EQ(VFS::InitVFS(), 1);
      EXPECT_EQ(ReadStored(c.path), std::string(c.size, 'z')) << c.what;
    } else {
      EXPECT_EQ(std::filesystem::file_size(kPackage), k4GiB - 1 - c.room) << c.what;
      EXPECT_EQ(Head(kPackage, 4096), head) << c.what;
    }
    VFS::ShutdownVFS();
  }
}

}  // namespace
}  // namespace vfs_test
