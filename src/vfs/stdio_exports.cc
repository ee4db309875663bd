// stdio_exports.cc - the exported stdio-like calls. Hfopen chooses the package; the others call
// one interface slot each, so they work on any IFile.
#include <optional>
#include <string>

#include "format/path_normalize.h"
#include "package/package.h"
#include "platform/env.h"
#include "platform/read_mostly_lock.h"
#include "vfs.h"
#include "vfs/handles.h"
#include "vfs/last_error.h"
#include "vfs/manager.h"
#include "vfs/open_failure.h"
#include "vfs/open_stored.h"
#include "vfs/out_of_memory.h"
#include "vfs/overlay.h"

namespace VFS {

namespace {

// Records a failed open and traces it with the name asked for.
IFile* OpenFailed(const char* path, int code, const std::string& detail) {
  RecordError(code, detail);
  const std::string text = std::string("VFS: cannot open ") + (path != nullptr ? path : "(null)") +
                           ": " + LastErrorMessage() + "\n";
  platform::CurrentEnv()->DebugOutput(text.c_str());
  return nullptr;
}

// Records a successful open and lets the caller use the handle while the registry is held.
IFile* Opened(IFile* file, const HandleUse& use) {
  RecordSuccess();
  if (use.call != nullptr) use.call(file, use.context);
  return file;
}

// Records kBadHandle for a null handle; true when there is one.
bool HandleGiven(IFile* file) {
  if (file == nullptr) RecordError(kBadHandle, "null handle");
  return file != nullptr;
}

// Hfopen in the package `target`, which `package` names.
IFile* OpenIn(Package* target, const char* path, const char* package, const HandleUse& use) {
  if (path == nullptr || *path == '\0') return OpenFailed(path, kBadName, "no path");
  if (IFile* file = OpenHandleOnPath(target, path)) return Opened(file, use);
  return OpenFailed(path, kNotStored, std::string(path) + " in " + package);
}

}  // namespace

IFile* OpenStored(const char* path, const char* package, const HandleUse& use) try {
  if (package != nullptr) {
    {
      platform::SharedHold registryHold(RegistryLock());
      if (Package* target = GetManager()->FindPackage(package)) {
        return OpenIn(target, path, package, use);
      }
      if (Overlay* overlay = GetManager()->FindOverlay(package)) {
        if (path == nullptr || *path == '\0') return OpenFailed(path, kBadName, "no path");
        if (IFile* file = overlay->Open(path)) return Opened(file, use);
        return OpenFailed(path, kNotStored, std::string(path) + " in " + package);
      }
    }
    // The package registered under this spelling or as this file, else newly registered.
    platform::ExclusiveHold registryHold(RegistryLock());
    OpenFailure failure{kOk, std::string()};
    Package* target = GetManager()->RegisterPackage(package, 0, &failure);
    if (target == nullptr) return OpenFailed(path, failure.code, package + (": " + failure.reason));
    return OpenIn(target, path, package, use);
  }
  if (path == nullptr || *path == '\0') return OpenFailed(path, kBadName, "no path");
  platform::SharedHold registryHold(RegistryLock());
  VfsManager* manager = GetManager();
  if (manager->overlays().empty()) {
    for (auto& entry : manager->packages()) {
      if (IFile* file = OpenHandleOnPath(entry.second.get(), path)) return Opened(file, use);
    }
  } else {
    IFile* file = nullptr;
    manager->VisitSources([path, &file](const Source& source) {
      file = source.overlay != nullptr ? source.overlay->Open(path)
                                       : OpenHandleOnPath(source.package, path);
      return file != nullptr;
    });
    if (file != nullptr) return Opened(file, use);
  }
  return OpenFailed(path, manager->Empty() ? kNoPackage : kNotStored,
                    manager->Empty() ? std::string("no package is registered") : std::string(path));
} catch (const std::bad_alloc&) {
  OutOfMemory();
  return nullptr;
}

IFile* Hfopen(const char* path, const char* /*mode: every handle reads only*/,
              const char* package) {
  return OpenStored(path, package, HandleUse{});
}

// A null handle is refused: each call returns what it returns for a failure or at the end.

int Hfclose(IFile* file) {
  if (HandleGiven(file)) file->Close();
  return 0;
}

// After a read that delivered less than asked: records kContentMismatch when the handle found
// that its stored file does not match its content hash (SetVerifyReads).
static void NoteContentMismatch(IFile* file) {
  const CVFile* handle = dynamic_cast<const CVFile*>(file);
  if (handle != nullptr && handle->contentMismatch()) {
    RecordError(kContentMismatch, std::string(FieldText(handle->record().name)) +
                                      ": the stored bytes do not match their content hash");
  }
}

unsigned int Hfread(void* buffer, unsigned int size, unsigned int count, IFile* file) {
  if (!HandleGiven(file)) return 0;
  const unsigned int got = file->Read(buffer, size, count);
  if (got < count) NoteContentMismatch(file);
  return got;
}

int Hfseek(IFile* file, unsigned int offset, int whence) {
  return HandleGiven(file) ? file->Seek(offset, whence) : -1;
}

int Hftell(IFile* file) { return HandleGiven(file) ? file->Tell() : -1; }

int Hfeof(IFile* file) { return HandleGiven(file) ? file->Eof() : 1; }

char* Hfgets(char* buffer, int n, IFile* file) {
  if (!HandleGiven(file)) return nullptr;
  char* line = file->Gets(buffer, n);
  if (line == nullptr) NoteContentMismatch(file);
  return line;
}

int Hfgetc(IFile* file) {
  if (!HandleGiven(file)) return EOF;
  const int c = file->Getc();
  if (c == EOF) NoteContentMismatch(file);
  return c;
}

}  // namespace VFS
