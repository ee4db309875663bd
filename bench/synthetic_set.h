// synthetic_set.h - the names in the packages of W6, W7 and W8, and the files W6 stores.
//
// Those packages hold small files in 40 directories "world\zone_00\" .. "world\zone_39\"; the one
// of 100,000 entries also holds the 10,000 files of W8's directory (kListDir), mixed in among the
// others in the order they were added. W6 stores 1,000 more files into the zones, with the same
// names and sources whichever package it stores into.
#ifndef VFS_BENCH_SYNTHETIC_SET_H_
#define VFS_BENCH_SYNTHETIC_SET_H_

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

constexpr uint32_t kZones = 40;

// The stored names ('\' separators) of a package of `count` files, in the order they are added;
// with `listDir`, kListDirFiles of them lie in kListDir.
std::vector<std::string> SyntheticNames(uint32_t count, bool listDir, uint64_t seed);

// The name of W8's i-th file inside kListDir ("line_00042.wav").
std::string ListFileName(uint32_t i);

// W6's i-th file: its host path ('/' separators) and the size of its local source in bytes.
std::string AddedName(uint32_t i);
uint32_t AddedSize(uint32_t i, uint64_t seed);

}  // namespace bench

#endif  // VFS_BENCH_SYNTHETIC_SET_H_
