// stdio_exports.cc - the exported stdio-like calls. Hfopen chooses the package; the others call
// one interface slot each, so they work on any IFile.
#include <optional>
#include <string>

#include "package/package.h"
#include "package/path_normalize.h"
#include "vfs.h"
#include "vfs/handles.h"
#include "vfs/manager.h"

namespace VFS {

IFile* Hfopen(const char* path, const char* /*mode: every handle reads only*/,
              const char* package) {
  VfsManager* manager = GetManager();
  if (package != nullptr) {
    // The package registered under this spelling or as this file, else newly registered.
    Package* target = manager->RegisterPackage(package);
    if (target == nullptr) return nullptr;
    return OpenHandleOnPath(target, path);
  }
  for (auto& entry : manager->packages()) {
    if (IFile* file = OpenHandleOnPath(entry.second.get(), path)) return file;
  }
  return nullptr;
}

// A null handle is refused: each call returns what it returns for a failure or at the end.

int Hfclose(IFile* file) {
  if (file != nullptr) file->Close();
  return 0;
}

unsigned int Hfread(void* buffer, unsigned int size, unsigned int count, IFile* file) {
  return file != nullptr ? file->Read(buffer, size, count) : 0;
}

int Hfseek(IFile* file, unsigned int offset, int whence) {
  return file != nullptr ? file->Seek(offset, whence) : -1;
}

int Hftell(IFile* file) { return file != nullptr ? file->Tell() : -1; }

int Hfeof(IFile* file) { return file != nullptr ? file->Eof() : 1; }

char* Hfgets(char* buffer, int n, IFile* file) {
  return file != nullptr ? file->Gets(buffer, n) : nullptr;
}

int Hfgetc(IFile* file) { return file != nullptr ? file->Getc() : EOF; }

}  // namespace VFS
