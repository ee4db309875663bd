// output_dir.cc - the output directory, process-wide.
#include "handle/output_dir.h"

#include <mutex>

namespace VFS {

namespace {
// Null for the current directory; a plain pointer, so that a use during static destruction is
// still safe.
std::string* g_outputDir = nullptr;

std::mutex& OutputDirMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}
}  // namespace

void SetOutputDirectory(const std::string& dir) {
  std::lock_guard<std::mutex> lock(OutputDirMutex());
  delete g_outputDir;
  g_outputDir = nullptr;
  if (dir.empty()) return;
  g_outputDir = new std::string(dir);
  if (g_outputDir->back() != '/') *g_outputDir += '/';
}

std::string InOutputDirectory(const std::string& name) {
  std::lock_guard<std::mutex> lock(OutputDirMutex());
  return g_outputDir != nullptr ? *g_outputDir + name : name;
}

}  // namespace VFS
