// reader_loose.cc - loose files in a directory tree, through stdio as a host would read them.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "readers.h"

namespace bench {

namespace {

// Joins the tree's root to the names once, in Prepare, so that Exists and both reads only index
// ready strings; they need Prepare to have run first. Each read opens and closes its own stream,
// and a file that cannot be opened counts as 0 bytes.
class LooseReader : public Reader {
 public:
  using Reader::Reader;
  const char* name() const override { return "loose"; }

  void Prepare() override {
    if (!paths_.empty()) return;
    for (const std::string& name : context_.probeNames()) {
      paths_.push_back(context_.layout().loose() + "/" + name);
    }
    big_ = context_.layout().loose() + "/" + context_.set().bigFile().name;
  }

  bool Exists(size_t probe) override {
    struct stat st;
    return stat(paths_[probe].c_str(), &st) == 0;
  }

  uint64_t ReadWhole(size_t file, uint8_t* out) override {
    FILE* f = std::fopen(Path(file), "rb");
    if (f == nullptr) return 0;
    struct stat st;
    uint64_t got = 0;
    // The size is asked of the open stream's descriptor, so it belongs to the very file being
    // read; if fstat fails, `got` stays 0 and the stream is still closed.
    if (fstat(fileno(f), &st) == 0) got = std::fread(out, 1, static_cast<size_t>(st.st_size), f);
    std::fclose(f);
    return got;
  }

  uint64_t ReadChunks(size_t file, size_t chunk, uint8_t* out, bool advance) override {
    FILE* f = std::fopen(Path(file), "rb");
    if (f == nullptr) return 0;
    uint64_t total = 0;
    // feof turns true only once a read has run into the end: 100 bytes in chunks of 50 take two
    // full reads and a third that returns 0. The break below also ends the loop on a read error,
    // which does not set the end flag.
    while (!std::feof(f)) {
      size_t got = std::fread(advance ? out + total : out, 1, chunk, f);
      if (got == 0) break;
      total += got;
    }
    std::fclose(f);
    return total;
  }

 private:
  // Probes 0 .. resourceCount - 1 are the resource files; the 256 MiB file comes after them.
  const char* Path(size_t file) const {
    return file < context_.set().resourceCount() ? paths_[file].c_str() : big_.c_str();
  }

  std::vector<std::string> paths_;  // by probe
  std::string big_;
};

}  // namespace

std::unique_ptr<Reader> MakeLooseReader(const Context& context) {
  return std::make_unique<LooseReader>(context);
}

}  // namespace bench
