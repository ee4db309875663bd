// stream_position_test.cc - where the shared stream of a package stands, as handles, the host and
// the writing operations see it.
//
// All handles of a package read through its one stream, and three things show that stream's
// position to a host: GetStreamOffset, SyncPosition, and the stream itself once GetStdFile has
// handed it out. A seeded random run of handle, host-stream and writing operations is checked,
// after every step, against a small model of those rules:
//   - Open saves the stream's offset and leaves the stream at the first data byte;
//   - every read, line read, byte read and end test first stands the stream at the handle's
//     position, then moves it by what was read (also one that reads nothing: at the end, or
//     asked for no bytes); a rejected seek does not touch the stream;
//   - Close returns the stream to the saved offset unless that was 0;
//   - a store or a delete that succeeds leaves the stream just after the header it wrote last.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "format/records.h"
#include "handle/cvfile.h"
#include "support/package_builder.h"
#include "support/test_env.h"
#include "vfs.h"

namespace vfs_test {
namespace {

using VFS::IFile;

struct ModelFile {
  std::string name;
  uint32_t dataStart;
  uint32_t size;
};

struct ModelHandle {
  IFile* file;
  const ModelFile* stored;
  uint32_t position;
  uint32_t saved;
  uint32_t readableEnd;  // where the package file ended under a read inside the data; 0: never
};

// The package's stream as the rules above move it, and every open handle.
class StreamModel {
 public:
  StreamModel(std::vector<uint8_t> bytes, uint64_t start) : bytes_(std::move(bytes)), at_(start) {}

  uint64_t at() const { return at_; }
  bool eof() const { return eof_; }
  uint64_t fileSize() const { return bytes_.size(); }
  const uint8_t* Data(uint64_t at) const { return bytes_.data() + at; }

  void Open(ModelHandle* h) {
    h->saved = static_cast<uint32_t>(at_);
    h->position = h->stored->dataStart;
    h->readableEnd = 0;
    Place(h->position);
  }
  void Close(const ModelHandle& h) {
    if (h.saved != 0) Place(h.saved);
  }
  // Hfread of `bytes` bytes in items of `itemSize`; the result in items.
  uint32_t Read(ModelHandle* h, uint64_t wanted, uint32_t itemSize) {
    uint64_t bytes = std::min<uint64_t>(wanted, Remaining(*h));
    Place(h->position);
    if (bytes == 0 || itemSize == 0) return 0;
    uint64_t got = Take(bytes);
    h->position = static_cast<uint32_t>(at_);
    if (got < bytes && eof_) h->readableEnd = h->position;
    return static_cast<uint32_t>(got / itemSize);
  }
  int Getc(ModelHandle* h) {
    Place(h->position);
    if (Remaining(*h) == 0) return EOF;
    int c = at_ < bytes_.size() ? bytes_[at_] : EOF;
    Take(1);
    h->position = static_cast<uint32_t>(at_);
    if (c == EOF && eof_) h->readableEnd = h->position;
    return c;
  }
  // Hfgets with capacity `n`; the line, or "<null>".
  std::string Gets(ModelHandle* h, int n) {
    uint32_t remaining = Remaining(*h);
    Place(h->position);
    if (remaining == 0 || n <= 0) return "<null>";
    int capacity = remaining < static_cast<uint32_t>(n) - 1 ? static_cast<int>(remaining) + 1 : n;
    std::string line;
    if (capacity > 1) {
      while (line.size() < static_cast<size_t>(capacity - 1)) {
        if (at_ >= bytes_.size()) {
          eof_ = true;
          break;
        }
        char c = static_cast<char>(bytes_[at_++]);
        line.push_back(c);
        if (c == '\n') break;
      }
    }
    h->position = static_cast<uint32_t>(at_);
    if (eof_ && Remaining(*h) != 0) h->readableEnd = h->position;
    return line.empty() && capacity > 1 ? "<null>" : line;
  }
  int Eof(ModelHandle* h) {
    Place(h->position);
    if (h->readableEnd != 0 && h->position >= h->readableEnd) return 1;
    return h->position - h->stored->dataStart >= h->stored->size ? 1 : 0;
  }
  int Seek(ModelHandle* h, uint32_t offset, int whence) {
    const uint32_t start = h->stored->dataStart;
    const uint32_t end = start + h->stored->size;
    uint32_t target;
    if (whence == SEEK_SET) {
      target = start + offset;
    } else if (whence == SEEK_CUR) {
      target = h->position + offset;
    } else if (whence == SEEK_END) {
      if (static_cast<int32_t>(offset) > 0) return -1;
      target = end + offset;
    } else {
      return -1;
    }
    if (target > end || target < start) return -1;
    Place(target);
    h->position = target;
    return 0;
  }
  int64_t Sync(ModelHandle* h) {
    h->position = static_cast<uint32_t>(at_);
    return static_cast<int64_t>(at_);
  }
  // Extraction: the whole stored file is read through the handle, which ends at its end.
  void Extract(ModelHandle* h) {
    uint64_t held = bytes_.size() > h->stored->dataStart ? bytes_.size() - h->stored->dataStart : 0;
    uint64_t length = std::min<uint64_t>(held, h->stored->size);
    h->position = h->stored->dataStart;
    if (length != 0) Read(h, length, 1);
    h->position = h->stored->dataStart + h->stored->size;
  }
  // The host's own calls on the stream GetStdFile handed out.
  void HostSeek(uint64_t to) { Place(to); }
  uint64_t HostRead(uint64_t n) { return Take(n); }
  // A store or a delete that succeeded wrote the header last.
  void Written(const std::vector<uint8_t>& bytes) {
    bytes_ = bytes;
    Place(VFS::kHeaderSize);
  }

  uint32_t Remaining(const ModelHandle& h) const {
    uint32_t end = h.stored->dataStart + h.stored->size;
    if (h.readableEnd != 0 && h.readableEnd < end) end = h.readableEnd;
    if (h.position < h.stored->dataStart || h.position >= end) return 0;
    return end - h.position;
  }

 private:
  void Place(uint64_t to) {
    at_ = to;
    eof_ = false;
  }
  uint64_t Take(uint64_t n) {
    uint64_t got = at_ < bytes_.size() ? std::min<uint64_t>(n, bytes_.size() - at_) : 0;
    at_ += got;
    if (got < n) eof_ = true;
    return got;
  }

  std::vector<uint8_t> bytes_;
  uint64_t at_;
  bool eof_ = false;
};

std::string Lines(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    s.push_back(static_cast<char>('a' + rng() % 26));
    if (rng() % 7 == 0) s.push_back('\n');
  }
  s.resize(n);
  return s;
}

class StreamPositionTest : public VfsTest {
 protected:
  // Runs `steps` random operations on the package `image` (written as a.pak), checking every
  // result and, after each step, the stream's position as each open handle and the host see it.
  void Run(const PackageImage& image, const Layout& layout, unsigned seed, int steps);
};

void StreamPositionTest::Run(const PackageImage& image, const Layout& layout, unsigned seed,
                             int steps) {
  const std::string pak = Resource("a.pak");
  image.WriteTo(pak);
  std::vector<ModelFile> files;
  for (const auto& entry : layout.files) {
    FileRecord record = image.Get<FileRecord>(entry.second);
    files.push_back({entry.first, entry.second + VFS::kSlotOverhead, record.size});
  }
  // The index load ends right after the live places of the block at 240.
  IndexBlock head = image.Get<IndexBlock>(VFS::kIndexStart);
  StreamModel model(image.bytes(), VFS::kIndexStart + sizeof(IndexBlock) +
                                       uint64_t{head.count} * sizeof(IndexEntry));
  ASSERT_EQ(VFS::InitVFS(), 1);

  std::mt19937 rng(seed);
  std::vector<ModelHandle> open;
  FILE* host = nullptr;  // the shared stream, once GetStdFile handed it out
  std::vector<std::string> added;
  WriteLocalFile("source", Lines(700, seed));
  char buf[512];

  for (int step = 0; step < steps; ++step) {
    const unsigned op = rng() % 16;
    std::string what = "step " + std::to_string(step) + " op " + std::to_string(op);
    SCOPED_TRACE(what);
    ModelHandle* h = open.empty() ? nullptr : &open[rng() % open.size()];
    switch (op) {
      case 0:
      case 1: {  // open
        if (open.size() >= 4) break;
        const ModelFile& stored = files[rng() % files.size()];
        IFile* f = VFS::Hfopen(stored.name.c_str(), "rb", nullptr);
        ASSERT_NE(f, nullptr);
        open.push_back({f, &stored, 0, 0, 0});
        model.Open(&open.back());
        break;
      }
      case 2: {  // close
        if (h == nullptr) break;
        EXPECT_EQ(VFS::Hfclose(h->file), 0);
        model.Close(*h);
        open.erase(open.begin() + (h - open.data()));
        break;
      }
      case 3:
      case 4: {  // read
        if (h == nullptr) break;
        uint32_t item = 1 + rng() % 3;
        uint32_t count = rng() % 300;
        uint32_t bytes = std::min<uint32_t>(item * count, sizeof buf);
        count = bytes / item;
        std::memset(buf, '#', sizeof buf);
        uint32_t start = h->position;
        uint32_t want = model.Read(h, uint64_t{item} * count, item);
        EXPECT_EQ(VFS::Hfread(buf, item, count, h->file), want);
        uint32_t got = h->position - start;
        EXPECT_EQ(std::memcmp(buf, model.Data(start), got), 0);
        break;
      }
      case 5: {  // byte read
        if (h == nullptr) break;
        int want = model.Getc(h);
        EXPECT_EQ(VFS::Hfgetc(h->file), want);
        break;
      }
      case 6: {  // line read
        if (h == nullptr) break;
        int n = static_cast<int>(rng() % 40);
        std::strcpy(buf, "<untouched>");
        std::string want = model.Gets(h, n);
        char* got = VFS::Hfgets(buf, n, h->file);
        EXPECT_EQ(got == nullptr ? std::string("<null>") : std::string(got), want);
        break;
      }
      case 7: {  // end test
        if (h == nullptr) break;
        int want = model.Eof(h);
        EXPECT_EQ(VFS::Hfeof(h->file), want);
        break;
      }
      case 8: {  // seek, valid or not
        if (h == nullptr) break;
        int whence = static_cast<int>(rng() % 4);
        uint32_t offset = rng() % (h->stored->size + 3);
        if (rng() % 3 == 0) offset = static_cast<uint32_t>(-static_cast<int32_t>(offset));
        int want = model.Seek(h, offset, whence);
        EXPECT_EQ(VFS::Hfseek(h->file, offset, whence), want);
        break;
      }
      case 9: {  // take the stream's offset as the handle's
        if (h == nullptr) break;
        int64_t want = model.Sync(h);
        EXPECT_EQ(h->file->SyncPosition(), want);
        break;
      }
      case 10: {  // GetStdFile
        if (h == nullptr) break;
        bool copied = h->stored->name.find(".dds") != std::string::npos;
        FILE* got = h->file->GetStdFile();
        ASSERT_NE(got, nullptr);
        if (copied) {
          model.Extract(h);
        } else {
          host = got;
        }
        break;
      }
      case 11:
      case 12: {  // the host reads or moves the stream it was handed
        if (host == nullptr) break;
        unsigned what = rng() % 3;
        if (what == 0) {
          uint64_t to = rng() % (model.fileSize() + 10);
          ASSERT_EQ(std::fseek(host, static_cast<long>(to), SEEK_SET), 0);
          model.HostSeek(to);
        } else if (what == 1) {
          size_t n = rng() % 200;
          uint64_t start = model.at();
          uint64_t want = model.HostRead(n);
          ASSERT_EQ(std::fread(buf, 1, n, host), want);
          EXPECT_EQ(std::memcmp(buf, model.Data(start), want), 0);
        } else {
          uint64_t start = model.at();
          int want = start < model.fileSize() ? *model.Data(start) : EOF;
          model.HostRead(1);
          EXPECT_EQ(std::fgetc(host), want);
        }
        break;
      }
      case 13: {  // store a new file
        if (rng() % 3 != 0) break;
        std::string name = "new\\f" + std::to_string(step);
        ASSERT_EQ(VFS::AddFile(name.c_str(), "source", nullptr), 0);
        added.push_back(name);
        model.Written(PackageImage::ReadFrom(pak).bytes());
        host = nullptr;  // the stream it held was closed by the reopen
        break;
      }
      case 14: {  // delete a file stored here
        if (added.empty() || rng() % 2 != 0) break;
        ASSERT_EQ(VFS::DelFile(added.back().c_str(), nullptr), 0);
        added.pop_back();
        model.Written(PackageImage::ReadFrom(pak).bytes());
        host = nullptr;
        break;
      }
      default: {  // a closed handle's address comes back on the next open
        if (h == nullptr || rng() % 2 != 0) break;
        IFile* closed = h->file;
        model.Close(*h);
        VFS::Hfclose(closed);
        open.erase(open.begin() + (h - open.data()));
        const ModelFile& stored = files[rng() % files.size()];
        IFile* f = VFS::Hfopen(stored.name.c_str(), "rb", nullptr);
        EXPECT_EQ(f, closed);
        open.push_back({f, &stored, 0, 0, 0});
        model.Open(&open.back());
        break;
      }
    }
    // What every observer sees now.
    for (const ModelHandle& o : open) {
      EXPECT_EQ(o.file->GetStreamOffset(), static_cast<uint32_t>(model.at() - o.stored->dataStart));
      EXPECT_EQ(VFS::Hftell(o.file), static_cast<int32_t>(o.position - o.stored->dataStart));
    }
    if (host != nullptr) {
      EXPECT_EQ(static_cast<uint64_t>(std::ftell(host)), model.at());
      EXPECT_EQ(std::feof(host) != 0, model.eof());
    }
    if (HasFailure()) return;
  }
}

PackageBuilder TypicalPackage() {
  return PackageBuilder()
      .File("a\\lines.txt", Lines(900, 1))
      .File("a\\empty", "")
      .File("a\\short.txt", "x\ny\n")
      .File("b\\c\\big.bin", Lines(5000, 2))
      .File("b\\image.dds", Lines(700, 3))
      .File("b\\tail.txt", Lines(300, 4));
}

TEST_F(StreamPositionTest, RandomRunsKeepEveryObservedPosition) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Layout layout;
    PackageImage image = TypicalPackage().Build(&layout);
    Run(image, layout, seed, 400);
    VFS::ShutdownVFS();
    if (HasFailure()) return;
  }
}

TEST_F(StreamPositionTest, RandomRunsOverAPackageCutShortInsideItsLastFile) {
  // Reads meet the package file's physical end: the stream's end-of-file indicator is set, and
  // the host sees it on the stream it was handed.
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Layout layout;
    PackageImage image = TypicalPackage().File("z\\cut.txt", Lines(3000, 5)).Build(&layout);
    image.Truncate(layout.files.at("z\\cut.txt") + VFS::kSlotOverhead + 1000);
    Run(image, layout, seed, 400);
    VFS::ShutdownVFS();
    if (HasFailure()) return;
  }
}

TEST_F(StreamPositionTest, AHandleOpenedAndClosedMeanwhileLeavesTheHostsStreamWhereItWas) {
  TypicalPackage().WriteTo(Resource("a.pak"));
  ASSERT_EQ(VFS::InitVFS(), 1);
  IFile* a = VFS::Hfopen("a\\lines.txt", "rb", nullptr);
  ASSERT_NE(a, nullptr);
  FILE* host = a->GetStdFile();
  ASSERT_NE(host, nullptr);
  char first[10];
  ASSERT_EQ(std::fread(first, 1, sizeof first, host), sizeof first);
  EXPECT_EQ(std::string(first, sizeof first), Lines(900, 1).substr(0, 10));
  for (const char* other : {"b\\c\\big.bin", "b\\tail.txt", "a\\empty"}) {
    IFile* b = VFS::Hfopen(other, "rb", nullptr);
    ASSERT_NE(b, nullptr);
    char buf[64];
    VFS::Hfread(buf, 1, sizeof buf, b);
    VFS::Hfgetc(b);
    VFS::Hfeof(b);
    VFS::Hfclose(b);
  }
  char next[10];
  ASSERT_EQ(std::fread(next, 1, sizeof next, host), sizeof next);
  EXPECT_EQ(std::string(next, sizeof next), Lines(900, 1).substr(10, 10));
  EXPECT_EQ(a->GetStreamOffset(), 20u);
  EXPECT_EQ(VFS::Hftell(a), 0);
}

TEST_F(StreamPositionTest, AReadThatDeliversNothingStillStandsTheStreamAtTheHandle) {
  // Handle `a` is at the end of its file (or asks for nothing) while `b` has moved the shared
  // stream elsewhere: every kind of read on `a` first brings the stream back to `a`.
  struct Case {
    const char* name;
    bool atEnd;
    bool (*read)(IFile* f);
  };
  static const Case kCases[] = {
      {"read of size 0", false,
       [](IFile* f) { char c; return VFS::Hfread(&c, 0, 1, f) == 0; }},
      {"read of count 0", false,
       [](IFile* f) { char c; return VFS::Hfread(&c, 1, 0, f) == 0; }},
      {"read at the end", true,
       [](IFile* f) { char c; return VFS::Hfread(&c, 1, 1, f) == 0; }},
      {"byte read at the end", true, [](IFile* f) { return VFS::Hfgetc(f) == EOF; }},
      {"line read at the end", true,
       [](IFile* f) { char line[8]; return VFS::Hfgets(line, sizeof line, f) == nullptr; }},
      {"line read into no room", false,
       [](IFile* f) { char line[1]; return VFS::Hfgets(line, 0, f) == nullptr; }},
  };
  TypicalPackage().WriteTo(Resource("a.pak"));
  ASSERT_EQ(VFS::InitVFS(), 1);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    IFile* a = VFS::Hfopen("a\\short.txt", "rb", nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(VFS::Hfseek(a, c.atEnd ? 0 : 1, c.atEnd ? SEEK_END : SEEK_SET), 0);
    IFile* b = VFS::Hfopen("b\\c\\big.bin", "rb", nullptr);
    ASSERT_NE(b, nullptr);
    char buf[100];
    ASSERT_EQ(VFS::Hfread(buf, 1, sizeof buf, b), sizeof buf);
    ASSERT_NE(a->GetStreamOffset(), static_cast<uint32_t>(VFS::Hftell(a)));
    EXPECT_TRUE(c.read(a));
    EXPECT_EQ(a->GetStreamOffset(), static_cast<uint32_t>(VFS::Hftell(a)));
    EXPECT_EQ(VFS::Hftell(a), c.atEnd ? 4 : 1);
    VFS::Hfclose(b);
    VFS::Hfclose(a);
  }
}

}  // namespace
}  // namespace vfs_test
