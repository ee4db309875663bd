// context.h - what every case shares: the data set, where it lives, the orders in which the
// workloads visit it, and the state of the two libraries that keep process-wide state.
#ifndef VFS_BENCH_CONTEXT_H_
#define VFS_BENCH_CONTEXT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data_layout.h"
#include "dataset.h"
#include "page_buffer.h"

namespace bench {

class Context {
 public:
  Context(const std::string& dataRoot, uint64_t seed);

  const DataSet& set() const { return set_; }
  const DataLayout& layout() const { return layout_; }
  const DataFile& file(size_t i) const { return set_.files()[i]; }

  // W1's probes: 0 .. resourceCount - 1 are the resource files, then as many misses; probe p names
  // probeNames()[p].
  const std::vector<std::string>& probeNames() const { return probeNames_; }
  bool ProbeIsHit(size_t probe) const { return probe < set_.resourceCount(); }

  // Shuffled visiting orders (file or probe indices), fixed by the seed.
  const std::vector<uint32_t>& lookupOrder() const { return lookupOrder_; }  // W1: every probe
  const std::vector<uint32_t>& allOrder() const { return allOrder_; }        // W2, W3
  const std::vector<uint32_t>& smallOrder() const { return smallOrder_; }    // W2s
  const std::vector<uint32_t>& tinyOrder() const { return tinyOrder_; }      // W2v
  uint64_t BytesOf(const std::vector<uint32_t>& order) const;

  // The file index of a name, as the blob's in-memory offset table answers it.
  const std::unordered_map<std::string_view, uint32_t>& table() const { return table_; }

  // Destination buffers, page-aligned: one as large as the largest resource file, one chunk.
  uint8_t* wholeBuffer() const { return whole_.data(); }
  uint8_t* chunkBuffer() const { return chunk_.data(); }

 private:
  DataSet set_;
  DataLayout layout_;
  std::vector<std::string> probeNames_;
  std::vector<uint32_t> lookupOrder_, allOrder_, smallOrder_, tinyOrder_;
  std::unordered_map<std::string_view, uint32_t> table_;
  PageBuffer whole_;
  PageBuffer chunk_;
};

// The library's registry is one per process: the cases that use it say which packages it must
// hold, and this switches between them outside the timed parts.
enum class VfsState { kNone, kGame, kStartup, kHugeStartup, kScratch };
// Makes `state` current: ShutdownVFS, then InitVFS from the matching working directory (kGame:
// the data set's package; kStartup: the package of 100,000 entries; kHugeStartup: the one of
// 1,000,000). Aborts when the package does not open. kScratch is set up by W6 itself.
void UseVfs(const Context& context, VfsState state);
// Records that the registry now holds what `state` names (W6 and W7 set it up themselves).
void NoteVfs(VfsState state);

// PhysFS's search path is one per process too. kGame: the data set's zip at the root; kList: W8's
// zip as well, under kPhysfsListMount. The game's zip is never unmounted (kNone keeps it).
enum class PhysfsState { kNone, kGame, kList };
constexpr const char* kPhysfsListMount = "w8list";
void UsePhysfs(const Context& context, PhysfsState state);

// Stops the run with a message: a backend that reads wrong bytes or a set-up that fails makes
// every figure meaningless.
[[noreturn]] void Fail(const std::string& what);
// Fails the run unless a pass over every file of a case (`whole`) read `expected` bytes.
void CheckBytesRead(const std::string& name, bool whole, uint64_t bytes, uint64_t expected);

}  // namespace bench

#endif  // VFS_BENCH_CONTEXT_H_
