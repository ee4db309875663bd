// cases_read.cc - W1 to W4: lookups, whole-file reads (W2v: the files of at most 4 KiB through
// views), 4 KiB chunks, and the 256 MiB file in 64 KiB chunks, each backend visiting the same files
// in the same shuffled order.
#include <algorithm>

#include "cases.h"

namespace bench {

namespace {

// Times each reader on the read workloads it supports, over index lists taken from the context, so
// that backends are compared on equal work. AddReadCases asks each reader what it can do and binds
// it to one case per workload. Setup prepares the reader and has to come before Pass. A Pass works
// through the leading part of its list, adds up hits or bytes, reads the clock, and only then
// checks the total, which keeps the check out of the figure.
constexpr size_t kSmallChunk = 4 * 1024;
constexpr size_t kLargeChunk = 64 * 1024;

// W1: every name of the data set and as many names that are not there, shuffled.
class LookupCase : public Case {
 public:
  LookupCase(Context& context, Reader* reader)
      : Case("lookup", reader->name(), "lookup"), context_(context), reader_(reader) {}
  void Setup() override { reader_->Prepare(); }
  uint64_t WarmupSteps() const override { return 2000; }
  int Iterations() const override { return 3; }

  PassResult Pass(uint64_t limit) override {
    const std::vector<uint32_t>& order = context_.lookupOrder();
    const size_t n = static_cast<size_t>(std::min<uint64_t>(limit, order.size()));
    size_t hits = 0;
    Stopwatch clock;
    for (size_t i = 0; i < n; ++i) hits += reader_->Exists(order[i]) ? 1 : 0;
    PassResult r{n, n, 0, clock.Seconds()};
    // Only a whole pass has a known answer: the absent names are shuffled in, so the hits among
    // the first 2000 probes depend on the order. A missed name or a false hit shifts the total.
    if (n == order.size() && hits != context_.set().resourceCount()) {
      Fail(name() + ": " + std::to_string(hits) + " names found, expected " +
           std::to_string(context_.set().resourceCount()));
    }
    return r;
  }

 private:
  Context& context_;
  Reader* reader_;
};

// W2 and W2s: open, size, read whole, close; W3: the same in 4 KiB chunks until end of file.
class FileReadCase : public Case {
 public:
  // Keeps order by reference, so the list must outlive the case. The expected byte total is summed
  // here once, outside the timed part.
  FileReadCase(Context& context, Reader* reader, const char* workload,
               const std::vector<uint32_t>& order, size_t chunk, int iterations)
      : Case(workload, reader->name(), "file"),
        context_(context),
        reader_(reader),
        order_(order),
        chunk_(chunk),
        iterations_(iterations),
        expectedBytes_(context.BytesOf(order)) {}
  void Setup() override { reader_->Prepare(); }
  uint64_t WarmupSteps() const override { return 500; }
  int Iterations() const override { return iterations_; }

  PassResult Pass(uint64_t limit) override {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(limit, order_.size()));
    uint64_t bytes = 0;
    // Called before the clock starts, so whatever the reader does to begin a pass is not timed.
    reader_->BeginPass();
    Stopwatch clock;
    if (chunk_ == 0) {
      uint8_t* out = context_.wholeBuffer();
      // Every file is given the same buffer, so contents are not kept; the pass checks only how
      // many bytes arrived.
      for (size_t i = 0; i < n; ++i) bytes += reader_->ReadWhole(order_[i], out);
    } else {
      uint8_t* out = context_.chunkBuffer();
      for (size_t i = 0; i < n; ++i) bytes += reader_->ReadChunks(order_[i], chunk_, out, false);
    }
    PassResult r{n, n, bytes, clock.Seconds()};
    // expectedBytes_ covers the whole list, so the check is also told whether the pass was whole;
    // a warm-up of 500 files out of a longer list adds up to less.
    CheckBytesRead(name(), n == order_.size(), bytes, expectedBytes_);
    return r;
  }

 private:
  Context& context_;
  Reader* reader_;
  const std::vector<uint32_t>& order_;
  size_t chunk_;  // 0: whole files
  int iterations_;
  uint64_t expectedBytes_;
};

// W4: the 256 MiB file from start to end in 64 KiB chunks. One step is the whole file.
class SequentialCase : public Case {
 public:
  SequentialCase(Context& context, Reader* reader)
      : Case("large_read", reader->name(), "64 KiB chunk"), context_(context), reader_(reader) {}
  void Setup() override { reader_->Prepare(); }

  PassResult Pass(uint64_t limit) override {
    // One step is the whole file, so any limit above zero reads all of it and zero reads nothing.
    if (limit == 0) return PassResult{};
    // The reader takes an index while the size comes from bigFile(), so the big file must stay
    // last in files().
    const size_t big = context_.set().files().size() - 1;
    const uint64_t size = context_.set().bigFile().size;
    reader_->BeginPass();
    Stopwatch clock;
    uint64_t bytes = reader_->ReadChunks(big, kLargeChunk, context_.chunkBuffer(), false);
    // Rounds up so that a short last chunk counts as a unit: 256 MiB gives 4096 units, and one
    // byte more would give 4097.
    PassResult r{1, (size + kLargeChunk - 1) / kLargeChunk, bytes, clock.Seconds()};
    if (bytes != size) Fail(name() + ": read " + std::to_string(bytes) + " bytes");
    return r;
  }

 private:
  Context& context_;
  Reader* reader_;
};

}  // namespace

void AddReadCases(Context& context, const std::vector<std::unique_ptr<Reader>>& readers,
                  std::vector<std::unique_ptr<Case>>* cases) {
  for (const auto& reader : readers) {
    if (reader->CanTest()) cases->push_back(std::make_unique<LookupCase>(context, reader.get()));
  }
  for (const auto& reader : readers) {
    if (!reader->CanRead()) continue;
    cases->push_back(std::make_unique<FileReadCase>(context, reader.get(), "small_read",
                                                    context.smallOrder(), 0, 3));
  }
  for (const auto& reader : readers) {
    if (!reader->CanView()) continue;
    // Chunk size 0 sends views through ReadWhole as well; only the list of files differs from
    // small_read.
    cases->push_back(std::make_unique<FileReadCase>(context, reader.get(), "small_view",
                                                    context.tinyOrder(), 0, 3));
  }
  for (const auto& reader : readers) {
    if (!reader->CanRead()) continue;
    cases->push_back(std::make_unique<FileReadCase>(context, reader.get(), "whole_read",
                                                    context.allOrder(), 0, 1));
  }
  for (const auto& reader : readers) {
    if (!reader->CanRead()) continue;
    cases->push_back(std::make_unique<FileReadCase>(context, reader.get(), "chunked_read",
                                                    context.allOrder(), kSmallChunk, 1));
  }
  for (const auto& reader : readers) {
    if (reader->CanRead())
      cases->push_back(std::make_unique<SequentialCase>(context, reader.get()));
  }
}

}  // namespace bench
