// content_hash_test.cc - the content hash kept in each record: written by every add, checked by
// CheckStoredData and by handles that read their file through to the end, added to old records by
// AddMissingHashes without another byte changing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "format/content_check.h"
#include "format/content_hash.h"
#include "format/entry_key.h"
#include "format/inspect.h"
#include "support/package_builder.h"
#include "support/robustness_fixture.h"
#include "support/stored_files.h"
#include "support/test_env.h"
#include "vfs.h"

namespace vfs_test {
namespace {

const char kPackage[] = "../resources/a.pak";

std::string Bytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  return data;
}

// The record offset of the stored name `name` (lower case, '\' separators) in `image`; 0 when the
// index does not name it.
uint32_t RecordOf(const PackageImage& image, const std::string& name) {
  const VFS::EntryKey key = VFS::MakeEntryKey(name);
  const uint32_t block = 240;
  const IndexBlock head = image.Get<IndexBlock>(block);
  uint32_t found = 0;
  for (uint32_t i = 0; i < head.count; ++i) {
    const IndexEntry e = image.Get<IndexEntry>(block + 76 + 24 * i);
    if (std::equal(key.begin(), key.end(), e.key)) found = e.recordOffset;
  }
  return found;
}

uint64_t HashField(const PackageImage& image, const std::string& name) {
  return VFS::RecordContentHash(image.Get<FileRecord>(RecordOf(image, name)));
}

void FlipDataByte(PackageImage* image, const std::string& name, uint32_t at) {
  image->bytes()[RecordOf(*image, name) + VFS::kSlotOverhead + at] ^= 0x20;
}

class ContentHashTest : public VfsTest {
 protected:
  void TearDown() override {
    VFS::SetVerifyReads(false);
    VFS::SetContentDigestHookForTesting(nullptr);
    VfsTest::TearDown();
  }
  // Adds `files` (name, data) to kPackage through AddFile, in order.
  void Add(const std::vector<std::pair<std::string, std::string>>& files) {
    ASSERT_EQ(VFS::InitVFS(), 1);
    for (const auto& [name, data] : files) {
      WriteLocalFile("src.bin", data);
      ASSERT_EQ(VFS::AddFile(name.c_str(), "src.bin", nullptr), 0) << name;
    }
    VFS::ShutdownVFS();
  }
};

TEST_F(ContentHashTest, EveryKindOfAddStoresTheHashOfItsBytes) {
  // An old file (no hash), a free slot to reuse, and files to replace in place and elsewhere.
  PackageBuilder().File("d\\old", "stored by an older writer").FreeSlot(5000).WriteTo(kPackage);
  const std::string appended = Bytes(3000, 1), reused = Bytes(4000, 2), same = Bytes(2900, 3),
                    bigger = Bytes(9000, 4), empty;
  Add({{"d\\appended", appended},
       {"d\\reused", reused},  // into the free slot
       {"d\\appended", same},  // over its own slot
       {"d\\reused", bigger},  // too big for its slot: appended, then the old copy deleted
       {"e\\empty", empty}});
  const PackageImage image = PackageImage::ReadFrom(kPackage);
  EXPECT_EQ(HashField(image, "d\\appended"), VFS::StoredHashOfBytes(same.data(), same.size()));
  EXPECT_EQ(HashField(image, "d\\reused"), VFS::StoredHashOfBytes(bigger.data(), bigger.size()));
  EXPECT_EQ(HashField(image, "e\\empty"), VFS::StoredHashOfBytes("", 0));
  EXPECT_EQ(HashField(image, "d\\old"), 0u);

  const VFS::DataCheck check = VFS::CheckStoredData(kPackage, 4);
  EXPECT_TRUE(check.opened);
  EXPECT_EQ(check.checked, 3u);
  EXPECT_EQ(check.unhashed, 1u);
  EXPECT_TRUE(check.mismatched.empty());
  EXPECT_TRUE(check.unreadable.empty());
}

TEST_F(ContentHashTest, EveryFlippedByteIsFoundAndNamedOnlyWhereTheRecordHasAHash) {
  PackageBuilder().File("old\\f", Bytes(700, 9)).WriteTo(kPackage);
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 24; ++i)
    files.push_back({"d\\f" + std::to_string(i), Bytes(100 + 613 * i, i)});
  Add(files);
  const PackageImage clean = PackageImage::ReadFrom(kPackage);
  std::mt19937 rng(5);
  for (const auto& [name, data] : files) {
    PackageImage image = clean;
    FlipDataByte(&image, name, rng() % data.size());
    FlipDataByte(&image, "old\\f", rng() % 700);  // no hash: counted, never failed
    image.WriteTo(kPackage);
    for (unsigned threads : {1u, 8u}) {
      const VFS::DataCheck check = VFS::CheckStoredData(kPackage, threads);
      EXPECT_EQ(check.mismatched, std::vector<std::string>{name}) << threads;
      EXPECT_EQ(check.checked, files.size());
      EXPECT_EQ(check.unhashed, 1u);
    }
  }
}

// At scale: 10,000 files given their hashes afterwards, one byte flipped in each: every one is
// named, and none of the intact copy is.
TEST_F(ContentHashTest, AFlippedByteInEachOf10000FilesIsNamedEveryTime) {
  PackageBuilder builder;
  builder.IndexCapacity(10000);
  std::vector<std::string> names;
  for (int i = 0; i < 10000; ++i) {
    names.push_back("d" + std::to_string(i % 50) + "\\f" + std::to_string(i));
    builder.File(names.back(), Bytes(1 + i % 97, i));
  }
  Layout layout;
  PackageImage image = builder.Build(&layout);
  image.WriteTo(kPackage);
  ASSERT_EQ(VFS::AddMissingHashes(kPackage).added, names.size());
  VFS::DataCheck clean = VFS::CheckStoredData(kPackage, 8);
  EXPECT_EQ(clean.checked, names.size());
  EXPECT_TRUE(clean.mismatched.empty());
  image = PackageImage::ReadFrom(kPackage);
  std::mt19937 rng(3);
  for (int i = 0; i < 10000; ++i) {
    image.bytes()[layout.files.at(names[i]) + VFS::kSlotOverhead + rng() % (1 + i % 97)] ^=
        static_cast<uint8_t>(1 + rng() % 255);
  }
  image.WriteTo(kPackage);
  VFS::DataCheck flipped = VFS::CheckStoredData(kPackage, 8);
  std::vector<std::string> expected = names;
  std::sort(expected.begin(), expected.end());
  std::sort(flipped.mismatched.begin(), flipped.mismatched.end());
  EXPECT_EQ(flipped.mismatched, expected);
  RecordFigure("content-check files=" + std::to_string(names.size()) +
               " flipped=" + std::to_string(names.size()) +
               " named=" + std::to_string(flipped.mismatched.size()) +
               " false_alarms=" + std::to_string(clean.mismatched.size()));
}

TEST_F(ContentHashTest, ADigestOfZeroIsStoredAsOneAndComparedAsAHash) {
  PackageBuilder().WriteTo(kPackage);
  VFS::SetContentDigestHookForTesting([](uint64_t) -> uint64_t { return 0; });
  Add({{"d\\zero", "bytes whose digest the hook makes 0"}});
  const PackageImage image = PackageImage::ReadFrom(kPackage);
  EXPECT_EQ(HashField(image, "d\\zero"), VFS::kZeroDigestStoredAs);
  VFS::DataCheck check = VFS::CheckStoredData(kPackage, 1);
  EXPECT_EQ(check.checked, 1u);
  EXPECT_TRUE(check.mismatched.empty());
  // Without the hook the real digest is not 0: the stored 1 is a hash that no longer matches, not
  // "none".
  VFS::SetContentDigestHookForTesting(nullptr);
  check = VFS::CheckStoredData(kPackage, 1);
  EXPECT_EQ(check.unhashed, 0u);
  EXPECT_EQ(check.mismatched, std::vector<std::string>{"d\\zero"});
}

// A writer that knows nothing of the field writes zeros there in every record it writes whole
// (a new copy) and keeps it as read in records it only relinks. Edits of that kind, at random,
// never make a file fail the check.
TEST_F(ContentHashTest, EditsByAWriterThatIgnoresHashesRaiseNoFalseAlarm) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 16; ++i)
    files.push_back({"d\\f" + std::to_string(i), Bytes(300 + 50 * i, i)});
  PackageBuilder().WriteTo(kPackage);
  Add(files);
  PackageImage image = PackageImage::ReadFrom(kPackage);
  std::mt19937 rng(11);
  size_t rewritten = 0;
  for (int round = 0; round < 40; ++round) {
    const auto& [name, data] = files[rng() % files.size()];
    const uint32_t at = RecordOf(image, name);
    FileRecord record = image.Get<FileRecord>(at);
    if (rng() % 2 == 0) {
      // A new copy in the same slot: new bytes, the record written whole from zeros.
      const std::string fresh = Bytes(data.size(), 100 + round);
      image.Put(at + VFS::kSlotOverhead, fresh.data(), fresh.size());
      if (VFS::RecordContentHash(record) != 0) ++rewritten;
      VFS::SetRecordContentHash(&record, 0);
    } else {
      record.prevInDir = record.prevInDir;  // relinked: the record read and written back
    }
    image.PutRecord(at, record);
  }
  image.WriteTo(kPackage);
  const VFS::DataCheck check = VFS::CheckStoredData(kPackage, 8);
  EXPECT_TRUE(check.mismatched.empty());
  EXPECT_EQ(check.unhashed, rewritten);
  EXPECT_EQ(check.checked + check.unhashed, files.size());
  // Nor does a verified read of any of them fail.
  VFS::SetVerifyReads(true);
  ASSERT_EQ(VFS::InitVFS(), 1);
  for (const auto& file : files) EXPECT_TRUE(ReadStored(file.first).has_value());
}

// How a host reads a file through to the end: each way reaches the last byte by another call.
struct ReadStyle {
  const char* name;
  std::function<bool(VFS::IFile*, size_t size)> readAll;  // false when a read failed
};

const ReadStyle kReadStyles[] = {
    {"one read",
     [](VFS::IFile* f, size_t size) {
       std::string buf(size, '\0');
       return VFS::Hfread(buf.data(), 1, static_cast<unsigned>(size), f) == size;
     }},
    {"reads of 1000",
     [](VFS::IFile* f, size_t size) {
       char buf[1000];
       for (size_t done = 0; done < size;) {
         const unsigned want = static_cast<unsigned>(std::min<size_t>(1000, size - done));
         if (VFS::Hfread(buf, 1, want, f) != want) return false;
         done += want;
       }
       return true;
     }},
    {"read, seek back, read on",
     [](VFS::IFile* f, size_t size) {
       std::string buf(size, '\0');
       if (VFS::Hfread(buf.data(), 1, static_cast<unsigned>(size / 2), f) != size / 2) return false;
       VFS::Hfseek(f, 10, SEEK_SET);
       const unsigned rest = static_cast<unsigned>(size - 10);
       return VFS::Hfread(buf.data(), 1, rest, f) == rest;
     }},
    {"lines",
     [](VFS::IFile* f, size_t size) {
       char line[64];
       size_t done = 0;
       while (done < size) {
         if (VFS::Hfgets(line, sizeof line, f) == nullptr) return false;
         done = static_cast<size_t>(VFS::Hftell(f));
       }
       return true;
     }},
    {"bytes",
     [](VFS::IFile* f, size_t size) {
       for (size_t i = 0; i < size; ++i) {
         if (VFS::Hfgetc(f) == EOF) return false;
       }
       return true;
     }},
};

TEST_F(ContentHashTest, AVerifiedHandleFailsTheReadThatReachesTheEndOfDamagedBytes) {
  std::string text;
  for (int i = 0; text.size() < 5000; ++i) text += "line " + std::to_string(i) + "\n";
  PackageBuilder().File("d\\old", text).WriteTo(kPackage);
  Add({{"d\\text", text}});
  PackageImage image = PackageImage::ReadFrom(kPackage);
  FlipDataByte(&image, "d\\text", 4000);
  FlipDataByte(&image, "d\\old", 4000);
  image.WriteTo(kPackage);
  VFS::SetVerifyReads(true);
  ASSERT_EQ(VFS::InitVFS(), 1);
  // The thread that keeps the package stream's position reads through the stream; any other
  // through positional reads: both check.
  for (bool otherThread : {false, true}) {
    for (const ReadStyle& style : kReadStyles) {
      SCOPED_TRACE(std::string(style.name) + (otherThread ? ", other thread" : ""));
      auto run = [&] {
        VFS::IFile* damaged = VFS::Hfopen("d/text", "rb", nullptr);
        ASSERT_NE(damaged, nullptr);
        EXPECT_FALSE(style.readAll(damaged, text.size()));
        EXPECT_EQ(VFS::LastError(), VFS::kContentMismatch);
        EXPECT_TRUE(VFS::ContentMismatch(damaged));
        char c;
        VFS::Hfseek(damaged, 0, SEEK_SET);
        EXPECT_EQ(VFS::Hfread(&c, 1, 1, damaged), 0u);  // and every later read
        VFS::Hfclose(damaged);
        // A file without a hash reads as ever, damaged or not.
        VFS::IFile* old = VFS::Hfopen("d/old", "rb", nullptr);
        ASSERT_NE(old, nullptr);
        EXPECT_TRUE(style.readAll(old, text.size()));
        EXPECT_FALSE(VFS::ContentMismatch(old));
        VFS::Hfclose(old);
      };
      if (otherThread) {
        std::thread(run).join();
      } else {
        run();
      }
    }
  }
  // A handle that skips ahead is not checked; with the setting off nothing is.
  VFS::IFile* skipping = VFS::Hfopen("d/text", "rb", nullptr);
  ASSERT_NE(skipping, nullptr);
  VFS::Hfseek(skipping, 1, SEEK_SET);
  std::string rest(text.size() - 1, '\0');
  EXPECT_EQ(VFS::Hfread(rest.data(), 1, static_cast<unsigned>(rest.size()), skipping), rest.size());
  VFS::Hfclose(skipping);
  VFS::SetVerifyReads(false);
  EXPECT_TRUE(ReadStored("d/text").has_value());
}

TEST_F(ContentHashTest, AVerifiedHandleReadsAnIntactFileAsEver) {
  std::string text;
  for (int i = 0; text.size() < 5000; ++i) text += "line " + std::to_string(i) + "\n";
  PackageBuilder().WriteTo(kPackage);
  Add({{"d\\text", text}});
  VFS::SetVerifyReads(true);
  ASSERT_EQ(VFS::InitVFS(), 1);
  for (const ReadStyle& style : kReadStyles) {
    SCOPED_TRACE(style.name);
    VFS::IFile* f = VFS::Hfopen("d/text", "rb", nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(style.readAll(f, text.size()));
    EXPECT_EQ(VFS::Hfeof(f), 1);
    EXPECT_FALSE(VFS::ContentMismatch(f));
    VFS::Hfclose(f);
  }
  EXPECT_EQ(ReadStored("d/text"), text);
}

TEST_F(ContentHashTest, MissingHashesAreAddedWithNoOtherByteChanged) {
  Layout layout = PackageBuilder()
                      .File("d\\a", Bytes(5000, 1))
                      .File("d\\b", "")
                      .File("e\\c", Bytes(70000, 2))
                      .FreeSlot(3000)
                      .WriteTo(kPackage);
  Add({{"d\\new", Bytes(900, 3)}});  // has its hash already
  const PackageImage before = PackageImage::ReadFrom(kPackage);
  const VFS::HashFill fill = VFS::AddMissingHashes(kPackage);
  EXPECT_TRUE(fill.opened);
  EXPECT_TRUE(fill.written);
  EXPECT_EQ(fill.added, 3u);
  EXPECT_EQ(fill.kept, 1u);
  PackageImage after = PackageImage::ReadFrom(kPackage);
  ASSERT_EQ(after.size(), before.size());
  // Everything but the three records' hash fields is as it was.
  for (const char* name : {"d\\a", "d\\b", "e\\c"}) {
    const uint32_t field = layout.files.at(name) + offsetof(FileRecord, contentHashLow);
    EXPECT_NE(HashField(after, name), 0u);
    std::fill(after.bytes().begin() + field, after.bytes().begin() + field + 8, 0);
  }
  EXPECT_TRUE(after.bytes() == before.bytes());
  const VFS::DataCheck check = VFS::CheckStoredData(kPackage, 2);
  EXPECT_EQ(check.checked, 4u);
  EXPECT_EQ(check.unhashed, 0u);
  EXPECT_TRUE(check.mismatched.empty());
  EXPECT_EQ(VFS::AddMissingHashes(kPackage).added, 0u);  // a second run has nothing to add
  // The exported form refuses a registered package, and locks and fills one that is not.
  VFS::HashCounts counts{};
  ASSERT_EQ(VFS::InitVFS(), 1);
  EXPECT_EQ(VFS::AddContentHashes(kPackage, &counts), VFS::kInUse);
  VFS::ShutdownVFS();
  EXPECT_EQ(VFS::AddContentHashes(kPackage, &counts), VFS::kOk);
  EXPECT_EQ(counts.added, 0u);
  EXPECT_EQ(counts.kept, 4u);
  EXPECT_EQ(VFS::AddContentHashes("", &counts), VFS::kBadName);
  EXPECT_EQ(VFS::AddContentHashes("missing.pak", &counts), VFS::kNoPackage);
}

}  // namespace
}  // namespace vfs_test
