// reader_blob.cc - the physical limits: the bytes of every file back to back in one open blob,
// found through an in-memory offset table, and copied out with one pread per read or a memcpy from
// a mapping of the whole blob (faulted in once, outside the timed part, or mapped afresh for each
// pass and faulted in as it is read).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "readers.h"

namespace bench {

namespace {

// What both limits share: the open blob and the table lookup that stands in for "open".
class BlobReader : public Reader {
 public:
  using Reader::Reader;
  ~BlobReader() override {
    if (fd_ >= 0) close(fd_);
  }
  bool CanTest() const override { return false; }
  bool Exists(size_t) override { return false; }

  void Prepare() override {
    if (fd_ >= 0) return;
    fd_ = open(context_.layout().blob().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) Fail("cannot open " + context_.layout().blob());
  }

 protected:
  // The file's entry, found by name the way a host's open would.
  const DataFile& Find(size_t file) const {
    return context_.file(context_.table().find(context_.file(file).name)->second);
  }

  int fd_ = -1;
};

class PreadReader : public BlobReader {
 public:
  using BlobReader::BlobReader;
  const char* name() const override { return "pread"; }

  uint64_t ReadWhole(size_t file, uint8_t* out) override {
    const DataFile& f = Find(file);
    return Read(out, f.size, f.offset);
  }

  uint64_t ReadChunks(size_t file, size_t chunk, uint8_t* out, bool advance) override {
    const DataFile& f = Find(file);
    uint64_t total = 0;
    while (total < f.size) {
      uint64_t got = Read(advance ? out + total : out, std::min<uint64_t>(chunk, f.size - total),
                          f.offset + total);
      if (got == 0) break;
      total += got;
    }
    return total;
  }

 private:
  uint64_t Read(uint8_t* out, uint64_t size, uint64_t offset) {
    uint64_t done = 0;
    while (done < size) {
      ssize_t got = pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
      if (got <= 0) break;
      done += static_cast<uint64_t>(got);
    }
    return done;
  }
};

class MmapReader : public BlobReader {
 public:
  // `fresh`: mapped again at the start of every pass, without MAP_POPULATE.
  MmapReader(const Context& context, bool fresh) : BlobReader(context), fresh_(fresh) {}
  ~MmapReader() override { Unmap(); }
  const char* name() const override { return fresh_ ? "mmap-fresh" : "mmap"; }
  bool InThreadCases() const override { return !fresh_; }

  void Prepare() override {
    BlobReader::Prepare();
    if (base_ == nullptr) Map();
  }
  void BeginPass() override {
    if (!fresh_) return;
    Unmap();
    Map();
  }

  uint64_t ReadWhole(size_t file, uint8_t* out) override {
    const DataFile& f = Find(file);
    std::memcpy(out, base_ + f.offset, f.size);
    return f.size;
  }

  uint64_t ReadChunks(size_t file, size_t chunk, uint8_t* out, bool advance) override {
    const DataFile& f = Find(file);
    uint64_t total = 0;
    while (total < f.size) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, f.size - total));
      std::memcpy(advance ? out + total : out, base_ + f.offset + total, n);
      total += n;
    }
    return total;
  }

 private:
  void Map() {
    void* p = mmap(nullptr, context_.set().blobSize(), PROT_READ,
                   fresh_ ? MAP_SHARED : MAP_SHARED | MAP_POPULATE, fd_, 0);
    if (p == MAP_FAILED) Fail("cannot map " + context_.layout().blob());
    base_ = static_cast<uint8_t*>(p);
  }
  void Unmap() {
    if (base_ != nullptr) munmap(base_, context_.set().blobSize());
    base_ = nullptr;
  }

  const bool fresh_;
  uint8_t* base_ = nullptr;
};

}  // namespace

std::unique_ptr<Reader> MakePreadReader(const Context& context) {
  return std::make_unique<PreadReader>(context);
}

std::unique_ptr<Reader> MakeMmapReader(const Context& context) {
  return std::make_unique<MmapReader>(context, false);
}

std::unique_ptr<Reader> MakeFreshMmapReader(const Context& context) {
  return std::make_unique<MmapReader>(context, true);
}

}  // namespace bench
