// local_files.cc - the parts of the local file calls that are the same on every platform.
#include "local_files.h"

#include <random>

namespace paktool {

std::string TemporaryName(const std::string& name, const std::string& tag) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937 rng{std::random_device{}()};
  std::string out = "." + name + "." + tag + "-";
  for (int i = 0; i < 6; ++i) out += kLetters[rng() % (sizeof kLetters - 1)];
  return out;
}

}  // namespace paktool
