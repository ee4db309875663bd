// readers.h - the backends: each one's way to test a name and to read a file of the data set.
//
// Every backend serves the same files under the same names; what differs is where the bytes come
// from. The per-file strings a backend needs (absolute loose paths, say) are made once in Prepare,
// outside the timed part, so that no backend is charged for building its names.
#ifndef VFS_BENCH_READERS_H_
#define VFS_BENCH_READERS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "context.h"

namespace bench {

class Reader {
 public:
  explicit Reader(const Context& context) : context_(context) {}
  virtual ~Reader() = default;

  virtual const char* name() const = 0;
  virtual bool CanTest() const { return true; }
  virtual bool CanRead() const { return true; }
  // Whether ReadWhole borrows a view instead of reading (W2v alone).
  virtual bool CanView() const { return false; }

  // Untimed: puts the backend's process-wide state in place and builds its per-file strings.
  virtual void Prepare() {}
  // Untimed, at the start of every pass of a case that reads: what a backend redoes for each
  // pass (a mapping made afresh).
  virtual void BeginPass() {}
  // Whether W9 runs the backend on several threads.
  virtual bool InThreadCases() const { return true; }
  // W1: whether the probe's name exists.
  virtual bool Exists(size_t probe) = 0;
  // W2: open, size, read the whole file into `out`, close. Returns the bytes read.
  virtual uint64_t ReadWhole(size_t file, uint8_t* out) = 0;
  // W3 and W4: open, then read `chunk` bytes at a time until the backend reports the end, close.
  // Each chunk lands at `out`, or, with `advance`, right behind the one before (to check them).
  // Returns the bytes read.
  virtual uint64_t ReadChunks(size_t file, size_t chunk, uint8_t* out, bool advance) = 0;

 protected:
  const Context& context_;
};

// This library through its public calls (FileExist, Hfopen, GetSize, Hfread, Hfeof, Hfclose).
std::unique_ptr<Reader> MakeVfsReader(const Context& context);
// The same with the package read through a mapping (SetReadMode kReadMapped).
std::unique_ptr<Reader> MakeVfsMappedReader(const Context& context);
// OpenView, every byte touched, CloseView: W2v.
std::unique_ptr<Reader> MakeVfsViewReader(const Context& context);
// Loose files: stat; fopen, fstat, fread, feof, fclose.
std::unique_ptr<Reader> MakeLooseReader(const Context& context);
// PhysFS on the stored zip.
std::unique_ptr<Reader> MakePhysfsReader(const Context& context);
// The limits over the blob, found through its in-memory offset table: one pread per read, or a
// memcpy out of a mapping of the whole blob.
std::unique_ptr<Reader> MakePreadReader(const Context& context);
std::unique_ptr<Reader> MakeMmapReader(const Context& context);
// memcpy out of a mapping of the blob made afresh for each pass and not populated: every page is
// faulted in on its first use, as a host that maps its data and reads each file once meets it.
std::unique_ptr<Reader> MakeFreshMmapReader(const Context& context);
// The library's lookup and handle logic over a read-only mapping of the package, made afresh for
// each pass (reader_vfs_mmap.cc): what a read path through a mapping would cost.
std::unique_ptr<Reader> MakeVfsMmapReader(const Context& context);
// The limit of a lookup: MD5 of the name and a probe of an open-addressing table, nothing else.
std::unique_ptr<Reader> MakeMd5MapReader(const Context& context);

}  // namespace bench

#endif  // VFS_BENCH_READERS_H_
