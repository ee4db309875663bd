// tool.cc - error output and opening packages for the commands.
#include "tool.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "package/records.h"
#include "platform/stream.h"
#include "vfs/manager.h"

namespace paktool {

void Error(const std::string& what, const std::string& why) {
  std::fprintf(stderr, "paktool: %s: %s\n", what.c_str(), why.c_str());
}

std::string Absolute(const std::string& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  return ec ? path : abs.lexically_normal().string();
}

VFS::Package* OpenPackage(const std::string& path) {
  std::string abs = Absolute(path);
  // Opened as the library opens packages: a FIFO or a device is refused rather than waited on.
  FILE* f = VFS::platform::OpenStream(abs, "rb");
  if (f == nullptr) {
    Error(path, std::strerror(errno));
    return nullptr;
  }
  VFS::PackageHeader header{};
  size_t got = std::fread(&header, 1, sizeof(header), f);
  VFS::platform::CloseStream(f);
  if (got < sizeof(header)) {
    Error(path, "not a package (shorter than the 240-byte header)");
    return nullptr;
  }
  if (header.version != 1) {
    Error(path, "not a package (version " + std::to_string(header.version) + ", expected 1)");
    return nullptr;
  }
  VFS::VfsManager* manager = VFS::GetManager();
  if (!manager->RegisterPackage(abs.c_str())) {
    Error(path, "cannot be opened as a package");
    return nullptr;
  }
  return manager->FindPackage(abs.c_str());
}

bool WantsHelp(const Args& args) {
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

}  // namespace paktool
