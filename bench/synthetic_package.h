// synthetic_package.h - writes a package of many small files straight into a byte image, laid out
// the way a run of AddFile calls into a fresh package leaves it.
//
// Storing 100,000 files one AddFile at a time would make the set-up of W6 and W7 depend on the very
// cost that W6 measures, so their packages are written here instead. The layout is the one of
// appended adds: the header, an index block of 64 places at 240, the root directory node at 1852,
// then per file its slot (record, space block, data), the directory nodes it needs (each the first
// child of its parent) and, whenever the chain's last block is full, a new block of 64 places.
// Each file becomes the first of its directory's list. The image is checked with the package
// verifier before it is written.
#ifndef VFS_BENCH_SYNTHETIC_PACKAGE_H_
#define VFS_BENCH_SYNTHETIC_PACKAGE_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace bench {

class SyntheticPackage {
 public:
  SyntheticPackage();

  // Appends a file. `name` is the stored name (lower case, '\' separators, with a directory).
  void Add(const std::string& name, const std::string& data);

  // Writes the image to `path`; false (with a message on standard error) when the verifier finds
  // a fault or the file cannot be written.
  bool WriteTo(const std::string& path) const;

  uint32_t fileCount() const { return fileCount_; }

 private:
  uint32_t Append(const void* data, size_t size);
  template <typename Record>
  Record Get(uint32_t offset) const;
  template <typename Record>
  void Put(uint32_t offset, const Record& record);
  // The offset of the directory node `dir` ("a\b\"), creating it and the missing ones above it.
  uint32_t EnsureDir(const std::string& dir);

  std::vector<uint8_t> image_;
  std::unordered_map<std::string, uint32_t> dirs_;  // directory name -> node offset
  uint32_t lastBlock_ = 0;
  uint32_t fileCount_ = 0;
};

}  // namespace bench

#endif  // VFS_BENCH_SYNTHETIC_PACKAGE_H_
