// example_host - a tiny host program: opens the packages of ../resources/ (or one package named on
// the command line) and prints a stored file through the stdio-like calls.
//
//   example_host [STORED_PATH [PACKAGE]]
#include <cstdio>

#include "vfs.h"

int main(int argc, char** argv) {
  const char* stored = argc > 1 ? argv[1] : "docs\\readme.txt";
  const char* package = argc > 2 ? argv[2] : nullptr;
  if (package == nullptr) std::printf("packages opened: %d\n", VFS::InitVFS());

  VFS::IFile* file = VFS::Hfopen(stored, "rb", package);
  if (file == nullptr) {
    std::fprintf(stderr, "example_host: %s: not found in any package\n", stored);
    VFS::ShutdownVFS();
    return 1;
  }
  std::printf("%s: %u bytes\n", file->GetName(), file->GetSize());
  char line[256];
  while (VFS::Hfgets(line, sizeof line, file) != nullptr) std::fputs(line, stdout);
  VFS::Hfclose(file);
  VFS::ShutdownVFS();
  return 0;
}
