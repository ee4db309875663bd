/* vfs_c.h - the C interface of libvfs, for C programs, other compilers and other languages.
 *
 * Every call of vfs.h is here under a vfs_ name, with plain C types and an opaque file handle;
 * the behaviour, the result codes and the rules (paths, the search order, threads) are those that
 * vfs.h documents for the call named in each comment: any thread may call any function. This
 * header compiles as C99 and as C++, and its symbols are not mangled, so any compiler on the
 * platform can link them and a foreign-function interface can find them by name.
 */
#ifndef VFS_VFS_C_H_
#define VFS_VFS_C_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#if defined(_WIN32) && !defined(VFS_STATIC) /* VFS_STATIC: the static library, no DLL */
#if defined(VFS_BUILDING_LIBRARY)
#define VFS_C_API __declspec(dllexport)
#else
#define VFS_C_API __declspec(dllimport)
#endif
#else
#define VFS_C_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The result codes, the values of VFS::Result. */
enum {
  VFS_OK = 0,
  VFS_NO_PACKAGE = 1,         /* no such package, or none registered that holds the path */
  VFS_NO_ROOT_PREFIX = 2,     /* the path does not contain the package's root prefix */
  VFS_NOT_STORED = 3,         /* no package (or not the named one) holds the path */
  VFS_SOURCE_UNREADABLE = -1, /* the local source of an add cannot be opened or read */
  VFS_NO_DIRECTORY = 5,       /* the stored name has no directory or is too long */
  VFS_NOT_WRITABLE = 6,       /* the package could not be written */
  VFS_TOO_LARGE = 7,          /* past the 32-bit offsets */
  VFS_NOT_A_PACKAGE = 8,      /* not a regular file, too short, or another header version */
  VFS_IN_USE = 9,             /* the package has open handles */
  VFS_IO_ERROR = 10,          /* the system refused an open, a read or a listing */
  VFS_BAD_NAME = 11,          /* a null or empty name */
  VFS_BAD_HANDLE = 12,        /* a null handle */
  VFS_IN_USE_ELSEWHERE = 13,  /* another process has the package open, or is changing it */
  VFS_OUT_OF_MEMORY = 14      /* the system refused memory that the call needed */
};

/* A handle on one stored file (a VFS::IFile). */
typedef struct vfs_file vfs_file;

/* ---- Version and errors ---- */

/* GetVersion: "MAJOR.MINOR.PATCH" of the loaded library; static. */
VFS_C_API const char* vfs_version(void);
/* LastError: the code that this thread's last call recorded. */
VFS_C_API int vfs_last_error(void);
/* ErrorText: a static text for a code. */
VFS_C_API const char* vfs_error_text(int code);
/* LastErrorMessage: the code's text and what it was about; "" after a success. */
VFS_C_API const char* vfs_last_error_message(void);

/* ---- Start and stop, mounting ---- */

/* InitVFS: opens every *.pak of the package directory; the number registered. */
VFS_C_API int vfs_init(void);
/* ShutdownVFS: closes every package; every handle becomes invalid. */
VFS_C_API void vfs_shutdown(void);
/* SetPackageDir: the directory vfs_init scans (NULL: the default "..\resources\").
 * VFS_OK or VFS_BAD_NAME. */
VFS_C_API int vfs_set_package_dir(const char* dir);
/* GetPackageDir: the directory vfs_init scans; valid until the next vfs_set_package_dir. */
VFS_C_API const char* vfs_package_dir(void);
/* MountPackage: registers `path` with `priority` (higher is searched first).
 * VFS_OK, VFS_NO_PACKAGE, VFS_NOT_A_PACKAGE, VFS_IO_ERROR, VFS_BAD_NAME or
 * VFS_IN_USE_ELSEWHERE. */
VFS_C_API int vfs_mount(const char* path, int priority);
/* UnmountPackage: VFS_OK, VFS_NO_PACKAGE, VFS_IN_USE or VFS_BAD_NAME. */
VFS_C_API int vfs_unmount(const char* path);
/* FileExist: 1 when a registered package holds `path`, else 0. */
VFS_C_API int vfs_exists(const char* path);

/* ---- Reading ---- */

/* Hfopen: a handle, or NULL (vfs_last_error says why). `package` NULL: the search order. */
VFS_C_API vfs_file* vfs_open(const char* path, const char* package);
/* Hfclose: gives the handle back; 0. */
VFS_C_API int vfs_close(vfs_file* file);
/* Hfread: the number of whole items of `size` bytes read. Every call goes to Hfread, one that
 * asks for no bytes too, and so places the package's shared stream as Hfread does. */
VFS_C_API size_t vfs_read(vfs_file* file, void* buffer, size_t size, size_t count);
/* Hfseek: 0, or -1 for a target outside [0, size] (the position then stays). `offset` may be
 * negative with SEEK_CUR and SEEK_END; the target is worked out in 64 bits, so an offset that
 * Hfseek would take modulo 2^32 is refused here when it leads outside the file. */
VFS_C_API int vfs_seek(vfs_file* file, int64_t offset, int whence);
/* Hftell: the position from the stored file's first byte (0 to 4 GiB - 1), or -1 for a null
 * handle. */
VFS_C_API int64_t vfs_tell(vfs_file* file);
/* Hfeof: 1 at or past the end, else 0. */
VFS_C_API int vfs_eof(vfs_file* file);
/* Hfgets: `buffer`, or NULL at the end. */
VFS_C_API char* vfs_gets(vfs_file* file, char* buffer, int n);
/* Hfgetc: the next byte, or EOF. */
VFS_C_API int vfs_getc(vfs_file* file);
/* IFile::GetSize: the stored file's size in bytes; 0 for a null handle. */
VFS_C_API uint32_t vfs_size(vfs_file* file);
/* IFile::GetFileTime: the FILETIME of its last write, or 0. */
VFS_C_API uint64_t vfs_time(vfs_file* file);
/* IFile::GetName: the stored name ("" for a null or closed handle). */
VFS_C_API const char* vfs_name(vfs_file* file);
/* IFile::GetStdFile: a copy's stream for images, else the package's shared stream, which the
 * host does not close; NULL for a null handle or when no copy can be made. */
VFS_C_API FILE* vfs_std_file(vfs_file* file);
/* IFile::GetStreamOffset: where the package's shared stream stands, from the file's first byte. */
VFS_C_API uint32_t vfs_stream_offset(vfs_file* file);
/* IFile::SyncPosition: moves the position to the shared stream's; that absolute offset, or -1. */
VFS_C_API int64_t vfs_sync_position(vfs_file* file);
/* OpenStdStream: a FILE* over exactly the stored file, closed with fclose; NULL on failure. */
VFS_C_API FILE* vfs_open_stream(const char* path, const char* package);

/* ---- Listing ---- */

/* FindFileInDir: the first file of the stored directory `dir` ("dir/", "" the root), by
 * extension `ext` (without the dot; NULL: every file); NULL when there is none. */
VFS_C_API vfs_file* vfs_find_first(const char* dir, const char* ext, const char* package);
/* FindNextFileInDir: closes `file` and returns the next file, or NULL at the end. */
VFS_C_API vfs_file* vfs_find_next(vfs_file* file, const char* ext);

/* ---- Enumerate and Stat ---- */

/* EntryInfo: one entry of a directory; the strings are valid during the callback only. */
typedef struct vfs_entry_info {
  const char* name;     /* the name inside the directory, no separator */
  const char* source;   /* the registered name of the package that gives it */
  uint64_t size;        /* a file's stored size; 0 for a directory */
  uint64_t file_time;   /* a file's FILETIME; 0 for a directory */
  int32_t is_directory; /* 1 for a directory, 0 for a file */
} vfs_entry_info;
/* Called once per entry; a nonzero return stops the listing. */
typedef int (*vfs_enumerate_callback)(const vfs_entry_info* entry, void* context);
/* Enumerate: every file and subdirectory of the stored directory `dir` ("" the root) across the
 * search order, each name once per kind, called with no lock of the library held; a VFS_* code. */
VFS_C_API int vfs_enumerate(const char* dir, vfs_enumerate_callback callback, void* context);

/* StatInfo: what a stored name is. */
typedef struct vfs_stat_info {
  uint64_t size;        /* a file's stored size; 0 for a directory */
  uint64_t file_time;   /* a file's FILETIME; 0 for a directory */
  int32_t is_directory; /* 1 for a directory (the root included), 0 for a file */
  char source[512];     /* the registered name of the package that holds it */
} vfs_stat_info;
/* Stat: the file `path` of the first package that holds it, else (or for a name ending with a
 * separator) the directory; opens no handle. A VFS_* code; `*info` is filled on VFS_OK only. */
VFS_C_API int vfs_stat(const char* path, vfs_stat_info* info);

/* ---- Overlays ---- */

/* MountDirectory: the loose files under the local directory `dir` in the search order, before
 * the packages of lower priority; nothing is ever written into it. A VFS_* code. */
VFS_C_API int vfs_mount_directory(const char* dir, int priority);
/* MountMemory: the package held in the `size` bytes at `data` (kept alive and unchanged by the
 * caller until it is unmounted), read-only, under `name`. A VFS_* code. */
VFS_C_API int vfs_mount_memory(const void* data, size_t size, const char* name, int priority);

/* ---- Writing and output ---- */

/* AddFile: stores the local file `source` (NULL: `path`) as `path`; a VFS_* code. */
VFS_C_API int vfs_add(const char* path, const char* source, const char* package);
/* DelFile: deletes `path` from the first package in search order that holds it; a VFS_* code. */
VFS_C_API int vfs_delete(const char* path, const char* package);
/* SetAddMessage: whether an add prints its line on standard output (`on` nonzero: yes). */
VFS_C_API void vfs_set_add_message(int on);
/* SetOutputDir: where copies of stored images and vfs.log go (NULL: the current directory). */
VFS_C_API int vfs_set_output_dir(const char* dir);

/* ---- Durability ---- */

/* The levels of SetDurability (see vfs.h: Durability). */
#define VFS_DURABILITY_NONE 0
#define VFS_DURABILITY_ORDERED 1
#define VFS_DURABILITY_FULL 2
/* SetDurability: the level of every later add and delete; 1 when set, 0 for an unknown level. */
VFS_C_API int vfs_set_durability(int level);
/* GetDurability: the level in force. */
VFS_C_API int vfs_durability(void);
/* BeginBatch: leaves the final sync of each add and delete to the matching vfs_end_batch. */
VFS_C_API void vfs_begin_batch(void);
/* EndBatch: closes a batch, syncing what it left unsynced; a VFS_* code. */
VFS_C_API int vfs_end_batch(void);

/* ---- Repair ---- */

/* RepairPackage: clears the leftovers of interrupted writes from the package file `path` when they
   are all it finds wrong; a VFS_* code. `cleared` and `remaining` (each may be NULL) get the
   leftovers cleared and the findings left (see vfs.h: RepairPackage). */
VFS_C_API int vfs_repair_package(const char* path, unsigned int* cleared, unsigned int* remaining);

/* ---- Batched loads ---- */

/* The codes of a load's result beside the VFS_* codes above (VFS::LoadCode). */
#define VFS_LOAD_CANCELLED 40        /* cancelled (or outlived a vfs_shutdown) before it started */
#define VFS_LOAD_BUFFER_TOO_SMALL 41 /* the host's buffer is smaller than the stored file */

/* LoadRequest and LoadResult of vfs.h, field for field. */
typedef struct vfs_load_request {
  const char* path;
  const char* package; /* NULL: the search order */
  void* buffer;        /* NULL: the library allocates */
  uint64_t capacity;
  int priority; /* higher first */
  void* user;
} vfs_load_request;
typedef struct vfs_load_result {
  int result;
  uint32_t size;
  void* data;
  uint64_t index;
  void* user;
} vfs_load_result;
/* A batch of vfs_load_batch (a VFS::BatchLoad). */
typedef struct vfs_batch vfs_batch;
/* Called on a thread of the library for each request as it completes, no lock held. */
typedef void (*vfs_load_callback)(const vfs_load_result* result, void* context);

/* LoadBatch: starts loading `count` requests (kept, not copied, until each completes); the batch,
 * or NULL (vfs_last_error says why). `callback` may be NULL. */
VFS_C_API vfs_batch* vfs_load_batch(const vfs_load_request* requests, uint64_t count,
                                    vfs_load_callback callback, void* context);
/* NextLoaded: up to `capacity` results not handed out before, waiting up to `timeout_ms` (< 0: no
 * limit) for one; how many. */
VFS_C_API uint64_t vfs_load_next(vfs_batch* batch, vfs_load_result* results, uint64_t capacity,
                                 int timeout_ms);
/* WaitLoadBatch: the requests not yet completed after waiting up to `timeout_ms` (< 0: no limit).
 */
VFS_C_API uint64_t vfs_load_wait(vfs_batch* batch, int timeout_ms);
/* GetLoadResult: 1 with `*result` set once request `index` has completed, else 0. */
VFS_C_API int vfs_load_result_of(vfs_batch* batch, uint64_t index, vfs_load_result* result);
/* CancelLoad: VFS_OK when request `index` had not started, VFS_IN_USE, or VFS_BAD_NAME. */
VFS_C_API int vfs_load_cancel(vfs_batch* batch, uint64_t index);
/* CancelLoadBatch: cancels every request that has not started. */
VFS_C_API void vfs_load_cancel_all(vfs_batch* batch);
/* CloseLoadBatch: cancels, waits, frees the batch and the library's buffers; VFS_OK. */
VFS_C_API int vfs_load_close(vfs_batch* batch);
/* SetLoadWorkers: the number of the library's load threads (1 to 64); 1 when set, else 0. */
VFS_C_API int vfs_set_load_workers(int count);
/* GetLoadWorkers: the number in force. */
VFS_C_API int vfs_load_workers(void);
/* ---- Read mode and borrowed views ---- */

/* The modes of SetReadMode (see vfs.h: ReadMode, and when a mapped read can fault). */
#define VFS_READ_POSITIONAL 0
#define VFS_READ_MAPPED 1
/* SetReadMode: `package` NULL sets the default of packages opened later; a VFS_* code. */
VFS_C_API int vfs_set_read_mode(int mode, const char* package);

/* A borrowed view of one stored file (a VFS::View). */
typedef struct vfs_view vfs_view;
/* OpenView: a view of the stored bytes of `path`, valid until vfs_view_close; NULL when it is
 * not stored or cannot be mapped (vfs_last_error says why). */
VFS_C_API vfs_view* vfs_view_open(const char* path, const char* package);
/* The view's first byte (never NULL, also for a file of 0 bytes); NULL for a null view. */
VFS_C_API const void* vfs_view_data(const vfs_view* view);
/* The view's size in bytes; 0 for a null view. */
VFS_C_API uint32_t vfs_view_size(const vfs_view* view);
/* CloseView: the bytes are no longer valid; 0 (a null view records VFS_BAD_HANDLE). */
VFS_C_API int vfs_view_close(vfs_view* view);

/* ---- Content hashes ---- */

/* The stored bytes do not match their content hash (VFS::kContentMismatch). */
#define VFS_CONTENT_MISMATCH 15
/* SetVerifyReads: whether handles opened from now on check their file's hash (`on` nonzero). */
VFS_C_API void vfs_set_verify_reads(int on);
/* GetVerifyReads: 1 when on, else 0. */
VFS_C_API int vfs_verify_reads(void);
/* ContentMismatch: 1 once the handle found its bytes do not match their hash, else 0. */
VFS_C_API int vfs_content_mismatch(vfs_file* file);

/* ---- Patches ---- */

/* The target does not hold what the patch was made against (VFS::kPatchWrongBase). */
#define VFS_PATCH_WRONG_BASE 16
/* The file is a package but no patch (VFS::kNotAPatch). */
#define VFS_NOT_A_PATCH 17
/* MakePatch: the patch from `old_package` to `new_package`, written to `patch`; a VFS_* code. */
VFS_C_API int vfs_make_patch(const char* old_package, const char* new_package, const char* patch);
/* ApplyPatch: applies `patch` to the package file `target` in place; a VFS_* code. */
VFS_C_API int vfs_apply_patch(const char* target, const char* patch);

/* ---- Editing one package ---- */

/* The locks of vfs_mount_package_locked (see vfs.h: PackageLock). */
#define VFS_LOCK_SHARED 0
#define VFS_LOCK_EXCLUSIVE 1
#define VFS_LOCK_HELD_BY_CALLER 2
#define VFS_LOCK_NONE 3
/* MountPackageLocked: vfs_mount_package with the lock `lock`, waiting up to `wait_seconds` for
   another process to let go of a conflicting one; a VFS_* code. */
VFS_C_API int vfs_mount_package_locked(const char* path, int priority, int lock,
                                       double wait_seconds);
/* StoreFileIn: vfs_add into the registered package `package` itself; `replaced` (may be NULL) is
   set to 1 when it held `path` before, else 0. A VFS_* code. */
VFS_C_API int vfs_store_file_in(const char* package, const char* path, const char* source,
                                int* replaced);
/* SetStoredFileTime: writes the FILETIME `file_time` into the record of `path`; a VFS_* code. */
VFS_C_API int vfs_set_stored_file_time(const char* package, const char* path,
                                       unsigned long long file_time);
/* CreateStoredDirectory: creates the stored directory `dir` with its parents; a VFS_* code. */
VFS_C_API int vfs_create_stored_directory(const char* package, const char* dir);
/* DeleteStoredFile: vfs_delete from the registered package `package` itself; a VFS_* code. */
VFS_C_API int vfs_delete_stored_file(const char* package, const char* path);

/* ---- Reading one package as the library holds it ---- */

/* A snapshot of one registered package (see vfs.h: PackageListing). */
typedef struct vfs_package_listing vfs_package_listing;
/* OpenPackageListing: `*listing` is set on VFS_OK; a VFS_* code. */
VFS_C_API int vfs_open_package_listing(const char* package, vfs_package_listing** listing);
/* ClosePackageListing (NULL: nothing). */
VFS_C_API void vfs_close_package_listing(vfs_package_listing* listing);
/* ListedRootPrefix, ListedDirectoryCount, ListedDirectory (sorted; NULL past the count) and
   ListedFileCount (the index's live entries when the listing was made). */
VFS_C_API const char* vfs_listed_root_prefix(const vfs_package_listing* listing);
VFS_C_API size_t vfs_listed_directory_count(const vfs_package_listing* listing);
VFS_C_API const char* vfs_listed_directory(const vfs_package_listing* listing, size_t i);
VFS_C_API unsigned long long vfs_listed_file_count(const vfs_package_listing* listing);
/* StoredRecordOf: the record offset of the stored file `file` holds; 0 for NULL or none. */
VFS_C_API unsigned vfs_stored_record_of(vfs_file* file);
/* FindListedRecord: the record a lookup of `path` finds in `*record`; a VFS_* code. */
VFS_C_API int vfs_find_listed_record(vfs_package_listing* listing, const char* path,
                                     unsigned* record);
/* OpenListedRecord: a handle on the record at `record`, only one that the package's index or a
   directory search leads to; NULL otherwise (vfs_last_error says why). Close it with vfs_close. */
VFS_C_API vfs_file* vfs_open_listed_record(vfs_package_listing* listing, unsigned record);

#ifdef __cplusplus
}
#endif

#endif /* VFS_VFS_C_H_ */
