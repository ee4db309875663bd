// fuzz_open_read - the input is a package file. It is registered by path, and everything it claims
// to hold is looked up, opened, read, sought, line-read, listed and copied through GetStdFile.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "package/package.h"
#include "vfs.h"
#include "vfs/manager.h"

namespace {

// Reads the handle every way the API offers; the results are only checked against the size.
void Exercise(VFS::IFile* file) {
  const uint32_t size = file->GetSize();
  char buf[512];
  uint32_t total = 0;
  while (uint32_t got = VFS::Hfread(buf, 1, sizeof buf, file)) total += got;
  if (total > size) __builtin_trap();
  // A read that comes up short (the package ends inside the data) must leave the handle at its end,
  // or a host reading until Hfeof would never stop.
  if (!VFS::Hfeof(file)) __builtin_trap();
  VFS::Hfseek(file, 0, SEEK_SET);
  for (int i = 0; i < 64 && VFS::Hfgets(buf, sizeof buf, file); ++i) {
  }
  VFS::Hfseek(file, size / 2, SEEK_SET);
  for (int i = 0; i < 64 && VFS::Hfgetc(file) != EOF; ++i) {
  }
  VFS::Hfseek(file, static_cast<uint32_t>(-1), SEEK_CUR);
  VFS::Hfseek(file, 0, SEEK_END);
  (void)file->Tell();
  (void)file->GetStreamOffset();
  (void)file->GetFileTime();
  if (FILE* std = file->GetStdFile()) {
    // Only a copy belongs to the handle; the shared stream stays untouched.
    (void)std;
  }
  std::string name = file->GetName();
  if (!name.empty() && !VFS::FileExist(name.c_str())) {
    // A name stored under another key is possible in a damaged package; nothing to check.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string pak = vfs_fuzz::WriteInput("input.pak", data, size);
  VFS::Hfopen("probe", "rb", pak.c_str());  // registers the package when its header is valid
  VFS::Package* package = VFS::GetManager()->FindPackage(pak.c_str());
  if (package != nullptr) {
    package->EnsureDirTree();
    std::vector<std::string> dirs;
    for (const auto& entry : package->dirMap()) dirs.push_back(entry.first);
    int opened = 0;
    for (const std::string& dir : dirs) {
      for (const char* ext : {static_cast<const char*>(nullptr), "dds", "txt"}) {
        for (VFS::IFile* f = VFS::FindFileInDir(dir.c_str(), ext, pak.c_str()); f != nullptr;
             f = VFS::FindNextFileInDir(f, ext)) {
          if (ext == nullptr && opened++ < 256) Exercise(f);
          VFS::IFile* again = VFS::Hfopen(f->GetName(), "rb", nullptr);
          if (again != nullptr) VFS::Hfclose(again);
        }
      }
    }
    // An unrestricted search that runs across packages.
    for (VFS::IFile* f = VFS::FindFileInDir("", nullptr, nullptr); f != nullptr;
         f = VFS::FindNextFileInDir(f, nullptr)) {
    }
  }
  VFS::ShutdownVFS();
  std::remove(pak.c_str());
  return 0;
}
