// quiet_stdout.cc - redirecting descriptor 1 and putting it back.
#include "quiet_stdout.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "local_files.h"

namespace paktool {

// Points descriptor 1 at the null device, after flushing earlier output to its real destination,
// and restores it on destruction.
QuietStdout::QuietStdout() {
  std::fflush(stdout);
  saved_ = dup(STDOUT_FILENO);
  int null = open(kNullDevice, O_WRONLY | kOpenFlags);
  if (saved_ >= 0 && null >= 0) dup2(null, STDOUT_FILENO);
  if (null >= 0) close(null);
}

QuietStdout::~QuietStdout() {
  // Text still buffered must go to the null device before the descriptor is restored.
  std::fflush(stdout);
  if (saved_ >= 0) {
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
}

}  // namespace paktool
