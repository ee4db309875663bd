// reader_vfs.cc - the library under test, through its public calls: in either read mode, and
// through borrowed views.
#include <cstring>

#include "readers.h"
#include "vfs.h"

namespace bench {

namespace {

class VfsReader : public Reader {
 public:
  VfsReader(const Context& context, int mode) : Reader(context), mode_(mode) {}
  const char* name() const override { return mode_ == VFS::kReadMapped ? "vfs-mapped" : "vfs"; }
  bool CanTest() const override { return mode_ == VFS::kReadPositional; }
  bool InThreadCases() const override { return mode_ == VFS::kReadPositional; }

  // The package is shared by the readers of the library: each sets its mode before a case.
  void Prepare() override {
    UseVfs(context_, VfsState::kGame);
    if (VFS::SetReadMode(mode_, context_.layout().package().c_str()) != VFS::kOk) {
      Fail(std::string("SetReadMode: ") + VFS::LastErrorMessage());
    }
  }

  bool Exists(size_t probe) override {
    return VFS::FileExist(context_.probeNames()[probe].c_str());
  }

  uint64_t ReadWhole(size_t file, uint8_t* out) override {
    VFS::IFile* f = VFS::Hfopen(context_.file(file).name.c_str(), "rb", nullptr);
    if (f == nullptr) return 0;
    uint32_t size = f->GetSize();
    uint64_t got = VFS::Hfread(out, 1, size, f);
    VFS::Hfclose(f);
    return got;
  }

  uint64_t ReadChunks(size_t file, size_t chunk, uint8_t* out, bool advance) override {
    VFS::IFile* f = VFS::Hfopen(context_.file(file).name.c_str(), "rb", nullptr);
    if (f == nullptr) return 0;
    uint64_t total = 0;
    while (!VFS::Hfeof(f)) {
      unsigned got = VFS::Hfread(advance ? out + total : out, 1, static_cast<unsigned>(chunk), f);
      if (got == 0) break;
      total += got;
    }
    VFS::Hfclose(f);
    return total;
  }

 private:
  int mode_;
};

// W2v: open a view, touch every byte, close it. The bytes are summed, eight at a time, rather than
// copied (a view is there to spare the copy); the sum is kept so that the reads are not left out.
class VfsViewReader : public Reader {
 public:
  using Reader::Reader;
  const char* name() const override { return "vfs-view"; }
  bool CanTest() const override { return false; }
  bool CanRead() const override { return false; }
  bool CanView() const override { return true; }
  bool InThreadCases() const override { return false; }
  void Prepare() override { UseVfs(context_, VfsState::kGame); }
  bool Exists(size_t) override { return false; }

  uint64_t ReadWhole(size_t file, uint8_t* out) override {
    const VFS::View* view = VFS::OpenView(context_.file(file).name.c_str(), nullptr);
    if (view == nullptr) return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(view->data);
    const uint32_t size = view->size;
    uint64_t sum = 0;
    uint32_t i = 0;
    for (; i + 8 <= size; i += 8) {
      uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      sum += word;
    }
    for (; i < size; ++i) sum += bytes[i];
    VFS::CloseView(view);
    out[0] = static_cast<uint8_t>(sum);
    return size;
  }
  uint64_t ReadChunks(size_t, size_t, uint8_t*, bool) override { return 0; }
};

}  // namespace

std::unique_ptr<Reader> MakeVfsReader(const Context& context) {
  return std::make_unique<VfsReader>(context, VFS::kReadPositional);
}

std::unique_ptr<Reader> MakeVfsMappedReader(const Context& context) {
  return std::make_unique<VfsReader>(context, VFS::kReadMapped);
}

std::unique_ptr<Reader> MakeVfsViewReader(const Context& context) {
  return std::make_unique<VfsViewReader>(context);
}

}  // namespace bench
