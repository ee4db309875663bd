// reader_vfs.cc - the library under test, through its public calls.
#include "readers.h"
#include "vfs.h"

namespace bench {

namespace {

class VfsReader : public Reader {
 public:
  using Reader::Reader;
  const char* name() const override { return "vfs"; }

  void Prepare() override { UseVfs(context_, VfsState::kGame); }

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
};

}  // namespace

std::unique_ptr<Reader> MakeVfsReader(const Context& context) {
  return std::make_unique<VfsReader>(context);
}

}  // namespace bench
