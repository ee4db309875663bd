// facts.cc - counting the data set and measuring the index's memory.
#include "facts.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "package/package.h"
#include "vfs.h"

namespace bench {

namespace {

// Writes the report as one JSON object, printed piece by piece in a fixed order with the commas
// placed by hand. The tallies come from the set in memory, the file sizes from disk, and the index
// figures from packages opened one at a time. The startup figure is measured last because it
// empties and refills the registry and changes the working directory. Afterwards the registry
// holds the package of 100,000 entries, and NoteVfs has recorded that.
struct Tally {
  uint64_t files = 0;
  uint64_t bytes = 0;
};

uint64_t SizeOf(const std::string& path) {
  // The error_code overload does not throw for a missing file; such a file is reported with size 0
  // and the run goes on.
  std::error_code error;
  uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<uint64_t>(size);
}

// Bytes the allocator has handed out, heap and mapped chunks together.
uint64_t HeapInUse() {
  // A large block may get a mapping of its own, which uordblks leaves out and hblkhd counts, so a
  // big index needs both.
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

void WriteIndexMemory(FILE* out, const char* key, const std::string& path, bool last) {
  VFS::Package package;
  if (!package.OpenPackage(key, path)) Fail("cannot open " + path);
  const VFS::EntryIndex& index = package.index();
  // An empty index reports 0.00 instead of dividing by zero. For example, 2,400,000 bytes over
  // 100,000 entries print as 24.00. The last entry leaves out the comma, which JSON does not allow
  // before a closing brace.
  std::fprintf(
      out, "    \"%s\": {\"entries\": %zu, \"index_bytes\": %zu, \"bytes_per_entry\": %.2f}%s\n",
      key, index.size(), index.MemoryBytes(),
      index.size() ? static_cast<double>(index.MemoryBytes()) / index.size() : 0.0,
      last ? "" : ",");
}

// What InitVFS on the package of 100,000 entries leaves allocated, per entry: the index and
// everything else the registry keeps.
double StartupHeapPerEntry(const Context& context) {
  // Emptying the registry before the first reading keeps the release of an earlier package out of
  // the difference, which is unsigned and would wrap if the heap shrank.
  UseVfs(context, VfsState::kNone);
  if (chdir(context.layout().startupWork().c_str()) != 0) Fail("cannot enter w7/work");
  uint64_t before = HeapInUse();
  if (VFS::InitVFS() != 1) Fail("InitVFS did not open the package of 100,000 entries");
  uint64_t after = HeapInUse();
  // InitVFS was called directly, so UseVfs still believes the registry is empty until it is told
  // otherwise.
  NoteVfs(VfsState::kStartup);
  // The divisor is the constant 100,000, not a count read from the index: a growth of 12,000,000
  // bytes gives 120 per entry.
  return static_cast<double>(after - before) / kLargePackageFiles;
}

}  // namespace

void WriteFacts(const Context& context, const std::string& path) {
  const DataSet& set = context.set();
  Tally small, medium, large;
  // Stopping at resourceCount keeps the 256 MiB file out of the tallies; it gets its own line
  // further down.
  for (size_t i = 0; i < set.resourceCount(); ++i) {
    uint64_t size = set.files()[i].size;
    // Up to 16,384 bytes is small, 16,385 to 1,048,575 is medium, and exactly 1 MiB is already
    // large.
    Tally& t = size <= kSmallLimit ? small : size < (1u << 20) ? medium : large;
    ++t.files;
    t.bytes += size;
  }
  const DataLayout& layout = context.layout();
  FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) Fail("cannot write " + path);
  std::fprintf(out, "{\n  \"seed\": %llu,\n", static_cast<unsigned long long>(set.seed()));
  std::fprintf(out, "  \"data_dir\": \"%s\",\n", layout.root.c_str());
  std::fprintf(out, "  \"resource_files\": %zu,\n", set.resourceCount());
  auto tally = [&](const char* name, const Tally& t) {
    std::fprintf(out, "  \"%s\": {\"files\": %llu, \"bytes\": %llu},\n", name,
                 static_cast<unsigned long long>(t.files),
                 static_cast<unsigned long long>(t.bytes));
  };
  tally("small", small);
  tally("medium", medium);
  tally("large", large);
  std::fprintf(out, "  \"text_file\": {\"name\": \"%s\", \"bytes\": %llu},\n", kTextFileName,
               static_cast<unsigned long long>(context.file(set.textIndex()).size));
  std::fprintf(out, "  \"big_file\": {\"name\": \"%s\", \"bytes\": %llu},\n", kBigFileName,
               static_cast<unsigned long long>(set.bigFile().size));
  std::fprintf(out,
               "  \"sizes\": {\"package\": %llu, \"zip\": %llu, \"blob\": %llu, "
               "\"package_1k\": %llu, \"package_100k\": %llu},\n",
               static_cast<unsigned long long>(SizeOf(layout.package())),
               static_cast<unsigned long long>(SizeOf(layout.zip())),
               static_cast<unsigned long long>(SizeOf(layout.blob())),
               static_cast<unsigned long long>(SizeOf(layout.smallPackage())),
               static_cast<unsigned long long>(SizeOf(layout.largePackage())));
  std::fprintf(out, "  \"index_memory\": {\n");
  WriteIndexMemory(out, "game", layout.package(), false);
  WriteIndexMemory(out, "pack100k", layout.startupPackage(), false);
  WriteIndexMemory(out, "pack1m", layout.hugeStartupPackage(), true);
  std::fprintf(out, "  },\n");
  std::fprintf(out, "  \"startup_heap_bytes_per_entry\": %.2f\n}\n", StartupHeapPerEntry(context));
  std::fclose(out);
}

}  // namespace bench
