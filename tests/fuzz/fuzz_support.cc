// fuzz_support.cc - a private working directory for fuzz targets, on disk or in memory.
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/env.h"
#include "support/memory_env.h"

namespace vfs_fuzz {

namespace {
// Gives fuzz targets one set of whole-file helpers over two backends, chosen by whether g_memory
// is set. UseMemoryFiles sets it and installs the same object as the platform environment, so the
// helpers and the library see the same files. While it is null, the helpers use stdio on the disk.
// The choice must come before the first WorkDir call, which fixes its answer for the rest of the
// process.
vfs_test::MemoryEnv* g_memory = nullptr;
}  // namespace

void UseMemoryFiles() {
  // VFS_FUZZ_ON_DISK keeps the disk, to tell the two apart when a finding differs.
  const char* disk = std::getenv("VFS_FUZZ_ON_DISK");
  // A repeated call keeps the existing environment and its files. An empty VFS_FUZZ_ON_DISK counts
  // as unset.
  if (g_memory != nullptr || (disk != nullptr && *disk != '\0')) return;
  g_memory = new vfs_test::MemoryEnv();
  VFS::platform::SetEnv(g_memory);
}

const std::string& WorkDir() {
  static const std::string dir = [] {
    if (g_memory != nullptr) return std::string(".");
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vfs_fuzz_XXXXXX";
    // mkdtemp replaces the XXXXXX in tmpl in place, so chdir and the returned path use the final
    // name.
    if (mkdtemp(tmpl.data()) == nullptr || chdir(tmpl.c_str()) != 0) std::abort();
    return tmpl;
  }();
  return dir;
}

void WriteWhole(const std::string& path, std::string_view bytes) {
  if (g_memory != nullptr) {
    g_memory->WriteFile(path, bytes);
    return;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  // An empty view may carry a null pointer, so fwrite is skipped; fopen has already truncated the
  // file.
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

std::string ReadWhole(const std::string& path) {
  if (g_memory != nullptr) return g_memory->ReadFile(path).value_or(std::string());
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, f)) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

std::string_view ViewWhole(const std::string& path) {
  if (g_memory != nullptr) {
    const std::vector<uint8_t>* bytes = g_memory->Peek(path);
    if (bytes == nullptr) return std::string_view();
    return std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  }
  static std::string copy;
  // Overwrites the shared buffer, so a view from an earlier disk call no longer holds.
  copy = ReadWhole(path);
  return copy;
}

void RemoveFile(const std::string& path) {
  if (g_memory != nullptr) {
    g_memory->Remove(path);
  } else {
    std::remove(path.c_str());
  }
}

std::string WriteInput(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = WorkDir() + "/" + name;
  WriteWhole(path, std::string_view(reinterpret_cast<const char*>(data), size));
  return path;
}

}  // namespace vfs_fuzz
