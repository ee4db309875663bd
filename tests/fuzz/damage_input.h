// damage_input.h - the byte layout of a fuzz_damage input, shared by the target (which reads it)
// and make_seeds (which writes the seed corpus).
//
//   byte 0      recipe: which sound package to start from (damage_package.h)
//   byte 1      damaged fields: 1 + (byte & 1)
//   per field   5 bytes: site (2, little-endian), how (1), param (2, little-endian)
//                 site below 0xf000: the (site % N)-th of the N link and size fields of the
//                   package's records (header, index blocks and entries, file records, slot
//                   capacities, free slots, directory nodes, spare nodes)
//                 site 0xf000 and up (one in 16): the 4 bytes at any offset, A * (file size - 3)
//                   / 65536 for the 16-bit A made of the low 12 bits of site and the top 4 of
//                   param
//                 how: a Damage kind (taken modulo kDamageCount) whose operand is param
//   then        writes: 1 + byte % kMaxWrites
//   per write   4 bytes: WriteKind (taken modulo kWriteCount), which, size class, content seed
// A missing byte reads as 0.
#ifndef VFS_TESTS_FUZZ_DAMAGE_INPUT_H_
#define VFS_TESTS_FUZZ_DAMAGE_INPUT_H_

#include <cstddef>
#include <cstdint>

namespace vfs_fuzz {

constexpr uint16_t kArbitrarySite = 0xf000;

enum Damage : uint8_t {
  kFlipBit = 0,       // flips bit param % 32
  kDelta,             // adds (param % 32) - 16, or 16 for 0
  kOtherRecord,       // the offset of the (param % M)-th record of the package
  kInsideRecord,      // that offset plus 4 * (1 + (param >> 8) % 15): a field inside a record
  kIndexStartValue,   // 240, where the index chain starts
  kZeroValue,         // 0, "none" in a link field
  kPastEnd,           // the file size plus param % 8192 (0: exactly the file size)
  kHuge,              // 0xffffffff - param % 256, or 0x80000000 for an odd param
  kDamageCount
};

enum WriteKind : uint8_t {
  kAddNew = 0,    // a new file in a directory that holds files (which picks it)
  kAddNewDir,     // a new file in a new directory, one or two levels deep
  kReplace,       // AddFile over a stored file (which picks it, among this input's adds too)
  kDelete,        // DelFile of a stored file (likewise)
  kWriteCount
};

constexpr size_t kMaxWrites = 3;

}  // namespace vfs_fuzz

#endif  // VFS_TESTS_FUZZ_DAMAGE_INPUT_H_
