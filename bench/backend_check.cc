// backend_check.cc - every backend against the blob, byte for byte.
#include "backend_check.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace bench {

namespace {

// Files read in chunks as well (the rest are read whole); the 256 MiB file always is.
constexpr size_t kChunkSample = 300;

}  // namespace

// The blob is mapped once and serves as the reference for every backend. Each reader is prepared,
// asked about the probe names if it can test, and then, if it can read, compared file by file.
void CheckBackends(const Context& context, const Suite& suite) {
  const DataSet& set = context.set();
  int fd = open(context.layout().blob().c_str(), O_RDONLY | O_CLOEXEC);
  // A failed open also yields MAP_FAILED, so the one check below covers both errors.
  void* mapped = fd < 0 ? MAP_FAILED : mmap(nullptr, set.blobSize(), PROT_READ, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) Fail("cannot map the blob");
  const uint8_t* blob = static_cast<const uint8_t*>(mapped);
  PageBuffer large(set.bigFile().size);

  for (const auto& reader : suite.readers()) {
    std::fprintf(stderr, "vfs_bench: checking %s\n", reader->name());
    reader->Prepare();
    if (reader->CanTest()) {
      // The probes hold present and absent names, so a backend that answers yes to everything
      // fails too.
      for (size_t p = 0; p < context.probeNames().size(); ++p) {
        if (reader->Exists(p) != context.ProbeIsHit(p)) {
          Fail(std::string(reader->name()) + " is wrong about " + context.probeNames()[p]);
        }
      }
    }
    if (!reader->CanRead()) continue;
    // The size is compared first: after a short read, memcmp would look at bytes left over from an
    // earlier file.
    auto expect = [&](size_t i, uint64_t got, const uint8_t* bytes, const char* how) {
      const DataFile& f = set.files()[i];
      if (got != f.size || std::memcmp(bytes, blob + f.offset, f.size) != 0) {
        Fail(std::string(reader->name()) + " " + how + " " + f.name + " wrongly");
      }
    };
    for (size_t i = 0; i < set.resourceCount(); ++i) {
      expect(i, reader->ReadWhole(i, context.wholeBuffer()), context.wholeBuffer(), "read");
    }
    // The index into allOrder is unchecked, so the data set needs at least kChunkSample resources.
    for (size_t k = 0; k < kChunkSample; ++k) {
      size_t i = context.allOrder()[k];
      expect(i, reader->ReadChunks(i, 4096, large.data(), true), large.data(), "chunked");
    }
    const size_t big = set.files().size() - 1;
    expect(big, reader->ReadChunks(big, 65536, large.data(), true), large.data(), "chunked");
  }
  munmap(mapped, set.blobSize());
  close(fd);
}

}  // namespace bench
