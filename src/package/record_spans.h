// record_spans.h - how far a stored file's slot can reach, known without reading it: the record
// offsets of the index in file order.
//
// An open reads a record and its SpaceBlock (kSlotOverhead bytes) before it knows how large the
// file is, and a host that opens a file usually reads its data at once. Reading the data with the
// record saves that second system call, but reading a fixed amount past every record makes the
// kernel copy bytes that nobody asked for, which costs a small file about as much as the call
// saved. A slot ends at the latest where the next record of the file begins, so the sorted record
// offsets bound what an open can usefully read. The bound is only ever a read size: it may be
// too long (a free slot, an index block or a directory node lies before the next record) or too
// short (a record that was deleted), and a record added after the offsets were taken has none.
// Nothing read depends on it.
#ifndef VFS_PACKAGE_RECORD_SPANS_H_
#define VFS_PACKAGE_RECORD_SPANS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "package/entry_index.h"

namespace VFS {

class RecordSpans {
 public:
  // Takes the record offsets of `index`, replacing any taken before.
  void Build(const EntryIndex& index);
  // Bytes from `recordOffset` to the next record offset taken; 0 when `recordOffset` was not
  // taken or no record follows it.
  uint32_t SpanOf(uint32_t recordOffset) const;
  size_t MemoryBytes() const { return offsets_.capacity() * sizeof(uint32_t); }

 private:
  std::vector<uint32_t> offsets_;  // ascending, each once
};

}  // namespace VFS

#endif  // VFS_PACKAGE_RECORD_SPANS_H_
