// reader_vfs_mmap.cc - an experimental read path of the library, measured beside it: its lookup
// (Package::FindRecord) and what a handle does with a record (decoded as an open decodes it, reads
// bounded by the data and by the end of the file), over a read-only mapping of the package in
// place of reads through its descriptor.
//
// The mapping is made afresh for each pass and not populated, as a host that maps its package
// once and reads each file of a level once meets it: every page is faulted in on its first use.
// Left out are the handle pool and the stream lock, some tens of nanoseconds per file in the
// library. A package that shrinks under a mapping would raise SIGBUS on the next access past its
// new end, which is why the library does not read this way.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "format/record_codec.h"
#include "format/records.h"
#include "package/package.h"
#include "readers.h"

namespace bench {

namespace {

class VfsMmapReader : public Reader {
 public:
  using Reader::Reader;
  ~VfsMmapReader() override {
    Unmap();
    if (fd_ >= 0) close(fd_);
  }
  const char* name() const override { return "vfs-mmap"; }
  bool CanTest() const override { return false; }
  bool InThreadCases() const override { return false; }
  bool Exists(size_t) override { return false; }

  void Prepare() override {
    if (package_ != nullptr) return;
    package_ = std::make_unique<VFS::Package>();
    if (!package_->OpenPackage("game.pak", context_.layout().package())) {
      Fail("cannot open " + context_.layout().package());
    }
    fd_ = open(context_.layout().package().c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) Fail("cannot open " + context_.layout().package());
    size_ = static_cast<uint64_t>(st.st_size);
    Map();
  }
  void BeginPass() override {
    Unmap();
    Map();
  }

  uint64_t ReadWhole(size_t file, uint8_t* out) override {
    Handle h;
    if (!Open(file, &h)) return 0;
    const uint32_t size = h.record.size;  // GetSize
    return Read(&h, out, size);
  }

  uint64_t ReadChunks(size_t file, size_t chunk, uint8_t* out, bool advance) override {
    Handle h;
    if (!Open(file, &h)) return 0;
    uint64_t total = 0;
    while (h.position < h.end) {
      const uint64_t got = Read(&h, advance ? out + total : out, chunk);
      if (got == 0) break;
      total += got;
    }
    return total;
  }

 private:
  // What a handle keeps of its file: where the data starts and ends, and where it stands.
  struct Handle {
    VFS::FileRecord record{};
    uint64_t position = 0;
    uint64_t end = 0;  // the end of the data, or of the package where it ends sooner
  };

  // Hfopen: the lookup, then the record and its SpaceBlock as an open reads them.
  bool Open(size_t file, Handle* h) {
    const uint32_t at = package_->FindRecord(context_.file(file).name.c_str());
    if (at == 0) return false;
    const uint64_t have = at < size_ ? size_ - at : 0;
    VFS::DecodePrefix(base_ + at, static_cast<size_t>(std::min<uint64_t>(have, VFS::kSlotOverhead)),
                      &h->record);
    h->record.name[sizeof(h->record.name) - 1] = '\0';
    const uint64_t dataStart = uint64_t{at} + VFS::kSlotOverhead;
    if (dataStart + h->record.size > UINT32_MAX) h->record.size = 0;
    h->position = dataStart;
    h->end = std::min(dataStart + h->record.size, std::max(size_, dataStart));
    return true;
  }

  // Hfread: at most what is left of the data.
  uint64_t Read(Handle* h, uint8_t* out, uint64_t size) {
    const uint64_t n = std::min(size, h->end - h->position);
    std::memcpy(out, base_ + h->position, static_cast<size_t>(n));
    h->position += n;
    return n;
  }

  void Map() {
    void* p = mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) Fail("cannot map " + context_.layout().package());
    base_ = static_cast<const uint8_t*>(p);
  }
  void Unmap() {
    if (base_ != nullptr) munmap(const_cast<uint8_t*>(base_), size_);
    base_ = nullptr;
  }

  std::unique_ptr<VFS::Package> package_;
  int fd_ = -1;
  uint64_t size_ = 0;
  const uint8_t* base_ = nullptr;
};

}  // namespace

std::unique_ptr<Reader> MakeVfsMmapReader(const Context& context) {
  return std::make_unique<VfsMmapReader>(context);
}

}  // namespace bench
