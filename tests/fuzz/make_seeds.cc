// make_seeds - writes the seed corpus of the fuzz targets (small packages of our own, and operation
// sequences on them) into the directory given as the last argument.
//   make_seeds OUTDIR        the packages of fuzz_open_read (corpus/open_read/)
//   make_seeds --ops OUTDIR  the inputs of fuzz_ops (corpus/ops/, layout in ops_input.h)
//   make_seeds --damage OUTDIR  the inputs of fuzz_damage (corpus/damage/, damage_input.h)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "damage_input.h"
#include "damage_package.h"
#include "fuzz_support.h"
#include "ops_input.h"
#include "support/package_builder.h"

using vfs_test::PackageBuilder;
using vfs_test::PackageImage;

namespace {

PackageImage TreePackage() {
  return PackageBuilder("data\\")
      .File("docs\\readme.txt", "line one\nline two\nno newline at the end")
      .File("textures\\rock.dds", std::string(300, 'r'))
      .File("textures\\world\\grass.tga", std::string(200, 'g'))
      .File("maps\\e1m1.bin", std::string(64, '\x01'), 0x01d9000000000000ULL)
      .Build();
}

PackageImage FreeListsPackage() {
  return PackageBuilder()
      .File("a\\one.txt", "1")
      .File("a\\two.txt", "22")
      .FreeSlot(2000)
      .FreeSlot(100)
      .FreeDirNode()
      .Build();
}

void WriteOpenReadSeeds(const std::string& out) {
  PackageBuilder().WriteTo(out + "empty.pak");
  TreePackage().WriteTo(out + "tree.pak");
  FreeListsPackage().WriteTo(out + "free_lists.pak");
  PackageBuilder().WithoutTree().File("loose\\file.txt", "no tree").WriteTo(out + "no_tree.pak");
  // Two chained index blocks, the second holding a newer copy of a key.
  vfs_test::Layout layout;
  PackageImage image = PackageBuilder().File("dup\\x.txt", "old").Build(&layout);
  uint32_t second = image.AppendIndexBlock(4, {vfs_test::MakeIndexEntry("dup\\x.txt", 0)});
  auto head = image.Get<vfs_test::IndexBlock>(layout.indexBlock);
  head.next = second;
  image.PutRecord(layout.indexBlock, head);
  image.WriteTo(out + "two_blocks.pak");
}

// Builds one fuzz_ops input.
class OpsSeed {
 public:
  static OpsSeed Created(uint8_t prefix) {
    OpsSeed seed;
    seed.bytes_ = {0, static_cast<char>(prefix)};
    return seed;
  }
  static OpsSeed OnImage(const PackageImage& image) {
    OpsSeed seed;
    const uint32_t size = image.size();
    seed.bytes_ = {1, static_cast<char>(size & 0xFF), static_cast<char>(size >> 8)};
    seed.bytes_.append(reinterpret_cast<const char*>(image.bytes().data()), size);
    return seed;
  }
  // Directory bits: depth - 1 in bits 0-1, then two bits per directory part.
  OpsSeed& Add(uint8_t dirBits, uint8_t fileBits, uint8_t sizeClass, uint8_t sizeParam,
               uint8_t contentSeed = 1, uint8_t style = 0) {
    return Op(vfs_fuzz::kOpAdd, {dirBits, fileBits, sizeClass, sizeParam, contentSeed, style});
  }
  OpsSeed& Delete(uint8_t which) { return Op(vfs_fuzz::kOpDelete, {which}); }
  OpsSeed& Read(uint8_t which, uint8_t where) { return Op(vfs_fuzz::kOpRead, {which, where}); }
  OpsSeed& Search(uint8_t which, uint8_t ext) { return Op(vfs_fuzz::kOpSearch, {which, ext}); }
  OpsSeed& Exist(uint8_t which) { return Op(vfs_fuzz::kOpExist, {which}); }
  OpsSeed& Restart() { return Op(vfs_fuzz::kOpRestart, {}); }
  OpsSeed& AddMany(uint8_t count, uint8_t seed) { return Op(vfs_fuzz::kOpAddMany, {count, seed}); }
  OpsSeed& AddOddName(uint8_t which, uint8_t size) {
    return Op(vfs_fuzz::kOpAddOddName, {which, size});
  }
  void WriteTo(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes_.data(), 1, bytes_.size(), f) != bytes_.size()) {
      std::perror(path.c_str());
    }
    if (f != nullptr) std::fclose(f);
  }

 private:
  OpsSeed& Op(uint8_t code, std::initializer_list<uint8_t> operands) {
    bytes_.push_back(static_cast<char>(code));
    for (uint8_t b : operands) bytes_.push_back(static_cast<char>(b));
    return *this;
  }
  std::string bytes_;
};

void WriteOpsSeeds(const std::string& out) {
  // Adds of every size class into new and existing directories, a replacement that grows and one
  // that shrinks, deletes, reads, searches and a restart.
  OpsSeed::Created(0)
      .Add(0x00, 1, 2, 40)
      .Add(0x05, 0, 3, 10, 2, 1)
      .Add(0x1A, 2, 5, 200, 3, 2)
      .Add(0x00, 1, 6, 3, 4)  // replaces the first, larger
      .Read(0, 100)
      .Search(1, 0)
      .Add(0x00, 1, 1, 0, 5, 3)  // and again, smaller: the slot is reused
      .Delete(1)
      .Add(0x2F, 4, 4, 90, 6)
      .Exist(0)
      .Restart()
      .Read(1, 255)
      .Search(0, 1)
      .WriteTo(out + "created_mixed");
  // Enough files to grow the index by a block, then deletes and adds that reuse the freed slots.
  OpsSeed::Created(1)
      .AddMany(69, 7)
      .Delete(3)
      .Delete(10)
      .Add(0x04, 3, 3, 20)
      .Add(0x08, 5, 0, 0)
      .Search(2, 2)
      .Restart()
      .Delete(0)
      .WriteTo(out + "created_many");
  // Unusual names, with the root prefix and without it.
  {
    OpsSeed seed = OpsSeed::Created(2);
    for (uint8_t i = 0; i < 16; ++i) seed.AddOddName(i, static_cast<uint8_t>(i * 9));
    seed.AddOddName(128, 5).AddOddName(133, 7).Search(0, 3).Delete(2).Restart();
    seed.WriteTo(out + "created_odd_names");
  }
  // A free slot left by a delete, taken with spare bytes just below and just above 1332.
  OpsSeed::Created(3)
      .Add(0x00, 0, 7, 255)  // 4040 bytes
      .Delete(0)
      .Add(0x01, 1, 4, 0)  // 1268 bytes: 2772 spare, split
      .Delete(0)
      .Add(0x00, 2, 4, 255)  // 1523 bytes into the 2464 remainder... or the first free slot
      .Add(0x09, 6, 2, 255)
      .Read(0, 7)
      .Read(1, 200)
      .WriteTo(out + "created_split");
  // Packages of our own with files, free lists and a spare directory node.
  OpsSeed::OnImage(TreePackage())
      .Read(0, 30)
      .Search(0, 0)
      .Add(0x00, 0, 2, 100)
      .Delete(1)
      .Add(0x05, 1, 3, 3)
      .Restart()
      .Search(2, 1)
      .WriteTo(out + "image_tree");
  OpsSeed::OnImage(FreeListsPackage())
      .Add(0x02, 2, 7, 10)  // into the 2000-byte free slot, a new directory in the spare node
      .Add(0x00, 1, 1, 50)  // into the 100-byte one
      .Delete(0)
      .AddMany(5, 3)
      .Restart()
      .WriteTo(out + "image_free_lists");
  OpsSeed::OnImage(PackageBuilder().WithoutTree().File("loose\\file.txt", "no tree").Build())
      .Add(0x00, 1, 1, 0)
      .Read(0, 0)
      .Delete(0)
      .WriteTo(out + "image_no_tree");
}

// Builds one fuzz_damage input; fields are named as damage_package.cc maps them, and found in
// the recipe's package (which this program builds through the library, as the target does).
class DamageSeed {
 public:
  explicit DamageSeed(uint8_t recipe) : recipe_(recipe) {}
  // The first recipe whose package holds a field named `what`.
  static uint8_t RecipeWith(const char* what) {
    for (int r = 0; r < 256; ++r) {
      for (const auto& f : vfs_fuzz::RecipePackage(static_cast<uint8_t>(r)).fields) {
        if (std::strcmp(f.what, what) == 0) return static_cast<uint8_t>(r);
      }
    }
    std::abort();
  }
  // Damages the `nth` field named `what`.
  DamageSeed& Field(const char* what, int nth, vfs_fuzz::Damage how, uint16_t param) {
    const auto& fields = vfs_fuzz::RecipePackage(recipe_).fields;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (std::strcmp(fields[i].what, what) == 0 && nth-- == 0) {
        return Damaged(static_cast<uint16_t>(i), how, param);
      }
    }
    std::fprintf(stderr, "recipe %d has no such field: %s\n", recipe_, what);
    std::abort();
  }
  // Damages the word at `fraction` / 4096 of the way through the file.
  DamageSeed& Arbitrary(uint16_t fraction, vfs_fuzz::Damage how, uint8_t param) {
    return Damaged(static_cast<uint16_t>(vfs_fuzz::kArbitrarySite | (fraction & 0x0fff)), how,
                   param);
  }
  DamageSeed& Write(vfs_fuzz::WriteKind kind, uint8_t which, uint8_t sizeClass, uint8_t seed) {
    writes_.push_back({static_cast<char>(kind), static_cast<char>(which),
                       static_cast<char>(sizeClass), static_cast<char>(seed)});
    return *this;
  }
  void WriteTo(const std::string& path) const {
    std::string bytes = {static_cast<char>(recipe_), static_cast<char>(damages_.size() - 1)};
    for (const std::string& d : damages_) bytes += d;
    bytes += static_cast<char>(writes_.size() - 1);
    for (const std::string& w : writes_) bytes += w;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
      std::perror(path.c_str());
    }
    if (f != nullptr) std::fclose(f);
  }

 private:
  DamageSeed& Damaged(uint16_t site, vfs_fuzz::Damage how, uint16_t param) {
    damages_.push_back({static_cast<char>(site & 0xFF), static_cast<char>(site >> 8),
                        static_cast<char>(how), static_cast<char>(param & 0xFF),
                        static_cast<char>(param >> 8)});
    return *this;
  }
  uint8_t recipe_;
  std::vector<std::string> damages_;
  std::vector<std::string> writes_;
};

void WriteDamageSeeds(const std::string& out) {
  using namespace vfs_fuzz;
  // Size classes of a write: 0 empty, 1 tiny, 2 300 + 4 seed, 3 1300 + 8 seed, 4 5000 + 40 seed.
  const uint8_t twoBlocks = 3;  // recipes 3, 7, 11, ... hold more than 64 files
  DamageSeed(twoBlocks)
      .Field("header.freeSpaceHead", 0, kFlipBit, 0)
      .Write(kAddNew, 0, 0, 0)
      .WriteTo(out + "free_head_off_by_one");
  DamageSeed(twoBlocks)
      .Field("IndexBlock.count", 0, kPastEnd, 0x100)
      .Write(kAddNew, 1, 2, 9)
      .Write(kDelete, 4, 0, 0)
      .WriteTo(out + "index_count_past_end");
  DamageSeed(5)
      .Field("IndexEntry.recordOffset", 1, kOtherRecord, 3)
      .Write(kDelete, 1, 0, 0)
      .Write(kAddNew, 0, 1, 7)
      .WriteTo(out + "entry_names_other_record");
  DamageSeed(10)
      .Field("FileRecord.nextInDir", 0, kInsideRecord, 0x0301)
      .Write(kDelete, 0, 0, 0)
      .Write(kReplace, 2, 3, 200)
      .WriteTo(out + "file_list_link_inside_record");
  DamageSeed(DamageSeed::RecipeWith("spare DirNode.nextFreeDir"))
      .Field("spare DirNode.nextFreeDir", 0, kOtherRecord, 1)
      .Write(kAddNewDir, 4, 1, 3)
      .Write(kAddNewDir, 1, 2, 3)
      .WriteTo(out + "spare_node_link");
  DamageSeed(DamageSeed::RecipeWith("free SpaceBlock.capacity"))
      .Field("free SpaceBlock.capacity", 0, kHuge, 0)
      .Write(kAddNew, 0, 4, 50)
      .WriteTo(out + "free_slot_capacity_huge");
  DamageSeed(12)
      .Field("DirNode.nextSibling", 0, kIndexStartValue, 0)
      .Write(kAddNewDir, 0, 2, 1)
      .Write(kAddNew, 1, 1, 1)
      .WriteTo(out + "sibling_to_index");
  DamageSeed(20)
      .Field("slot SpaceBlock.capacity", 2, kDelta, 40)
      .Field("FileRecord.size", 1, kDelta, 20)
      .Write(kReplace, 1, 4, 10)
      .Write(kReplace, 2, 0, 0)
      .WriteTo(out + "slot_sizes_replace");
  DamageSeed(30)
      .Arbitrary(0x300, kFlipBit, 7)  // about 3/16 of the way in
      .Write(kDelete, 2, 0, 0)
      .Write(kAddNewDir, 2, 3, 90)
      .Write(kAddNew, 3, 2, 5)
      .WriteTo(out + "arbitrary_word");
}

}  // namespace

int main(int argc, char** argv) {
  vfs_fuzz::UseMemoryFiles();  // the packages are made in memory; only the seeds go to disk
  const bool ops = argc == 3 && std::strcmp(argv[1], "--ops") == 0;
  const bool damage = argc == 3 && std::strcmp(argv[1], "--damage") == 0;
  if (argc != 2 && !ops && !damage) {
    std::fprintf(stderr, "usage: make_seeds [--ops | --damage] OUTDIR\n");
    return 2;
  }
  const std::string out = std::string(argv[argc - 1]) + "/";
  if (ops) {
    WriteOpsSeeds(out);
  } else if (damage) {
    // The recipes are built in a working directory of their own: the output path must be absolute.
    if (out[0] != '/') {
      std::fprintf(stderr, "make_seeds --damage: OUTDIR must be absolute\n");
      return 2;
    }
    std::freopen("/dev/null", "w", stdout);  // every stored file prints a line
    WriteDamageSeeds(out);
  } else {
    WriteOpenReadSeeds(out);
  }
  return 0;
}
