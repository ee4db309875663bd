// ops_input.h - the byte layout of a fuzz_ops input, shared by the target (which reads it) and
// make_seeds (which writes the seed corpus).
//
//   byte 0      base: even = a new empty package laid out like `paktool create`, odd = a package
//               image taken from the input
//   created:    byte 1 picks the root prefix from kPrefixes
//   image:      bytes 1-2 give the image's length L (little-endian), bytes 3 .. 3+L-1 the image
//   then        operations, each an opcode byte (taken modulo kOpCount) and its operand bytes;
//               the input ends the sequence (a missing operand byte reads as 0), and at most
//               kMaxOps operations run
#ifndef VFS_TESTS_FUZZ_OPS_INPUT_H_
#define VFS_TESTS_FUZZ_OPS_INPUT_H_

#include <cstddef>
#include <cstdint>

namespace vfs_fuzz {

// Root prefixes of the created package, as a host might give them to `paktool create`.
constexpr const char* kPrefixes[] = {"", "data\\", "Res/Sub\\", "x"};
constexpr size_t kPrefixCount = sizeof(kPrefixes) / sizeof(kPrefixes[0]);

enum OpCode : uint8_t {
  // Stores a file. Operands: directory bits, file bits, size class, size parameter, content seed,
  // path style (see fuzz_ops.cc).
  kOpAdd = 0,
  // Deletes a stored file, or a path that is not stored. Operand: which.
  kOpDelete,
  // Reads a stored file whole, then seeks, reads a byte and a line. Operands: which, where.
  kOpRead,
  // Lists the directory of a stored file. Operands: which, extension filter.
  kOpSearch,
  // Asks FileExist. Operand: which.
  kOpExist,
  // ShutdownVFS, then the package is opened again.
  kOpRestart,
  // Stores 1 to 80 small files in one directory (the index grows by a block). Operands: count,
  // seed.
  kOpAddMany,
  // Stores a file under an unusual name (no directory, separators in a row, 127 or more
  // characters, the root prefix alone, ...). Operands: which name, size.
  kOpAddOddName,
  kOpCount
};

constexpr size_t kMaxOps = 48;

}  // namespace vfs_fuzz

#endif  // VFS_TESTS_FUZZ_OPS_INPUT_H_
