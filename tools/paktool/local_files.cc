// local_files.cc - the parts of the local file calls that are the same on every platform.
#include "local_files.h"

#include <random>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace paktool {

std::string TemporaryName(const std::string& name, const std::string& tag) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937 rng{std::random_device{}()};
  std::string out = "." + name + "." + tag + "-";
  for (int i = 0; i < 6; ++i) out += kLetters[rng() % (sizeof kLetters - 1)];
  return out;
}

bool OutputFile::Commit() {
  const int fd = fd_;
  fd_ = -1;
#if defined(_WIN32)
  const bool closed = _close(fd) == 0;
#else
  const bool closed = close(fd) == 0;
#endif
  if (!closed) return false;
  if (temporary_.empty()) return true;
  if (!RenameTemporary()) return false;
  temporary_.clear();
  return true;
}

}  // namespace paktool
