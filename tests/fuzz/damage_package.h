// damage_package.h - the sound packages that fuzz_damage damages: built by the library itself from
// a small seeded recipe, and mapped record by record so that damage can aim at the fields that
// hold the package together.
#ifndef VFS_TESTS_FUZZ_DAMAGE_PACKAGE_H_
#define VFS_TESTS_FUZZ_DAMAGE_PACKAGE_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vfs_fuzz {

// A 32-bit field of one record of the package.
struct FieldSite {
  uint32_t offset;   // absolute, in bytes
  const char* what;  // record and field, "FileRecord.nextInDir"
};

struct SoundPackage {
  std::string image;                         // the package file's bytes
  std::map<std::string, std::string> files;  // stored name -> bytes, every stored file
  std::vector<std::string> dirs;             // directories that hold files ("a\b\")
  std::vector<FieldSite> fields;             // the link and size fields of every record
  std::vector<uint32_t> records;             // where each record starts (slots' SpaceBlocks too)
  std::string summary;                       // "9 files in 4 directories, 2 index blocks, ..."
};

// The path of the one package file, "../resources/damage.pak", where InitVFS finds it. The files
// live in memory (vfs_fuzz::UseMemoryFiles), so no directory is made for it.
const std::string& DamagePakPath();

// Writes `image` as the package file at DamagePakPath().
void WritePackage(const std::string& image);

// The package of recipe `recipe`, built once per process at DamagePakPath() with AddFile and
// DelFile (then given spare directory nodes, which the library never leaves itself) and kept in
// memory. Aborts when the result is not sound: the damage must be the only fault in what the
// target starts from.
const SoundPackage& RecipePackage(uint8_t recipe);

// The bytes the recipes and the writes of fuzz_damage store: distinct for distinct (tag, size).
std::string Content(const std::string& tag, size_t size);

}  // namespace vfs_fuzz

#endif  // VFS_TESTS_FUZZ_DAMAGE_PACKAGE_H_
