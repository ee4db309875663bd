// dataset.cc - the names, sizes and contents of the seeded data set.
#include "dataset.h"

#include <cstdio>
#include <cstring>

namespace bench {

namespace {

// The number of resource files, the text file included.
constexpr size_t kResourceFiles = 20000;
// Out of every 10,000 files: 9,450 small (1-16 KiB), 535 medium (64-512 KiB), 15 large (1-8 MiB).
constexpr uint64_t kMediumPer10k = 535;
constexpr uint64_t kLargePer10k = 15;
constexpr uint64_t kTextSize = 1024 * 1024;

struct Kind {
  const char* dir;
  const char* stem;
  const char* ext;
};

const Kind kSmallKinds[] = {
    {"textures/world/", "rock", ".dds"},
    {"textures/world/", "grass", ".dds"},
    {"textures/ui/icons/", "icon", ".dds"},
    {"textures/effects/", "spark", ".tga"},
    {"models/props/", "crate", ".mdl"},
    {"models/characters/orc/", "orc", ".mdl"},
    {"anims/characters/", "walk", ".anim"},
    {"sounds/sfx/weapons/", "shot", ".wav"},
    {"sounds/sfx/ui/", "click", ".wav"},
    {"scripts/ai/", "brain", ".lua"},
    {"scripts/quests/", "quest", ".lua"},
    {"shaders/world/", "terrain", ".fx"},
    {"shaders/post/", "bloom", ".fx"},
    {"materials/world/", "stone", ".mat"},
    {"maps/levels/forest/", "entities", ".ent"},
    {"maps/levels/castle/", "entities", ".ent"},
    {"config/", "settings", ".cfg"},
    {"fonts/", "glyphs", ".fnt"},
};
const Kind kMediumKinds[] = {
    {"textures/world/", "cliff", ".dds"},
    {"textures/characters/", "skin", ".dds"},
    {"sounds/ambient/", "wind", ".ogg"},
    {"models/characters/", "hero", ".mdl"},
};
const Kind kLargeKinds[] = {
    {"maps/", "level", ".bsp"},
    {"sounds/music/", "theme", ".ogg"},
    {"textures/sky/", "skybox", ".dds"},
};

// Takes the table by reference so that N is deduced from it, and returns a reference into that
// same table; Generate subtracts the table's start from its address to get the kind's index.
template <size_t N>
const Kind& Pick(const Kind (&kinds)[N], Rng& rng) {
  return kinds[rng.Next() % N];
}

// Words for the text file.
const char* const kWords[] = {"the",    "guard", "says", "you",    "shall", "not",   "pass",
                              "gold",   "sword", "king", "forest", "dark",  "night", "quest",
                              "dragon", "of",    "and",  "return", "when",  "moon",  "rises"};

}  // namespace

// Each draw comes from one generator in a fixed order: the text file's place, then for every other
// file its roll, its kind and its size. Adding, dropping or reordering a draw changes everything
// after it, so such a change needs a new kDataVersion.
DataSet DataSet::Generate(uint64_t seed) {
  DataSet set;
  set.seed_ = seed;
  Rng rng(seed);
  // One running number per kind: small kinds use slots 0 to 17, medium ones 30 to 33 and large
  // ones 40 to 42. A table that outgrows its range would share numbers with the next one.
  std::vector<uint32_t> counters(64, 0);
  auto name = [&](const Kind& kind, size_t counter) {
    char number[16];
    // At least four digits, more once a kind passes 9999; the longest result, '_' with ten digits
    // and the terminator, takes 12 of the 16 bytes.
    std::snprintf(number, sizeof number, "_%04u", counters[counter]++);
    return std::string(kind.dir) + kind.stem + number + kind.ext;
  };
  const size_t textAt = rng.Next() % kResourceFiles;
  for (size_t i = 0; i < kResourceFiles; ++i) {
    DataFile file;
    if (i == textAt) {
      file.name = kTextFileName;
      file.size = kTextSize;
      set.textIndex_ = i;
    } else {
      uint64_t roll = rng.Next() % 10000;
      // Rolls 0 to 14 give a large file, 15 to 549 a medium one and 550 to 9999 a small one.
      if (roll < kLargePer10k) {
        const Kind& kind = Pick(kLargeKinds, rng);
        file.name = name(kind, 40 + (&kind - kLargeKinds));
        file.size = rng.Range(1u << 20, 8u << 20);
      } else if (roll < kLargePer10k + kMediumPer10k) {
        const Kind& kind = Pick(kMediumKinds, rng);
        file.name = name(kind, 30 + (&kind - kMediumKinds));
        file.size = rng.Range(64u << 10, 512u << 10);
      } else {
        const Kind& kind = Pick(kSmallKinds, rng);
        file.name = name(kind, &kind - kSmallKinds);
        file.size = rng.Range(1u << 10, 16u << 10);
      }
    }
    set.files_.push_back(file);
  }
  // Must stay last: resourceCount() and bigFile() find the 256 MiB file by its position.
  set.files_.push_back(DataFile{kBigFileName, kBigFileSize, 0});
  uint64_t offset = 0;
  for (DataFile& file : set.files_) {
    file.offset = offset;
    offset += file.size;
  }
  return set;
}

void DataSet::Fill(size_t index, uint8_t* out) const {
  const DataFile& file = files_[index];
  // Each file has its own generator, seeded from its index, so files can be filled in any order or
  // alone with the same result.
  Rng rng(seed_ ^ (0x5851f42d4c957f2dULL * (index + 1)));
  if (index != textIndex_) {
    uint64_t done = 0;
    for (; done + 8 <= file.size; done += 8) {
      uint64_t word = rng.Next();
      std::memcpy(out + done, &word, 8);
    }
    // The 0 to 7 bytes left over come from one more word: a file of 1027 bytes takes 128 whole
    // words and then 3 bytes of this one.
    uint64_t word = rng.Next();
    std::memcpy(out + done, &word, file.size - done);
    return;
  }
  // Lines of 2 to 17 words; the last line is cut to fit and still ends in '\n'.
  uint64_t done = 0;
  while (done < file.size) {
    std::string line;
    for (uint64_t words = rng.Range(2, 17); words > 0; --words) {
      line += kWords[rng.Next() % (sizeof kWords / sizeof kWords[0])];
      line += words > 1 ? ' ' : '\n';
    }
    if (done + line.size() > file.size) {
      // At least one byte is left here, since done < file.size, so back() has a character to
      // overwrite.
      line.resize(file.size - done);
      line.back() = '\n';
    }
    std::memcpy(out + done, line.data(), line.size());
    done += line.size();
  }
}

std::string MissName(const std::string& name) {
  // Generated stems end in a digit and the two fixed names in "p" and "en", so a stem ending in
  // "_x" matches none of them.
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name + "_x" : name.substr(0, dot) + "_x" + name.substr(dot);
}

}  // namespace bench
