// reader_physfs.cc - PhysFS reading the stored (uncompressed) zip of the loose tree.
#include <physfs.h>

#include "readers.h"

namespace bench {

namespace {

// Passes the context's names straight to PhysFS and holds no state of its own: what the calls see
// is the library's process-wide state, which Prepare has UsePhysfs set up before any test or read.
// Each read opens and closes its own handle.
class PhysfsReader : public Reader {
 public:
  using Reader::Reader;
  const char* name() const override { return "physfs"; }

  void Prepare() override { UsePhysfs(context_, PhysfsState::kGame); }

  bool Exists(size_t probe) override {
    return PHYSFS_exists(context_.probeNames()[probe].c_str()) != 0;
  }

  uint64_t ReadWhole(size_t file, uint8_t* out) override {
    PHYSFS_File* f = PHYSFS_openRead(context_.file(file).name.c_str());
    if (f == nullptr) return 0;
    PHYSFS_sint64 size = PHYSFS_fileLength(f);
    // PHYSFS_fileLength gives -1 for an unknown length, which the unsigned cast would turn into a
    // huge count, so only a positive size is read.
    PHYSFS_sint64 got = size > 0 ? PHYSFS_readBytes(f, out, static_cast<PHYSFS_uint64>(size)) : 0;
    PHYSFS_close(f);
    return got > 0 ? static_cast<uint64_t>(got) : 0;
  }

  uint64_t ReadChunks(size_t file, size_t chunk, uint8_t* out, bool advance) override {
    PHYSFS_File* f = PHYSFS_openRead(context_.file(file).name.c_str());
    if (f == nullptr) return 0;
    uint64_t total = 0;
    while (!PHYSFS_eof(f)) {
      PHYSFS_sint64 got = PHYSFS_readBytes(f, advance ? out + total : out, chunk);
      // An error returns -1 without reaching the end of the file; stopping here avoids an endless
      // loop and keeps the negative value out of the total.
      if (got <= 0) break;
      total += static_cast<uint64_t>(got);
    }
    PHYSFS_close(f);
    return total;
  }
};

}  // namespace

std::unique_ptr<Reader> MakePhysfsReader(const Context& context) {
  return std::make_unique<PhysfsReader>(context);
}

}  // namespace bench
