// vfs.h - the whole public surface of libvfs.
//
// A host program reads its resource files through stdio-like calls while the files really live
// inside package files (".pak") in one package directory, "..\resources\" relative to the current
// directory. The library can also store a local file into a package in place and delete stored
// files.
//
// Paths given to the library are compared after normalization: letter case does not matter, '/'
// and '\' are the same separator, runs of separators shrink, and the package's root prefix (with
// everything in front of it) is cut away where it occurs.
//
// The library keeps all of its state in one process-wide object and takes no locks: call it from
// one thread at a time.
#ifndef VFS_VFS_H_
#define VFS_VFS_H_

#include <stdint.h>
#include <stdio.h>

#if defined(_WIN32)
#define VFS_API __declspec(dllexport)
#else
#define VFS_API __attribute__((visibility("default")))
#endif

namespace VFS {

// A handle on one stored file. Handles come from Hfopen, FindFileInDir and FindNextFileInDir and
// are given back with Hfclose (or Close); the library keeps closed handles for reuse, so a closed
// handle's address may come back from a later open as a different file. Every handle becomes
// invalid at ShutdownVFS.
//
// The order of the virtual functions is part of the binary interface and never changes.
class VFS_API IFile {
 public:
  IFile() {}
  IFile(const IFile&) {}
  IFile& operator=(const IFile&) { return *this; }

  // Destroys the handle. Hosts normally call Hfclose instead and let ShutdownVFS free handles.
  virtual ~IFile() = 0;

  // A plain FILE stream for the stored file. For image and texture names (".dds", ".tga", ".jpg",
  // ...) the stored file is copied into a numbered temporary file in the current directory and that
  // file's stream is returned at offset 0; it belongs to the handle and disappears when the handle
  // is closed. For other names it is the package's shared stream, which the host must not close.
  // Null when the handle is closed or the temporary file cannot be created.
  virtual FILE* GetStdFile() = 0;

  // Reads up to `count` items of `size` bytes from the current position, never past the end of the
  // stored file. Returns the number of whole items read.
  virtual uint32_t Read(void* buffer, uint32_t size, uint32_t count) = 0;

  // The stored file's size in bytes.
  virtual uint32_t GetSize() = 0;

  // The stored file's last-write time as a FILETIME (100-ns intervals since 1601-01-01 UTC);
  // 0 when it was not recorded.
  virtual uint64_t GetFileTime() = 0;

  // Where the package's shared stream stands, relative to this file's first byte (modulo 2^32).
  virtual uint32_t GetStreamOffset() = 0;

  // The current position relative to the stored file's first byte.
  virtual int32_t Tell() = 0;

  // Moves the position, whence being SEEK_SET, SEEK_CUR or SEEK_END; the offset is taken modulo
  // 2^32, so the two's complement of k moves back by k. Returns 0, or -1 for a target outside
  // [0, size], a positive offset with SEEK_END or an unknown whence; a rejected seek leaves the
  // position where it was.
  virtual int32_t Seek(uint32_t offset, int32_t whence) = 0;

  // Closes the handle that *pp holds and sets *pp to null. Returns 0.
  virtual int32_t CloseRef(IFile** pp) = 0;

  // 1 when the position is at or past the end of the stored file, else 0.
  virtual int32_t Eof() = 0;

  // Reads a line of at most n - 1 bytes (ending after '\n') into buffer and NUL-terminates it.
  // Returns buffer, or null at the end of the stored file (the buffer is then left untouched).
  virtual char* Gets(char* buffer, int32_t n) = 0;

  // The next byte (0 to 255), or EOF at the end of the stored file.
  virtual int32_t Getc() = 0;

  // Closes the handle and gives it back for reuse. Closing a closed handle does nothing.
  virtual void Close() = 0;

  // Moves the position to where the package's shared stream stands; returns that absolute offset.
  virtual int64_t SyncPosition() = 0;

  // The stored name (lower case, '\' separators, relative to the package root). Empty when closed.
  virtual const char* GetName() = 0;
};

// The package directory, relative to the current directory: "..\resources\".
VFS_API extern const char* const g_vfs_dir;

// ---- Start and stop -----------------------------------------------------------------------------

// Opens every "*.pak" file in the package directory (matched without regard to case) whose header
// is valid. Returns the number of packages registered, packages already registered through Hfopen
// included. Returns 0 when it has already run, or when the directory holds no matching entry (a
// later call then tries again).
VFS_API int InitVFS();

// Closes every package and frees every handle; afterwards InitVFS can run again. Every IFile
// pointer the host still holds becomes invalid.
VFS_API void ShutdownVFS();

// True when a registered package holds `path`.
VFS_API bool FileExist(const char* path);

// Reserved; returns null.
VFS_API IFile* CreateIFile(const char* path, const char* mode, const char* package);

// Reserved; reads nothing and returns 0.
VFS_API int Hfscanf(IFile* file, const char* format, ...);

// ---- Reading ------------------------------------------------------------------------------------

// Opens a stored file for reading (`mode` is ignored). With `package` null, the first package in
// registry order (ascending normalized package path) that holds `path` answers. With `package`
// set, only that package file is asked; it is opened and registered first if needed, also outside
// the package directory and before InitVFS. Returns null when the file is not found or the named
// package cannot be opened.
VFS_API IFile* Hfopen(const char* path, const char* mode, const char* package);

// Closes the handle (it goes back to the pool). Returns 0. REQUIRES: file is not null.
VFS_API int Hfclose(IFile* file);

// IFile::Read. REQUIRES: file is not null.
VFS_API unsigned int Hfread(void* buffer, unsigned int size, unsigned int count, IFile* file);

// IFile::Seek: 0, or -1 when rejected. REQUIRES: file is not null.
VFS_API int Hfseek(IFile* file, unsigned int offset, int whence);

// IFile::Tell. REQUIRES: file is not null.
VFS_API int Hftell(IFile* file);

// IFile::Eof: 1 at the end of the stored file, else 0. REQUIRES: file is not null.
VFS_API int Hfeof(IFile* file);

// IFile::Gets: buffer, or null at the end. REQUIRES: file is not null.
VFS_API char* Hfgets(char* buffer, int n, IFile* file);

// IFile::Getc: the next byte, or EOF at the end. REQUIRES: file is not null.
VFS_API int Hfgetc(IFile* file);

// ---- Listing ------------------------------------------------------------------------------------

// Starts listing the files of the stored directory `dir`, named with its trailing separator
// ("textures/world/"; letter case and '/' against '\' do not matter; "" is the root). `ext` filters by extension, given without its dot and compared without regard to case;
// null lists every file. With `package` null every registered package is searched in registry
// order; otherwise only the registered package of that path. Returns an open handle on the first
// file found, or null. Within a package files come most recently added first.
//
// The search state is one per process: the next FindFileInDir replaces it, also for a search that
// is still running. A null `dir` finds nothing and leaves the root as the search's directory.
VFS_API IFile* FindFileInDir(const char* dir, const char* ext, const char* package);

// Closes `file` (the handle of the previous step; any open handle is accepted) and returns an open
// handle on the next file of the search, or null at its end. Pass the search's `ext` again. A
// search that ends with null holds no handle; a host that stops early closes the last handle.
VFS_API IFile* FindNextFileInDir(IFile* file, const char* ext);

}  // namespace VFS

#endif  // VFS_VFS_H_
