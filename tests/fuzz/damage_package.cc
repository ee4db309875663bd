// damage_package.cc - sound packages for fuzz_damage, built through the library and mapped.
#include "damage_package.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "format/empty_package.h"
#include "format/records.h"
#include "format/verify.h"
#include "fuzz_support.h"
#include "vfs.h"

namespace vfs_fuzz {

namespace {

// Does not return, so callers need no error path: a broken recipe or a bad record ends the run
// here instead of being fuzzed as if it were sound.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_damage: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// A xorshift generator: the same seed gives the same sequence, and each draw shifts what later
// draws return, so an extra draw in Build changes the rest of that recipe's package. A state of 0
// would stay 0 for good; none of the 256 recipe seeds produces it.
class Rng {
 public:
  explicit Rng(uint32_t seed) : x_(seed * 0x9e3779b9u + 0x7f4a7c15u) {}
  uint32_t Next() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 17;
    x_ ^= x_ << 5;
    return x_;
  }
  // Gives 0 to n - 1; n must not be 0.
  uint32_t Below(uint32_t n) { return Next() % n; }

 private:
  uint32_t x_;
};

void WriteFile(const std::string& path, const std::string& bytes) { WriteWhole(path, bytes); }

std::string ReadFile(const std::string& path) { return ReadWhole(path); }

// Copies the record out with memcpy, since an offset in the image need not be aligned for T. T
// must be trivially copyable.
template <typename T>
T Get(const std::string& image, uint32_t at) {
  T out{};
  // The offset is widened first, so that one near the top of the 32-bit range cannot wrap round
  // and pass the check.
  if (uint64_t{at} + sizeof(T) > image.size()) Fail("a record of the sound package lies outside it");
  std::memcpy(&out, image.data() + at, sizeof(T));
  return out;
}

size_t FileSizeClass(Rng& rng) {
  switch (rng.Below(6)) {
    case 0:
      return 0;
    case 1:
      return 1 + rng.Below(64);
    case 2:
      return 100 + rng.Below(1200);
    case 3:
      return 1300 + rng.Below(1700);  // around the spare room worth splitting off (1332)
    case 4:
      return 3000 + rng.Below(6000);
    // 9000 to 13999 bytes, so content of this class always exceeds one chunk of 8192 bytes.
    default:
      return 9000 + rng.Below(5000);
  }
}

// Every record reachable from the header, with its link and size fields.
void MapRecords(SoundPackage* p) {
  const std::string& img = p->image;
  const auto header = Get<VFS::PackageHeader>(img, 0);
  // The order of these pushes matters: fuzz_damage picks a field by site % fields.size() and a
  // record by param % records.size(), so adding, dropping or moving one gives existing inputs
  // another meaning.
  auto field = [p](uint32_t at, const char* what) { p->fields.push_back({at, what}); };
  field(offsetof(VFS::PackageHeader, fileCount), "header.fileCount");
  field(offsetof(VFS::PackageHeader, rootDirOffset), "header.rootDirOffset");
  field(offsetof(VFS::PackageHeader, freeDirHead), "header.freeDirHead");
  field(offsetof(VFS::PackageHeader, freeSpaceHead), "header.freeSpaceHead");
  field(offsetof(VFS::PackageHeader, indexHead), "header.indexHead");
  // A sound package holds each record once; the bound only keeps a mistake here from looping.
  const size_t bound = img.size() / sizeof(VFS::IndexEntry) + 1;
  // Shared by all the walks below: an offset already visited by one of them ends or skips the step
  // that meets it again.
  std::unordered_set<uint32_t> seen;
  int blocks = 0;
  // Starts at the fixed kIndexStart, not at header.indexHead, which is only listed as a field to
  // damage.
  for (uint32_t at = VFS::kIndexStart; at != 0 && seen.size() < bound && seen.insert(at).second;) {
    const auto block = Get<VFS::IndexBlock>(img, at);
    ++blocks;
    p->records.push_back(at);
    field(at + offsetof(VFS::IndexBlock, capacity), "IndexBlock.capacity");
    field(at + offsetof(VFS::IndexBlock, count), "IndexBlock.count");
    field(at + offsetof(VFS::IndexBlock, next), "IndexBlock.next");
    // Goes by count, not capacity, so unused entries give no sites.
    for (uint32_t i = 0; i < block.count; ++i) {
      const uint32_t place = at + sizeof(VFS::IndexBlock) + i * sizeof(VFS::IndexEntry);
      field(place + offsetof(VFS::IndexEntry, recordOffset), "IndexEntry.recordOffset");
      // One key in four: 64 entries give 16 key sites beside 64 recordOffset sites.
      if (i % 4 == 0) field(place + 4, "IndexEntry.key");
    }
    at = block.next;
  }
  int nodes = 0;
  // An explicit stack in place of recursion. Links of 0 are pushed too and dropped when popped.
  std::vector<uint32_t> pending = {header.rootDirOffset};
  while (!pending.empty() && seen.size() < bound) {
    const uint32_t d = pending.back();
    pending.pop_back();
    if (d == 0 || !seen.insert(d).second) continue;
    const auto node = Get<VFS::DirNode>(img, d);
    ++nodes;
    p->records.push_back(d);
    field(d + offsetof(VFS::DirNode, prevSibling), "DirNode.prevSibling");
    field(d + offsetof(VFS::DirNode, nextSibling), "DirNode.nextSibling");
    field(d + offsetof(VFS::DirNode, parent), "DirNode.parent");
    field(d + offsetof(VFS::DirNode, firstChild), "DirNode.firstChild");
    field(d + offsetof(VFS::DirNode, firstFile), "DirNode.firstFile");
    // Only directories with a file of their own are listed; fuzz_damage adds new files to these.
    if (node.firstFile != 0) p->dirs.push_back(VFS::FieldText(node.name));
    for (uint32_t s = node.firstFile; s != 0 && seen.size() < bound && seen.insert(s).second;) {
      const auto record = Get<VFS::FileRecord>(img, s);
      p->records.push_back(s);
      // The slot's SpaceBlock directly follows its FileRecord and counts as a record too, so
      // damage can aim a link at it.
      p->records.push_back(s + sizeof(VFS::FileRecord));
      field(s + offsetof(VFS::FileRecord, size), "FileRecord.size");
      field(s + offsetof(VFS::FileRecord, storedSize), "FileRecord.storedSize");
      field(s + offsetof(VFS::FileRecord, nextInDir), "FileRecord.nextInDir");
      field(s + offsetof(VFS::FileRecord, prevInDir), "FileRecord.prevInDir");
      field(s + offsetof(VFS::FileRecord, dirNodeOffset), "FileRecord.dirNodeOffset");
      field(s + sizeof(VFS::FileRecord) + offsetof(VFS::SpaceBlock, capacity),
            "slot SpaceBlock.capacity");
      s = record.nextInDir;
    }
    // firstChild is pushed last and so popped first: a node's children are mapped before its next
    // sibling.
    pending.push_back(node.nextSibling);
    pending.push_back(node.firstChild);
  }
  int freeSlots = 0;
  // A free slot's link leads straight to its SpaceBlock, with no FileRecord read before it.
  for (uint32_t f = header.freeSpaceHead; f != 0 && seen.size() < bound && seen.insert(f).second;) {
    const auto space = Get<VFS::SpaceBlock>(img, f);
    ++freeSlots;
    p->records.push_back(f);
    field(f + offsetof(VFS::SpaceBlock, flag), "free SpaceBlock.flag");
    field(f + offsetof(VFS::SpaceBlock, capacity), "free SpaceBlock.capacity");
    field(f + offsetof(VFS::SpaceBlock, nextFree), "free SpaceBlock.nextFree");
    field(f + offsetof(VFS::SpaceBlock, prevFree), "free SpaceBlock.prevFree");
    f = space.nextFree;
  }
  int spares = 0;
  for (uint32_t d = header.freeDirHead; d != 0 && seen.size() < bound && seen.insert(d).second;) {
    ++spares;
    p->records.push_back(d);
    field(d + offsetof(VFS::DirNode, nextFreeDir), "spare DirNode.nextFreeDir");
    d = Get<VFS::DirNode>(img, d).nextFreeDir;
  }
  p->summary = std::to_string(p->files.size()) + " files in " + std::to_string(p->dirs.size()) +
               " directories (" + std::to_string(nodes) + " nodes), " + std::to_string(blocks) +
               " index block(s), " + std::to_string(freeSlots) + " free slot(s), " +
               std::to_string(spares) + " spare node(s), " + std::to_string(img.size()) + " bytes";
}

// Leaves the library shut down and the package file without the spare nodes, which are added only
// to the returned image.
SoundPackage Build(uint8_t recipe) {
  const std::string& pakPath = DamagePakPath();
  static const char* const kDirs[] = {"a\\", "a\\b\\", "snd\\", "tex\\w\\", "m\\n\\o\\", "z\\"};
  static const char* const kExts[] = {".txt", ".bin", ".dat", ""};
  Rng rng(recipe);
  SoundPackage p;
  const std::vector<uint8_t> empty = VFS::EmptyPackageImage("");
  WritePackage(std::string(empty.begin(), empty.end()));
  VFS::ShutdownVFS();
  if (VFS::InitVFS() != 1) Fail("the empty package does not open");
  const std::string source = WorkDir() + "/recipe_source.bin";
  // Recorded only after AddFile succeeds; storing a name again overwrites its entry, so files
  // holds the latest bytes.
  auto store = [&](const std::string& name, const std::string& bytes) {
    WriteFile(source, bytes);
    if (VFS::AddFile(name.c_str(), source.c_str(), nullptr) != 0) Fail("cannot store " + name);
    p.files[name] = bytes;
  };
  auto remove = [&](const std::string& name) {
    if (VFS::DelFile(name.c_str(), nullptr) != 0) Fail("cannot delete " + name);
    p.files.erase(name);
  };

  // 2 to 5 neighbouring directories, wrapping round the table, and 4 to 12 files. With dirFirst 5
  // and dirCount 3 the files go to entries 5, 0 and 1.
  const uint32_t dirCount = 2 + rng.Below(4);
  const uint32_t dirFirst = rng.Below(6);
  const uint32_t fileCount = 4 + rng.Below(9);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < fileCount; ++i) {
    const std::string name = std::string(kDirs[(dirFirst + rng.Below(dirCount)) % 6]) + "f" +
                             std::to_string(i) + kExts[rng.Below(4)];
    names.push_back(name);
    store(name, Content("r" + std::to_string(recipe) + name, FileSizeClass(rng)));
  }
  // Past 64 files the index takes a second block.
  if (recipe % 4 == 3) {
    const uint32_t many = 60 + rng.Below(12);
    for (uint32_t i = 0; i < many; ++i) {
      const std::string name = "many\\m" + std::to_string(i);
      store(name, Content("r" + std::to_string(recipe) + name, rng.Below(24)));
      // Files 5, 21, 37 and so on may also be replaced or deleted below.
      if (i % 16 == 5) names.push_back(name);
    }
  }
  // A replacement leaves the old slot free (or takes a free one), a larger one may split.
  if (rng.Below(2) == 0) {
    const std::string& name = names[rng.Below(static_cast<uint32_t>(names.size()))];
    store(name, Content("r" + std::to_string(recipe) + "again" + name, FileSizeClass(rng)));
  }
  // Stops at two names: with 4 names and n = 3, two are deleted. Some file therefore always
  // remains, which fuzz_damage needs when it takes a remainder by the number of files or
  // directories.
  for (uint32_t n = 1 + rng.Below(3); n > 0 && names.size() > 2; --n) {
    const uint32_t i = rng.Below(static_cast<uint32_t>(names.size()));
    if (p.files.count(names[i]) != 0) remove(names[i]);
    names.erase(names.begin() + i);
  }
  VFS::ShutdownVFS();
  p.image = ReadFile(pakPath);

  // Spare directory nodes at the end, chained from the header.
  const uint32_t spares = rng.Below(3);
  auto header = Get<VFS::PackageHeader>(p.image, 0);
  for (uint32_t i = 0; i < spares; ++i) {
    VFS::DirNode spare{};
    spare.nextFreeDir = header.freeDirHead;
    // The size before the append is the new node's offset. With an image of 5000 bytes the first
    // spare sits at 5000 and links to the old head; a second would link to 5000 and become the
    // head.
    header.freeDirHead = static_cast<uint32_t>(p.image.size());
    p.image.append(reinterpret_cast<const char*>(&spare), sizeof(spare));
  }
  // The loop changed only a copy of the header; without this the spares would be unreachable.
  std::memcpy(&p.image[0], &header, sizeof(header));

  // Runs after the spares are added, so it covers them too, and before MapRecords, which relies on
  // sound links.
  const auto found = VFS::VerifyPackageImage(reinterpret_cast<const uint8_t*>(p.image.data()),
                                             p.image.size());
  if (!found.empty()) {
    Fail("recipe " + std::to_string(recipe) + " is not sound: " + VFS::DescribeViolation(found[0]));
  }
  MapRecords(&p);
  return p;
}

}  // namespace

// The tag is hashed into the generator's start value, then written over the front, cut to size if
// longer: tag "w0" with size 5 gives "w0" and three generated bytes. Size 0 gives an empty string.
std::string Content(const std::string& tag, size_t size) {
  std::string data(size, '\0');
  uint32_t x = 2166136261u;
  for (char c : tag) x = (x ^ static_cast<uint8_t>(c)) * 16777619u;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1664525u + 1013904223u;
    // Takes the top byte, because the low bits of such a generator repeat after few steps.
    data[i] = static_cast<char>(x >> 24);
  }
  // The tag leads, so that files of the same size differ from their first bytes.
  std::memcpy(&data[0], tag.data(), std::min(tag.size(), size));
  return data;
}

// The first call switches to memory files, so this happens before any caller has the path.
const std::string& DamagePakPath() {
  static const std::string path = [] {
    // In memory a directory is only a name: the package sits under "../resources/" as it is.
    UseMemoryFiles();
    return std::string("../resources/damage.pak");
  }();
  return path;
}

void WritePackage(const std::string& image) { WriteFile(DamagePakPath(), image); }

// The first request for a recipe overwrites the package file and ends the open session, so call
// this before writing a damaged image and opening it. The reference stays valid for later calls,
// as entries are never replaced.
const SoundPackage& RecipePackage(uint8_t recipe) {
  static std::unique_ptr<SoundPackage> built[256];
  if (!built[recipe]) built[recipe] = std::make_unique<SoundPackage>(Build(recipe));
  return *built[recipe];
}

}  // namespace vfs_fuzz
