// dataset.h - the seeded set of files that every backend serves: what the files are called, how
// large they are, what they hold and where each lies in the blob.
//
// About 20,000 files shaped like game resources (most 1-16 KiB, some 64-512 KiB, a few 1-8 MiB, in
// nested directories such as "textures/world/rock_0123.dds"), one text file of about 1 MiB for the
// character and line reads, and one file of 256 MiB. The same seed always yields the same names,
// sizes and bytes. Names use '/' separators and lower case, as a host would write them.
#ifndef VFS_BENCH_DATASET_H_
#define VFS_BENCH_DATASET_H_

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Sizes in bytes.
constexpr uint64_t kSmallLimit = 16 * 1024;  // W2s reads the files of at most this size
constexpr uint64_t kTinyLimit = 4 * 1024;    // W2v views the files of at most this size
constexpr uint64_t kBigFileSize = 256ull * 1024 * 1024;
constexpr const char* kBigFileName = "movies/intro_1080p.bik";
constexpr const char* kTextFileName = "scripts/text/dialogue_en.txt";

struct DataFile {
  std::string name;     // relative, '/' separators, lower case
  uint64_t size = 0;    // bytes
  uint64_t offset = 0;  // where its bytes start in the blob
};

// A small deterministic generator (splitmix64), so that the data set is the same on every machine.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi].
  uint64_t Range(uint64_t lo, uint64_t hi) { return lo + Next() % (hi - lo + 1); }

 private:
  uint64_t state_;
};

// Fisher-Yates with the generator above (std::shuffle's results differ between libraries).
template <typename T>
void Shuffle(std::vector<T>& items, Rng& rng) {
  for (size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[rng.Next() % i]);
}

class DataSet {
 public:
  // The names and sizes of the set for `seed`, laid out back to back in the blob: the resource
  // files in generation order (the text file among them), then the 256 MiB file.
  static DataSet Generate(uint64_t seed);

  // Fills `out` (file.size bytes) with the file's contents.
  void Fill(size_t index, uint8_t* out) const;

  uint64_t seed() const { return seed_; }
  // Every file, the 256 MiB one last.
  const std::vector<DataFile>& files() const { return files_; }
  // The resource files: all but the 256 MiB one.
  size_t resourceCount() const { return files_.size() - 1; }
  const DataFile& bigFile() const { return files_.back(); }
  size_t textIndex() const { return textIndex_; }
  uint64_t blobSize() const { return files_.back().offset + files_.back().size; }

 private:
  uint64_t seed_ = 0;
  std::vector<DataFile> files_;
  size_t textIndex_ = 0;
};

// A name that no file of the set has, made from a stored one ("a/b_0001.dds" -> "a/b_0001_x.dds").
std::string MissName(const std::string& name);

}  // namespace bench

#endif  // VFS_BENCH_DATASET_H_
