// data_layout.h - where the prepared data lives under the data directory.
//
// Everything for one seed sits in its own directory, so that a run with another seed (or a later
// version of the generator) never reads a stale set:
//   blob                              every file back to back (the offset table is made again
//                                     from the seed at every start)
//   loose/                            the loose tree
//   game.zip                          the loose tree as a stored (uncompressed) zip
//   resources/game.pak, work/         the package, and the working directory whose ../resources/
//                                     holds it
//   add-src/                          the 1,000 local files that W6 stores
//   synthetic/pack1k.pak, pack100k.pak  W6's packages (copied fresh into scratch/ for every pass)
//   w7/resources/pack100k.pak, w7/work/ W7's and W8's package
//   w7m/resources/pack1m.pak, w7m/work/ W7's package of 1,000,000 entries (in a directory of its
//                                     own, so that InitVFS from w7/work does not open it)
//   w8/, w8.zip                       W8's directory of 10,000 files, loose and zipped
//   scratch/resources/, scratch/work/ where W6 stores into a fresh copy
//   w9w/resources/small.pak, w9w/writer.src
//                                     W2s's files alone, which W9w reads while a thread adds
//                                     and deletes writer.src's copy (each backend in a copy of
//                                     its own: w9w/<backend>/resources/, w9w/<backend>/work/)
//   w10c/resources/game.pak, w10c/blob  W10c's copies, which no other backend maps
// Every step leaves a "<step>.done" stamp when it has finished.
#ifndef VFS_BENCH_DATA_LAYOUT_H_
#define VFS_BENCH_DATA_LAYOUT_H_

#include <cstdint>
#include <string>

namespace bench {

// Raise when the generator changes what it writes: the new set is then written beside the old
// ones (delete a set's directory to have it written again).
constexpr int kDataVersion = 1;

// The directory of 10,000 files that W8 lists, as stored (and, with '/', as a loose path).
constexpr const char* kListDir = "sounds/voice/en/";
constexpr uint32_t kListDirFiles = 10000;
// The files of W6 and W7's larger package, and of W6's smaller one.
constexpr uint32_t kLargePackageFiles = 100000;
constexpr uint32_t kSmallPackageFiles = 1000;
// W7's package at scale.
constexpr uint32_t kHugePackageFiles = 1000000;
constexpr uint32_t kAdds = 1000;

struct DataLayout {
  explicit DataLayout(const std::string& dataRoot, uint64_t seed)
      : root(dataRoot + "/v" + std::to_string(kDataVersion) + "-seed" + std::to_string(seed)) {}

  std::string root;
  std::string Path(const std::string& rel) const { return root + "/" + rel; }
  std::string blob() const { return Path("blob"); }
  std::string loose() const { return Path("loose"); }
  std::string zip() const { return Path("game.zip"); }
  std::string package() const { return Path("resources/game.pak"); }
  std::string work() const { return Path("work"); }
  std::string addSources() const { return Path("add-src"); }
  std::string smallPackage() const { return Path("synthetic/pack1k.pak"); }
  std::string largePackage() const { return Path("synthetic/pack100k.pak"); }
  std::string startupPackage() const { return Path("w7/resources/pack100k.pak"); }
  std::string startupWork() const { return Path("w7/work"); }
  std::string hugeStartupPackage() const { return Path("w7m/resources/pack1m.pak"); }
  std::string hugeStartupWork() const { return Path("w7m/work"); }
  std::string listLoose() const { return Path("w8"); }
  std::string listZip() const { return Path("w8.zip"); }
  std::string scratchPackage() const { return Path("scratch/resources/target.pak"); }
  std::string scratchWork() const { return Path("scratch/work"); }
  std::string w9wPackage() const { return Path("w9w/resources/small.pak"); }
  std::string w9wSource() const { return Path("w9w/writer.src"); }
  std::string Stamp(const std::string& step) const { return Path(step + ".done"); }
};

}  // namespace bench

#endif  // VFS_BENCH_DATA_LAYOUT_H_
