// power_cut.h - the states in which a power cut can leave a file, from the writes it went through
// and the syncs between them.
//
// The model is that of a disk cache that the system writes out in any order: every write after
// the last sync is kept or dropped a unit at a time (a 512-byte sector or a 4 KiB page), a unit
// written several times since the last sync may hold any of the versions it held, and the file's
// length may persist without the data written past the old end (which then reads as zeros) or
// the other way round. A sync makes everything written before it permanent.
//
// PowerCutLog records the file after each write (each flush of the library, which flushes every
// write at once) and marks each sync; an epoch is the run of writes between two syncs. CutStates
// then enumerates, or samples, what a cut inside one epoch leaves.
#ifndef VFS_TESTS_SUPPORT_POWER_CUT_H_
#define VFS_TESTS_SUPPORT_POWER_CUT_H_

#include <cstddef>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace vfs_test {

using FileBytes = std::vector<uint8_t>;

class PowerCutLog {
 public:
  // `initial`: the file as it is on the device when the recording starts.
  explicit PowerCutLog(FileBytes initial) { images_.push_back(std::move(initial)); }

  // The file after one more write, made while step `step` of the caller ran. A write that left
  // the bytes as they were is no new state and is not kept.
  void Wrote(FileBytes now, int step);
  // Everything written so far is on the device.
  void Synced();

  struct Epoch {
    size_t durable = 0;          // the image on the device when the epoch began
    std::vector<size_t> writes;  // the images after each of its writes, in order
    std::set<int> steps;         // the steps that wrote in it
  };
  // The epochs that hold at least one write, in order.
  std::vector<Epoch> Epochs() const;
  // Every image the file went through: the initial one, then one per kept write. These are the
  // states a process crash leaves.
  const std::vector<FileBytes>& images() const { return images_; }
  int syncs() const { return syncs_; }
  // Syncs while each step ran, by step.
  const std::vector<int>& syncsByStep() const { return syncsByStep_; }

 private:
  std::vector<FileBytes> images_;
  std::vector<int> imageSteps_{-1};
  std::vector<size_t> syncedAfter_;  // image counts at each sync
  int syncs_ = 0;
  int currentStep_ = -1;
  std::vector<int> syncsByStep_;
};

// The states a cut inside one epoch leaves, with units of `unit` bytes.
class CutStates {
 public:
  CutStates(const std::vector<FileBytes>& images, const PowerCutLog::Epoch& epoch, size_t unit);

  // How many states there are (saturating at UINT64_MAX); each is a choice of a version for every
  // unit that changed and of a length.
  uint64_t count() const { return count_; }
  // State `index` (0 <= index < count()).
  FileBytes State(uint64_t index) const;
  // A state chosen at random.
  FileBytes Sample(std::mt19937_64* random) const;

 private:
  FileBytes Build(const std::vector<size_t>& choice, size_t length) const;

  struct Unit {
    size_t start = 0;              // byte offset of the unit
    std::vector<size_t> versions;  // images holding each distinct version, the durable first
  };
  const std::vector<FileBytes>& images_;
  size_t durable_;
  size_t unit_;
  size_t widest_ = 0;            // the largest length of the epoch's images
  std::vector<Unit> units_;      // the units that changed in the epoch
  std::vector<size_t> lengths_;  // the distinct lengths the file may be left with
  uint64_t count_ = 1;
};

}  // namespace vfs_test

#endif  // VFS_TESTS_SUPPORT_POWER_CUT_H_
