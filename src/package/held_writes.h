// held_writes.h - the writes that a batch of adds holds back in memory, and the File that reads
// the package through them.
//
// Inside a batch (durability.h) an add writes what nothing on the device links to yet (the new
// slot, a new directory node, a new index block: everything past the end the file had when the
// holding began) straight to the file, and holds back every write into the bytes below that end,
// which the stored package links to: the header, the directory nodes, the former first records,
// the index block heads and the places past their counts. Each held write carries the link phase
// of the barrier before it (LinkPhase); a later write of the same bytes replaces the image, so a
// node rewritten by a thousand adds goes out once. BatchHolding::Apply writes the images out phase
// by phase, with a sync between two phases: every state a power cut leaves is then that of a
// process stopped between two phases of one add.
//
// Every read of the package by this process goes through HeldFile, which lays the held images over
// what the file returns, so the adds and every reader see the package as the writes left it.
#ifndef VFS_PACKAGE_HELD_WRITES_H_
#define VFS_PACKAGE_HELD_WRITES_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "platform/file_wrapper.h"

namespace VFS {

// What a held write is, which decides the phase it goes out in (BatchHolding::Apply):
//   0. rewrites of bytes that the batch appended (a new record's links, a new node's firstFile, a
//      new block's count), which nothing on the device links to;
//   1. the directory nodes' prevSibling and firstFile (a new directory's former first sibling
//      naming it; a directory naming a new first record);
//   2. the former first records' prevInDir, the places past a block's count, and the nodes whole
//      (a parent's firstChild naming a new directory);
//   3. the index block heads (count, next);
//   4. the header.
// Every phase follows a sync of everything before it, so each one links only to bytes that are
// on the device, as the barriers between the writes of a single add do.
enum class LinkPhase : uint8_t {
  kNone,      // no barrier named a kind: not held
  kAppended,  // bytes past the end that the holding began at, written again: before the first sync
  kNode,      // a directory node, rewritten whole
  kBack,      // a former first record's prevInDir, or an index place past the count
  kCount,     // an index block head
  kHeader,    // the header at offset 0
};

class HeldWrites {
 public:
  // The most bytes held before the package writes them out (Hold then refuses).
  static constexpr size_t kMostHeldBytes = 4u << 20;

  // Holding on: writes below `limit` are held from now on, in `phase` until SetPhase.
  void StartHolding(uint64_t limit);
  // Holding off; what is held stays laid over the reads until Clear.
  void StopHolding() { holding_ = false; }
  bool holding() const { return holding_; }
  uint64_t limit() const { return limit_; }
  void SetPhase(LinkPhase phase) { phase_ = phase; }

  enum class Held {
    kHeld,        // held
    kDirect,      // to be written to the file now: it grows the file and overlaps nothing held
    kFlushFirst,  // to be written once everything held is written out
  };
  // Holds `size` bytes at `offset` of a file that is `end` bytes long: below limit() in the
  // current phase (the header's bytes in kHeader), past it when they lie inside the file
  // (kAppended). kDirect for bytes that grow the file; kFlushFirst, with nothing held, when the
  // bytes overlap held ones of another phase, straddle limit() or the end, no phase is named or
  // the held bytes would grow past kMostHeldBytes.
  Held Hold(uint64_t offset, const void* data, size_t size, uint64_t end);
  // A write made past the holding (outside an add, or once holding stopped) changes the held
  // images it overlaps too, so that they never write older bytes over it.
  void Patch(uint64_t offset, const void* data, size_t size);
  // Lays the held images over `buffer`, which holds `size` bytes read at `offset`.
  void Overlay(uint64_t offset, void* buffer, size_t size) const;
  // Whether anything is held (or laid over the reads).
  bool active() const { return active_.load(std::memory_order_acquire); }
  bool empty() const { return ranges_.empty(); }
  size_t bytes() const { return bytes_; }

  // The held writes of `phase`, offset and bytes, in file order.
  std::vector<std::pair<uint64_t, const std::vector<uint8_t>*>> Phase(LinkPhase phase) const;
  // Forgets every held write; reads go straight to the file again.
  void Clear();

  // Readers on any thread take it shared around their read and overlay; the writes to the map
  // take it exclusive.
  std::shared_mutex& mutex() const { return mutex_; }

 private:
  struct Range {
    std::vector<uint8_t> bytes;
    LinkPhase phase = LinkPhase::kNone;
  };
  std::map<uint64_t, Range> ranges_;  // by offset, never overlapping
  size_t bytes_ = 0;
  bool holding_ = false;
  uint64_t limit_ = 0;
  LinkPhase phase_ = LinkPhase::kNone;
  std::atomic<bool> active_{false};
  mutable std::shared_mutex mutex_;
};

// A File over the package's file that holds writes back into `held` while it holds, and lays what
// is held over every read. When a write cannot be held, `flush` writes out what is (it must not
// destroy this File) and the write goes to the file. Without `flush` (the package's reader) no
// write is held.
class HeldFile final : public platform::FileWrapper {
 public:
  // `size` tells the file's size as its writes have left it.
  HeldFile(std::unique_ptr<platform::File> target, std::shared_ptr<HeldWrites> held,
           std::function<bool()> flush, std::function<uint64_t()> size = nullptr)
      : FileWrapper(target.get()),
        owned_(std::move(target)),
        held_(std::move(held)),
        flush_(std::move(flush)),
        size_(std::move(size)) {}

  // The file underneath, handed back; this File must then be destroyed.
  std::unique_ptr<platform::File> Release() { return std::move(owned_); }

  // ReadAt of the file underneath, without the held images.
  bool ReadBeneath(uint64_t offset, void* buffer, size_t size, size_t* got) {
    return FileWrapper::ReadAt(offset, buffer, size, got);
  }

  // WriteAt to the file underneath, past the held images (the apply that writes them out).
  bool WriteBeneath(uint32_t offset, const void* data, size_t size) {
    return target()->WriteAt(offset, data, size);
  }

  bool ReadAt(uint64_t offset, void* buffer, size_t size, size_t* got) override;
  bool Write(const void* data, size_t size) override;
  size_t Read(void* buffer, size_t size, size_t count) override;
  char* ReadLine(char* buffer, int capacity) override;
  int ReadByte() override;
  int ReadByteAt(uint32_t* position) override;
  size_t ReadPositional(uint64_t offset, void* buffer, size_t size) override;
  void ObserveWrites(platform::WriteObserver* observer) override {
    observer_ = observer;
    FileWrapper::ObserveWrites(observer);
  }

 private:
  std::unique_ptr<platform::File> owned_;
  std::shared_ptr<HeldWrites> held_;
  std::function<bool()> flush_;
  std::function<uint64_t()> size_;
  platform::WriteObserver* observer_ = nullptr;
};

// What a package keeps of its batch (BatchHolding).
struct BatchHold {
  // What the batch holds back, shared with the HeldFiles over the package's file and reader.
  std::shared_ptr<HeldWrites> writes = std::make_shared<HeldWrites>();
  bool wrapped = false;  // the package's file is a HeldFile; a Reopen wraps the new one too
  bool failed = false;   // a write-out failed: the editor reads its copies again at its next write
  bool lost = false;     // a write-out failed since the batch began: its end reports it
};

}  // namespace VFS

#endif  // VFS_PACKAGE_HELD_WRITES_H_
