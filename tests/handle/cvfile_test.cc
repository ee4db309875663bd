// cvfile_test.cc - reading a stored file through a handle: bounded reads, line and byte reads, the
// end test, seeks, positions, closing, and a package whose stream is replaced or lost.
#include "handle/cvfile.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "package/package.h"
#include "support/package_builder.h"
#include "support/test_env.h"
#include "vfs.h"
#include "vfs/manager.h"
#include "vfs/handles.h"

namespace vfs_test {
namespace {

using VFS::IFile;

const std::string kData = "0123456789";
const std::string kText = "line1\nline2\nlast";
constexpr uint64_t kTime = 0x0123456789ABCDEFull;

class CVFileTest : public VfsTest {
 protected:
  void SetUp() override {
    VfsTest::SetUp();
    // Every file is followed by another slot, so a read that ran past a file's end would see
    // bytes of the next record.
    layout_ = PackageBuilder()
                  .File("a\\data", kData, kTime)
                  .File("a\\text", kText)
                  .File("a\\empty", "")
                  .File("a\\tail", "NEXT\nFILE\n")
                  .WriteTo(Resource("a.pak"));
  }
  static IFile* Open(const char* path) {
    return VFS::Hfopen(path, "rb", Resource("a.pak").c_str());
  }
  static VFS::Package* ThePackage() {
    return VFS::GetManager()->FindPackage(Resource("a.pak").c_str());
  }
  static std::string ReadAll(IFile* f) {
    std::string out;
    for (int c; (c = VFS::Hfgetc(f)) != EOF;) out.push_back(static_cast<char>(c));
    return out;
  }
  Layout layout_;
};

TEST_F(CVFileTest, ReadStopsAtTheEndOfTheStoredFile) {
  IFile* f = Open("a/DATA");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetSize(), kData.size());
  EXPECT_EQ(f->GetFileTime(), kTime);
  EXPECT_STREQ(f->GetName(), "a\\data");
  EXPECT_EQ(VFS::Hftell(f), 0);
  EXPECT_EQ(f->GetStreamOffset(), 0u);
  EXPECT_EQ(VFS::Hfeof(f), 0);

  char buf[64];
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(VFS::Hfread(buf, 1, sizeof buf, f), kData.size());
  EXPECT_EQ(std::string(buf, kData.size()), kData);
  EXPECT_EQ(buf[kData.size()], '#');  // nothing past the stored data
  // The end is reported as soon as the position reaches it, without a failed read first.
  EXPECT_EQ(VFS::Hfeof(f), 1);
  EXPECT_EQ(VFS::Hfread(buf, 1, 1, f), 0u);
  EXPECT_EQ(VFS::Hfgetc(f), EOF);
  EXPECT_EQ(VFS::Hftell(f), 10);

  // Items of 4 bytes: two whole items, and the tail of the data is delivered as fread would.
  ASSERT_EQ(VFS::Hfseek(f, 0, SEEK_SET), 0);
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(VFS::Hfread(buf, 4, 3, f), 2u);
  EXPECT_EQ(std::string(buf, 11), kData + "#");
  EXPECT_EQ(VFS::Hftell(f), 10);
  EXPECT_EQ(VFS::Hfread(buf, 0, 5, f), 0u);
  EXPECT_EQ(VFS::Hfread(buf, 5, 0, f), 0u);

  // Byte by byte: the ten stored bytes, then EOF instead of the next record's first byte.
  ASSERT_EQ(VFS::Hfseek(f, 0, SEEK_SET), 0);
  EXPECT_EQ(ReadAll(f), kData);
  EXPECT_EQ(VFS::Hfclose(f), 0);
}

TEST_F(CVFileTest, EmptyStoredFileIsAtItsEndAtOnce) {
  IFile* f = Open("a\\empty");
  ASSERT_NE(f, nullptr);
  char buf[8] = "keep";
  EXPECT_EQ(VFS::Hfeof(f), 1);
  EXPECT_EQ(VFS::Hfread(buf, 1, sizeof buf, f), 0u);
  EXPECT_EQ(VFS::Hfgetc(f), EOF);
  EXPECT_EQ(VFS::Hfgets(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "keep");
  EXPECT_EQ(VFS::Hfseek(f, 0, SEEK_END), 0);
  EXPECT_EQ(VFS::Hfseek(f, 1, SEEK_SET), -1);
}

TEST_F(CVFileTest, LineReadsStayInsideTheStoredFile) {
  IFile* f = Open("a\\text");
  ASSERT_NE(f, nullptr);
  char buf[64];
  EXPECT_STREQ(VFS::Hfgets(buf, sizeof buf, f), "line1\n");
  EXPECT_EQ(VFS::Hfgets(buf, 4, f), buf);  // at most n - 1 bytes
  EXPECT_STREQ(buf, "lin");
  EXPECT_STREQ(VFS::Hfgets(buf, sizeof buf, f), "e2\n");
  EXPECT_EQ(VFS::Hfgets(buf, 1, f), buf);  // room for the terminator only
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(VFS::Hftell(f), 12);
  // The last line has no newline: it ends with the stored data, not in the next record.
  EXPECT_STREQ(VFS::Hfgets(buf, sizeof buf, f), "last");
  EXPECT_EQ(VFS::Hfeof(f), 1);
  std::strcpy(buf, "untouched");
  EXPECT_EQ(VFS::Hfgets(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "untouched");
  // Started one byte before the end: that byte only.
  ASSERT_EQ(VFS::Hfseek(f, static_cast<unsigned>(-1), SEEK_END), 0);
  EXPECT_STREQ(VFS::Hfgets(buf, sizeof buf, f), "t");
  ASSERT_EQ(VFS::Hfseek(f, 0, SEEK_SET), 0);
  EXPECT_EQ(VFS::Hfgets(buf, 0, f), nullptr);
  EXPECT_EQ(VFS::Hftell(f), 0);
}

TEST_F(CVFileTest, SeekAcceptsTargetsInsideTheDataAndKeepsThePositionOtherwise) {
  IFile* f = Open("a\\data");
  ASSERT_NE(f, nullptr);
  auto neg = [](int k) { return static_cast<unsigned>(-k); };
  const struct {
    unsigned offset;
    int whence;
    int result;
    int tell;  // Hftell afterwards; every case starts at position 4
  } cases[] = {
      {0, SEEK_SET, 0, 0},
      {10, SEEK_SET, 0, 10},
      {11, SEEK_SET, -1, 4},
      {0xFFFFFFFF, SEEK_SET, -1, 4},
      {0, SEEK_END, 0, 10},
      {1, SEEK_END, -1, 4},
      {neg(3), SEEK_END, 0, 7},
      {neg(10), SEEK_END, 0, 0},
      {neg(11), SEEK_END, -1, 4},
      {3, SEEK_CUR, 0, 7},
      {6, SEEK_CUR, 0, 10},
      {7, SEEK_CUR, -1, 4},
      {neg(4), SEEK_CUR, 0, 0},
      {neg(5), SEEK_CUR, -1, 4},
      {0, SEEK_CUR, 0, 4},
      {0, 3, -1, 4},
      {0, -1, -1, 4},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(VFS::Hfseek(f, 4, SEEK_SET), 0);
    EXPECT_EQ(VFS::Hfseek(f, c.offset, c.whence), c.result) << c.offset << " " << c.whence;
    EXPECT_EQ(VFS::Hftell(f), c.tell) << c.offset << " " << c.whence;
    // Reads go on from the position the seek left.
    int want = c.tell < 10 ? kData[c.tell] : EOF;
    EXPECT_EQ(VFS::Hfgetc(f), want) << c.offset << " " << c.whence;
  }
  // Moving back by ten from the end of a larger file.
  IFile* g = Open("a\\text");
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(VFS::Hfseek(g, 0, SEEK_END), 0);
  EXPECT_EQ(VFS::Hfseek(g, neg(10), SEEK_CUR), 0);
  EXPECT_EQ(VFS::Hftell(g), static_cast<int>(kText.size()) - 10);
}

TEST_F(CVFileTest, HandlesOfOnePackageInterleave) {
  IFile* a = Open("a\\data");
  IFile* b = Open("a\\text");
  IFile* c = Open("a\\data");
  ASSERT_TRUE(a && b && c);
  std::string ra, rb, rc;
  char buf[3];
  for (int round = 0; round < 8; ++round) {
    int ca = VFS::Hfgetc(a);
    if (ca != EOF) ra.push_back(static_cast<char>(ca));
    uint32_t n = VFS::Hfread(buf, 1, sizeof buf, b);
    rb.append(buf, n);
    if (VFS::Hfgets(buf, sizeof buf, c) != nullptr) rc += buf;
  }
  ra += ReadAll(a);
  rb += ReadAll(b);
  rc += ReadAll(c);
  EXPECT_EQ(ra, kData);
  EXPECT_EQ(rb, kText);
  EXPECT_EQ(rc, kData);
}

TEST_F(CVFileTest, StreamOffsetAndSyncPositionFollowTheSharedStream) {
  IFile* a = Open("a\\data");
  ASSERT_NE(a, nullptr);
  char buf[4];
  ASSERT_EQ(VFS::Hfread(buf, 1, 3, a), 3u);
  EXPECT_EQ(a->GetStreamOffset(), 3u);
  IFile* b = Open("a\\text");  // moves the shared stream to b's data
  ASSERT_NE(b, nullptr);
  uint32_t aStart = static_cast<VFS::CVFile*>(a)->dataStart();
  uint32_t bStart = static_cast<VFS::CVFile*>(b)->dataStart();
  EXPECT_EQ(a->GetStreamOffset(), bStart - aStart);
  EXPECT_EQ(VFS::Hftell(a), 3);
  EXPECT_EQ(b->GetStreamOffset(), 0u);
  // a's data lies before b's: seen from b the offset wraps modulo 2^32.
  ASSERT_EQ(VFS::Hfgetc(a), '3');
  EXPECT_EQ(b->GetStreamOffset(), aStart + 4 - bStart);
  EXPECT_GT(b->GetStreamOffset(), 0x80000000u);
  // SyncPosition takes the shared stream's offset as the handle's own.
  EXPECT_EQ(b->SyncPosition(), static_cast<int64_t>(aStart) + 4);
  EXPECT_EQ(VFS::Hftell(b), static_cast<int>(aStart + 4 - bStart));
}

TEST_F(CVFileTest, CloseSeeksTheSharedStreamBackUnlessItStoodAtZero) {
  IFile* a = Open("a\\data");
  ASSERT_NE(a, nullptr);
  char buf[4];
  ASSERT_EQ(VFS::Hfread(buf, 1, 3, a), 3u);
  IFile* b = Open("a\\text");
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(VFS::Hfread(buf, 1, 4, b), 4u);
  VFS::Hfclose(b);
  EXPECT_EQ(a->GetStreamOffset(), 3u);  // back where b found it

  FILE* shared = ThePackage()->stream();
  ASSERT_EQ(std::fseek(shared, 0, SEEK_SET), 0);
  IFile* c = Open("a\\text");
  ASSERT_NE(c, nullptr);
  uint32_t cStart = static_cast<VFS::CVFile*>(c)->dataStart();
  VFS::Hfclose(c);
  EXPECT_EQ(std::ftell(shared), static_cast<long>(cStart));  // offset 0 is not restored
}

TEST_F(CVFileTest, ClosedHandleIsEmptyAndPooledOnce) {
  VFS::HandlePool& pool = VFS::GetManager()->pool();
  IFile* f = Open("a\\data");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(pool.active().size(), 1u);
  EXPECT_EQ(VFS::Hfclose(f), 0);
  EXPECT_EQ(VFS::Hfclose(f), 0);
  f->Close();
  EXPECT_EQ(pool.active().size(), 0u);
  EXPECT_EQ(pool.pooled().size(), 1u);

  char buf[8] = "keep";
  EXPECT_EQ(f->GetSize(), 0u);
  EXPECT_EQ(f->GetFileTime(), 0u);
  EXPECT_EQ(VFS::Hftell(f), 0);
  EXPECT_STREQ(f->GetName(), "");
  EXPECT_EQ(VFS::Hfgets(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "keep");
  EXPECT_EQ(VFS::Hfread(buf, 1, sizeof buf, f), 0u);
  EXPECT_EQ(VFS::Hfgetc(f), EOF);
  EXPECT_EQ(VFS::Hfeof(f), 1);
  EXPECT_EQ(VFS::Hfseek(f, 0, SEEK_SET), -1);
  EXPECT_EQ(f->GetStreamOffset(), 0u);
}

TEST_F(CVFileTest, CloseRefClosesTheHandleItIsGiven) {
  IFile* a = Open("a\\data");
  IFile* b = Open("a\\text");
  ASSERT_TRUE(a && b);
  IFile* held = b;
  EXPECT_EQ(a->CloseRef(&held), 0);
  EXPECT_EQ(held, nullptr);
  EXPECT_STREQ(b->GetName(), "");
  EXPECT_STREQ(a->GetName(), "a\\data");
  EXPECT_EQ(a->CloseRef(&held), 0);  // holds null now
  EXPECT_EQ(a->CloseRef(nullptr), 0);
  EXPECT_EQ(VFS::Hfgetc(a), '0');
}

TEST_F(CVFileTest, NullHandlesAreRefused) {
  char buf[8] = "keep";
  EXPECT_EQ(VFS::Hfclose(nullptr), 0);
  EXPECT_EQ(VFS::Hfread(buf, 1, sizeof buf, nullptr), 0u);
  EXPECT_EQ(VFS::Hfseek(nullptr, 0, SEEK_SET), -1);
  EXPECT_EQ(VFS::Hftell(nullptr), -1);
  EXPECT_EQ(VFS::Hfeof(nullptr), 1);
  EXPECT_EQ(VFS::Hfgets(buf, sizeof buf, nullptr), nullptr);
  EXPECT_EQ(VFS::Hfgetc(nullptr), EOF);
  EXPECT_STREQ(buf, "keep");
}

TEST_F(CVFileTest, WritingModesStillOnlyRead) {
  std::string before = ReadLocalFile(Resource("a.pak"));
  IFile* f = VFS::Hfopen("a\\data", "w+b", Resource("a.pak").c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadAll(f), kData);
  VFS::Hfclose(f);
  EXPECT_EQ(ReadLocalFile(Resource("a.pak")), before);
}

TEST_F(CVFileTest, RecordsBeyondTheFileOpenEmpty) {
  // An index entry that points past the end of the file: the record reads as zeros.
  PackageImage image = PackageBuilder().File("a\\x", "x").Build();
  IndexBlock head = image.Get<IndexBlock>(VFS::kIndexStart);
  image.PutRecord(VFS::kIndexStart + sizeof(IndexBlock) + head.count * sizeof(IndexEntry),
                  MakeIndexEntry("a\\far", 0x10000000));
  ++head.count;
  image.PutRecord(VFS::kIndexStart, head);
  image.WriteTo(Resource("far.pak"));
  IFile* f = VFS::Hfopen("a\\far", "rb", Resource("far.pak").c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetSize(), 0u);
  EXPECT_STREQ(f->GetName(), "");
  EXPECT_EQ(VFS::Hfeof(f), 1);
  EXPECT_EQ(VFS::Hfgetc(f), EOF);
}

TEST_F(CVFileTest, AnEntryThatDoesNotLeadToARecordOfItsNameHandsOutNoBytes) {
  // In a package of its own (a.pak holds the fixture's files), damaged entries beside "d\\x": one
  // naming the end of the package, where the next append would put a record, and one naming
  // "d\\x"'s own record. Neither opens another file's bytes, no add puts a record under the first,
  // and after a restart nothing has changed.
  PackageImage image = PackageBuilder().File("d\\x", "the bytes of x").Build();
  const uint32_t end = static_cast<uint32_t>(image.size());
  IndexBlock head = image.Get<IndexBlock>(VFS::kIndexStart);
  const uint32_t xRecord =
      image.Get<IndexEntry>(VFS::kIndexStart + sizeof(IndexBlock)).recordOffset;
  const uint32_t places = VFS::kIndexStart + sizeof(IndexBlock);
  image.PutRecord(places + head.count * sizeof(IndexEntry), MakeIndexEntry("d\\end", end));
  image.PutRecord(places + (head.count + 1) * sizeof(IndexEntry),
                  MakeIndexEntry("d\\alias", xRecord));
  head.count += 2;
  image.PutRecord(VFS::kIndexStart, head);
  image.WriteTo(Resource("damaged.pak"));
  WriteLocalFile("new.txt", "the bytes of a new file");

  auto readAll = [](const char* name) {
    IFile* f = VFS::Hfopen(name, "rb", Resource("damaged.pak").c_str());
    if (f == nullptr) return std::string("<none>");
    std::string data(f->GetSize(), '\0');
    VFS::Hfread(data.data(), 1, static_cast<unsigned>(data.size()), f);
    VFS::Hfclose(f);
    return data;
  };
  auto opensEmpty = [](const char* name) {
    IFile* f = VFS::Hfopen(name, "rb", Resource("damaged.pak").c_str());
    if (f == nullptr) return false;
    const bool empty = f->GetSize() == 0 && VFS::Hfgetc(f) == EOF && *f->GetName() == '\0';
    VFS::Hfclose(f);
    return empty;
  };
  for (int session = 0; session < 2; ++session) {
    SCOPED_TRACE(session);
    ASSERT_EQ(VFS::InitVFS(), 2);
    EXPECT_TRUE(opensEmpty("d\\end"));
    EXPECT_TRUE(opensEmpty("d\\alias"));
    // The new record would go to the end, under "d\\end": the add is refused, nothing written.
    EXPECT_EQ(VFS::AddFile("d\\new", "new.txt", Resource("damaged.pak").c_str()),
              VFS::kNotWritable);
    EXPECT_EQ(readAll("d\\x"), "the bytes of x");
    VFS::ShutdownVFS();
  }
  EXPECT_EQ(PackageImage::ReadFrom(Resource("damaged.pak")).size(), end);
  // Deleting the damaged name takes its entry away, and the add then goes through.
  ASSERT_EQ(VFS::InitVFS(), 2);
  EXPECT_EQ(VFS::DelFile("d\\end", Resource("damaged.pak").c_str()), VFS::kOk);
  EXPECT_EQ(VFS::AddFile("d\\new", "new.txt", Resource("damaged.pak").c_str()), VFS::kOk);
  EXPECT_EQ(readAll("d\\new"), "the bytes of a new file");
  EXPECT_FALSE(VFS::FileExist("d\\end"));
}

TEST_F(CVFileTest, PackageCutShortInsideTheDataEndsEveryReadingLoop) {
  // The record claims 1000 bytes but the package ends 100 bytes into the data: a host that reads
  // until Hfeof, by blocks, lines or bytes, must stop where the file stops.
  PackageImage image = PackageBuilder().File("a\\cut", std::string(1000, 'c')).Build();
  uint32_t record = image.Get<IndexEntry>(VFS::kIndexStart + sizeof(IndexBlock)).recordOffset;
  image.Truncate(record + VFS::kSlotOverhead + 100);
  image.WriteTo(Resource("cut.pak"));
  enum Way { kBlocks, kLines, kBytes };
  for (Way way : {kBlocks, kLines, kBytes}) {
    SCOPED_TRACE(way);
    IFile* f = VFS::Hfopen("a\\cut", "rb", Resource("cut.pak").c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetSize(), 1000u);
    size_t total = 0;
    char buf[64];
    for (int rounds = 0; !VFS::Hfeof(f); ++rounds) {
      ASSERT_LT(rounds, 2000) << "the reading loop does not end";
      if (way == kBlocks) {
        total += VFS::Hfread(buf, 1, sizeof buf, f);
      } else if (way == kLines) {
        if (char* line = VFS::Hfgets(buf, sizeof buf, f)) total += std::strlen(line);
      } else if (VFS::Hfgetc(f) != EOF) {
        ++total;
      }
    }
    EXPECT_EQ(total, 100u);
    EXPECT_EQ(VFS::Hftell(f), 100);
    // Seeking back makes the bytes that are there readable again.
    EXPECT_EQ(VFS::Hfseek(f, 0, SEEK_SET), 0);
    EXPECT_EQ(VFS::Hfeof(f), 0);
    EXPECT_EQ(VFS::Hfread(buf, 1, sizeof buf, f), sizeof buf);
    VFS::Hfclose(f);
  }
}

TEST_F(CVFileTest, HandlesFollowTheirPackageAcrossAReopen) {
  IFile* f = Open("a\\data");
  ASSERT_NE(f, nullptr);
  char buf[4];
  ASSERT_EQ(VFS::Hfread(buf, 1, 2, f), 2u);
  VFS::Package* package = ThePackage();
  // The stream the handle was opened on is closed here; reading it again would be a use after
  // free, which the sanitizer build reports.
  package->Reopen("r+b");
  ASSERT_NE(package->stream(), nullptr);
  EXPECT_EQ(ReadAll(f), kData.substr(2));
  EXPECT_EQ(VFS::Hfseek(f, 1, SEEK_SET), 0);
  EXPECT_EQ(VFS::Hfgetc(f), '1');
  VFS::Hfclose(f);
}

TEST_F(CVFileTest, PackageWithoutAStreamHandsOutNoHandle) {
  VFS::Package unopened;
  VFS::HandlePool& pool = VFS::GetManager()->pool();
  EXPECT_EQ(VFS::OpenHandleOnRecord(&unopened, VFS::kIndexStart), nullptr);
  // The handle taken for the try went back to the pool, closed.
  EXPECT_TRUE(pool.active().empty());
  ASSERT_EQ(pool.pooled().size(), 1u);
  EXPECT_EQ(pool.pooled()[0]->package(), nullptr);
  EXPECT_EQ(VFS::OpenHandleOnRecord(&unopened, 0), nullptr);
  EXPECT_EQ(pool.pooled().size(), 1u);

  VFS::CVFile loose;
  EXPECT_FALSE(loose.Open(VFS::kIndexStart, nullptr));
  EXPECT_FALSE(loose.Open(VFS::kIndexStart, &unopened));
  EXPECT_EQ(loose.Read(nullptr, 1, 1), 0u);
  EXPECT_EQ(loose.Getc(), EOF);
  loose.Close();
}

// An open reads a small file's data together with its record, in one read of the package, on the
// thread that keeps the stream's position and on any other: bytes changed behind the library's
// back after the open show which bytes that read brought along. Of a larger file it brings the
// first 16 KiB; the rest is read when the host asks for it. The files are opened from the last
// one back, since a record that the stream's window already holds (brought along by the read of
// the file before it) is not read again: its data then comes with the first read of it.
TEST_F(VfsTest, AnOpenReadsUpTo16KiBOfTheDataWithTheRecord) {
  const size_t sizes[] = {20000, 16384, 3000, 1};
  PackageBuilder builder;
  for (auto it = std::rbegin(sizes); it != std::rend(sizes); ++it) {  // in the file: 1 first
    const size_t size = *it;
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + i % 23);
    builder.File("f\\" + std::to_string(size), data);
  }
  builder.File("f\\after", "a slot behind every file");
  const Layout layout = builder.WriteTo(Resource("o.pak"));
  const std::string package = Resource("o.pak");
  auto readAfterChange = [&](size_t size) {
    const std::string name = "f\\" + std::to_string(size);
    IFile* f = VFS::Hfopen(name.c_str(), "rb", package.c_str());
    if (f == nullptr) return std::string("no handle");
    // Every data byte changed in the package file itself, then put back after the read.
    const long dataStart = static_cast<long>(layout.files.at(name) + VFS::kSlotOverhead);
    std::string before(size, '\0');
    FILE* raw = std::fopen(package.c_str(), "r+b");
    if (raw == nullptr) {
      VFS::Hfclose(f);
      return std::string("package not opened for changing");
    }
    std::fseek(raw, dataStart, SEEK_SET);
    EXPECT_EQ(std::fread(before.data(), 1, size, raw), size);
    std::fseek(raw, dataStart, SEEK_SET);
    std::fwrite(std::string(size, 'X').data(), 1, size, raw);
    std::fflush(raw);
    std::string got(size, '\0');
    got.resize(VFS::Hfread(got.data(), 1, static_cast<unsigned>(size), f));
    VFS::Hfclose(f);
    std::fseek(raw, dataStart, SEEK_SET);
    std::fwrite(before.data(), 1, size, raw);
    std::fclose(raw);
    const size_t brought = size < 16384 ? size : 16384;
    EXPECT_EQ(got, before.substr(0, brought) + std::string(size - brought, 'X')) << size;
    return std::string();  // what went wrong before the read, if anything
  };
  for (size_t size : sizes) EXPECT_EQ(readAfterChange(size), "") << "keeper, " << size;
  std::thread([&] {
    for (size_t size : sizes) EXPECT_EQ(readAfterChange(size), "") << "other thread, " << size;
  }).join();
}

}  // namespace
}  // namespace vfs_test

