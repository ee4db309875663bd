// synthetic_set.cc - names for the packages of W6 to W8.
#include "synthetic_set.h"

#include <cstdio>

#include "data_layout.h"
#include "dataset.h"

namespace bench {

namespace {

std::string ZoneDir(uint32_t zone, char separator) {
  char text[32];
  std::snprintf(text, sizeof text, "world%czone_%02u%c", separator, zone, separator);
  return text;
}

}  // namespace

// With listDir, all kListDirFiles names are returned even when count is smaller, so count must be
// at least that for the result to have count names.
std::vector<std::string> SyntheticNames(uint32_t count, bool listDir, uint64_t seed) {
  std::vector<std::string> names;
  const uint32_t listed = listDir ? kListDirFiles : 0;
  std::string dir = kListDir;
  for (char& c : dir) c = c == '/' ? '\\' : c;
  for (uint32_t i = 0; i < listed; ++i) names.push_back(dir + ListFileName(i));
  char text[32];
  // Zones fill round-robin: i = 41 gives "world\zone_01\obj_000041.dat".
  for (uint32_t i = 0; listed + i < count; ++i) {
    std::snprintf(text, sizeof text, "obj_%06u.dat", i);
    names.push_back(ZoneDir(i % kZones, '\\') + text);
  }
  // Shuffling mixes the listed files among the zone files; the order follows from the seed.
  Rng rng(seed ^ 0x5e7);
  Shuffle(names, rng);
  return names;
}

std::string ListFileName(uint32_t i) {
  char text[32];
  std::snprintf(text, sizeof text, "line_%05u.wav", i);
  return text;
}

std::string AddedName(uint32_t i) {
  char text[32];
  std::snprintf(text, sizeof text, "added_%04u.dat", i);
  return ZoneDir(i % kZones, '/') + text;
}

uint32_t AddedSize(uint32_t i, uint64_t seed) {
  // Seeding per index makes each size independent of call order; i + 1 keeps file 0 from using the
  // bare seed.
  Rng rng(seed ^ (0x9e37ull * (i + 1)));
  return static_cast<uint32_t>(rng.Range(1024, kSmallLimit));
}

}  // namespace bench
