// vfs.h - the whole public surface of libvfs.
//
// A host program reads its resource files through stdio-like calls while the files really live
// inside package files (".pak"): those of one package directory ("..\resources\" relative to the
// current directory unless SetPackageDir names another) and those that the host mounts. The library
// can also store a local file into a package in place and delete stored files. vfs_c.h offers the
// same calls as a C interface.
//
// Paths given to the library are compared after normalization: letter case does not matter, '/'
// and '\' are the same separator, runs of separators shrink, and the package's root prefix (with
// everything in front of it) is cut away where it occurs.
//
// Threads: any thread may call any function of the library. Handles on different files (or on
// the same file) read at once on different threads, through reads at absolute offsets and each
// handle's own position, with no lock held across the read; lookups share a lock. AddFile and
// DelFile on one package run one at a time and wait for the opens and directory walks of that
// package under way (and make them wait). The registry of packages and the pool of handles are
// guarded. Each thread has its own directory search (FindFileInDir), its own LastError and its own
// last lookup. A host that shares one handle between threads, or that reads or moves the FILE* of
// GetStdFile itself, makes those threads take turns. The package's shared stream (GetStreamOffset,
// SyncPosition, GetStdFile) follows the handles of one thread: the first thread that used a
// handle of the package; handles used on other threads read alike but leave that stream alone,
// except GetStdFile, which places it where its handle stands (see there).
// A thread that adds and deletes back to back does not shut the other threads out: an open waits
// for one add or delete at most, and after one that made opens wait, the next add or delete waits
// while they run, three times as long as that one took (2 ms at most).
//
// Between processes, every package that the library has open is locked shared, from its open to
// its close (UnmountPackage, ShutdownVFS), and as long as a stream of OpenStdStream made from it
// is open: any number of processes read it at once, but a process changes it (AddFile, DelFile,
// paktool) only while no other process has it open, and a package that another process is
// changing does not open. Such a refusal is kInUseElsewhere; nothing
// waits. On a file system that does not lock (some network file systems), or a package file that
// can only be opened for reading, packages open and write without the lock; a lock that the
// system refuses for another reason fails a write with kNotWritable.
//
// A child made by fork() (without exec) goes on reading the packages that were open at the fork,
// as they were then, and never changes them: AddFile and DelFile of such a package return
// kInUseElsewhere in the child, since the parent has it open; unmounting it and mounting it again
// makes it the child's own, under the rule above. On Linux the child also takes a shared lock of
// its own on each of them as it is made, so that from then on the parent's adds and deletes of
// them return kInUseElsewhere too, until the child closes them (it exits or starts another
// program with exec, or calls UnmountPackage or ShutdownVFS): neither process reads what the
// other is changing. A fork while another thread of the parent is adding to or deleting from a
// package leaves that package to the parent: the child must not use it.
#ifndef VFS_VFS_H_
#define VFS_VFS_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// The version of this header; GetVersion gives the version of the library that was loaded.
#define VFS_VERSION_MAJOR 0
#define VFS_VERSION_MINOR 1
#define VFS_VERSION_PATCH 0

// VFS_API marks the exported surface. The library's own build defines VFS_BUILDING_LIBRARY and
// exports; a host that includes this header imports from the DLL on Windows. With the static
// library, VFS_STATIC (which its CMake target defines for the host) leaves both out.
#if defined(_WIN32) && !defined(VFS_STATIC)
#if defined(VFS_BUILDING_LIBRARY)
#define VFS_API __declspec(dllexport)
#else
#define VFS_API __declspec(dllimport)
#endif
#else
#define VFS_API __attribute__((visibility("default")))
#endif

namespace VFS {

// The result codes. AddFile and DelFile return plain ints with the values up to kTooLarge, which
// never change, and kInUseElsewhere; each function's comment says which codes it returns and
// when. LastError reports the same codes for every call, and the ones from kNotAPackage on for
// the other calls' failures.
enum Result : int {
  kOk = 0,
  kNoPackage = 1,          // no registered package to store into, or none that holds the path
  kNoRootPrefix = 2,       // the path does not contain the package's root prefix
  kNotStored = 3,          // the package's index holds no entry for the path
  kSourceUnreadable = -1,  // the local source cannot be opened or read
  kNoDirectory = 5,        // the stored name has no directory, is too long, or has none to go into
  kNotWritable = 6,        // the package could not be opened for writing or a write step failed
  kTooLarge = 7,           // the source or the package would pass the 32-bit offsets
  kNotAPackage = 8,        // the file is no package: not a regular file, too short, wrong version
  kInUse = 9,              // the package has open handles
  kIoError = 10,           // the system refused a read, an open or a directory listing
  kBadName = 11,           // a null or empty name, or one that names nothing after normalization
  kBadHandle = 12,         // a null handle
  kInUseElsewhere = 13,    // another process has the package open, or is changing it
  kOutOfMemory = 14,       // the system refused memory that the call needed; the call stopped
                           // there (no exception leaves the library): a package being opened
                           // is not registered, an add or delete fails as kNotWritable would
};

// The version of the library that was loaded, as "MAJOR.MINOR.PATCH" (for example "0.1.0"): a
// static string that the caller does not free. It equals the VFS_VERSION_* macros of the header
// that the library was built with; a host may compare it with the header it was compiled against.
// Threads: any thread; it only reads a constant. Since unreleased (after 0.1.0).
VFS_API const char* GetVersion();

// A handle on one stored file. Handles come from Hfopen, FindFileInDir and FindNextFileInDir and
// are given back with Hfclose (or Close); the library keeps closed handles for reuse, so a closed
// handle's address may come back from a later open as a different file. Every handle becomes
// invalid at ShutdownVFS.
//
// The order of the virtual functions is part of the binary interface and never changes.
// Threads: one handle serves one thread at a time (a host that shares it makes the threads take
// turns); different handles read at once on any threads. Since 0.1.0, every member.
class VFS_API IFile {
 public:
  IFile();
  IFile(const IFile&);
  IFile& operator=(const IFile&);

  // Destroys the handle. Hosts normally call Hfclose instead and let ShutdownVFS free handles.
  virtual ~IFile() = 0;

  // A plain FILE stream for the stored file. For image and texture names (".dds", ".tga", ".jpg",
  // ...) the stored file is copied into a numbered temporary file in the current directory (or the
  // one that SetOutputDir names) and that
  // file's stream is returned at offset 0; it belongs to the handle and disappears when the handle
  // is closed. The temporary file's name is the next number whose name is free: a file, link or
  // anything else already under a number is passed over and left as it is. For other names it is
  // the package's shared stream, which the host must not close. On the thread that keeps that
  // stream's position (see the top of this file) it stands where that thread's last handle call
  // left it: after Hfopen, at the start of this file's data. On any other thread it is placed
  // where this handle stands (after Hfopen, the start of its data), as the same calls on the
  // keeper's thread would leave it; that moves it for the keeper's thread as well (its
  // GetStreamOffset tells the new place). That pointer stays valid until this
  // handle is closed, a later GetStdFile on it hands out another stream, or ShutdownVFS. An AddFile
  // or DelFile on the package replaces the package's stream: the one handed out then stays open
  // for the host but is no longer the package's, so the handle's reads, GetStreamOffset and
  // SyncPosition follow the new stream, and this one stays where the library's last operation on
  // it left it (the host seeks before it reads on). The package's stream only reads, also after
  // an AddFile or DelFile: a host's write through it fails, as on a stream opened "rb", and never
  // reaches the package. Null when the handle is closed, no temporary file can be created, or the
  // package's stream cannot be opened again for reading after a
  // write (memory refused for it included).
  virtual FILE* GetStdFile() = 0;

  // Reads up to `count` items of `size` bytes from the current position, never past the end of the
  // stored file. Returns the number of whole items read.
  virtual uint32_t Read(void* buffer, uint32_t size, uint32_t count) = 0;

  // The stored file's size in bytes. A record whose data would run past the package's first
  // 4 GiB (its offsets are 32-bit) cannot be read: its handle opens with size 0.
  virtual uint32_t GetSize() = 0;

  // The stored file's last-write time as a FILETIME (100-ns intervals since 1601-01-01 UTC);
  // 0 when it was not recorded.
  virtual uint64_t GetFileTime() = 0;

  // Where the package's shared stream stands, relative to this file's first byte (modulo 2^32).
  // Only calls on the thread that first used a handle of the package move that stream (see the
  // top of this file): calls on another thread leave it where that thread's calls left it.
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

  // Reads a line of at most n - 1 bytes (ending after '\n', or at the end of the stored file) into
  // buffer and NUL-terminates it. Returns buffer, or null at the end of the stored file (the buffer
  // is then left untouched).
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

// The default package directory, relative to the current directory: "..\resources\".
// Since 0.1.0.
VFS_API extern const char* const g_vfs_dir;

// ---- Start and stop -----------------------------------------------------------------------------

// Opens every "*.pak" file in the package directory (GetPackageDir; matched without regard to
// case) whose header is valid, each with priority 0. An entry that is not a regular file (a
// directory, a FIFO, a device) is skipped, and
// nothing waits on a FIFO. A file already registered under any spelling (through Hfopen, or as
// another entry that is a link to it) is not opened again. Returns the number of entries whose
// package is registered, packages already registered through Hfopen included. Returns 0 when it has
// already run since the start or the last ShutdownVFS (even if no package opened then); also 0
// when the directory is missing or holds no matching entry, in which case a later call looks
// again.
// A package that another process is changing is skipped too (kInUseElsewhere); a later InitVFS
// does not look again before ShutdownVFS, but MountPackage and Hfopen may open it once the change
// is over.
// LastError: kNoPackage when the directory is missing or holds no "*.pak" (kIoError when it cannot
// be listed); else the code of the last entry that was skipped (kNotAPackage, kIoError,
// kInUseElsewhere, kOutOfMemory), or kOk when none was. With VFS_DEBUG set, each skipped entry is
// traced with its reason.
// Threads: any thread. Since 0.1.0.
VFS_API int InitVFS();

// Closes every package and frees every handle; afterwards InitVFS can run again. Every IFile
// pointer the host still holds becomes invalid, and so does every stream that GetStdFile handed
// out: a host stops using its handles on every thread before it shuts down. Every other call may
// run on another thread meanwhile: it completes before the shutdown, or after it as on a library
// that was never started (failing with its code). Harmless when nothing was started.
// Threads: any thread, as said above. Since 0.1.0.
VFS_API void ShutdownVFS();

// True when a registered package holds `path`; false for a null or empty path (LastError
// kBadName) or one that no package holds (kNotStored).
// Threads: any thread; lookups on different threads run at once. Since 0.1.0.
VFS_API bool FileExist(const char* path);

// Reserved; returns null.
// Threads: any thread. Since 0.1.0.
VFS_API IFile* CreateIFile(const char* path, const char* mode, const char* package);

// Reserved; reads nothing and returns 0.
// Threads: any thread. Since 0.1.0.
VFS_API int Hfscanf(IFile* file, const char* format, ...);

// ---- Mounting -----------------------------------------------------------------------------------
//
// Every registered package has a priority; the search order, in which Hfopen, FileExist,
// FindFileInDir, AddFile and DelFile ask the packages, is higher priority first and, among equal
// priorities, ascending byte order of the normalized package paths. InitVFS and Hfopen register
// with priority 0, so a host that never mounts sees the order by paths alone.

// Names the directory that InitVFS scans from its next run on ('/' or '\' separators, a trailing
// separator optional); null restores g_vfs_dir. The setting outlives ShutdownVFS.
// Returns 0 kOk, or 11 kBadName for "" (nothing is changed then).
// Threads: any thread. Since unreleased (after 0.1.0).
VFS_API int SetPackageDir(const char* dir);

// The directory that InitVFS scans, as SetPackageDir last named it (with a trailing separator), or
// g_vfs_dir. Valid until the next SetPackageDir: the library keeps only the last few directories
// set, so a pointer from before that must not be used.
// Threads: any thread. Since unreleased (after 0.1.0).
VFS_API const char* GetPackageDir();

// Opens and registers the package file `path` (as Hfopen opens a named package) with `priority`,
// or gives an already registered package (under any spelling) that priority. Returns
//    0  kOk: registered, or its priority set.
//    1  kNoPackage: there is no file `path`.
//    8  kNotAPackage: `path` is no regular file, is shorter than a package header, or its header
//       has another version than 1 (LastErrorMessage says which).
//   10  kIoError: the file could not be opened or read (LastErrorMessage gives the system's error).
//   11  kBadName: `path` is null or empty.
//   13  kInUseElsewhere: another process is changing the package (an add or a delete, paktool);
//       it is not registered. Nothing waits: mount it again once the change is over.
// A registered package is locked shared until it is closed: while it is, no other process can
// change it.
//
// An open package holds two file descriptors, and a stream of OpenStdStream one of its own. So
// that the host's own opens never fail because of them, the library takes no descriptor among
// the last eighth below the process's limit (RLIMIT_NOFILE's soft limit; on Windows the C
// runtime's limit of streams, _getmaxstdio), at least 16 and at most 256 of them: an open of the
// library that would get one of those fails as an open at the limit does (kIoError, "Too many
// open files", for MountPackage and Hfopen), and the host keeps that room for itself.
// Threads: any thread. Since unreleased (after 0.1.0).
VFS_API int MountPackage(const char* path, int priority);

// Closes the registered package that `path` names (as Hfopen names a package) and takes it out of
// the search order; InitVFS does not open it again before ShutdownVFS, but MountPackage and Hfopen
// do. Returns
//    0  kOk: closed.
//    1  kNoPackage: no registered package is that file.
//    9  kInUse: a handle on one of its files is open (Hfclose it first); nothing is changed.
//   11  kBadName: `path` is null or empty.
// Threads: any thread. Since unreleased (after 0.1.0).
VFS_API int UnmountPackage(const char* path);

// ---- Errors -------------------------------------------------------------------------------------
//
// Every call that can fail records why in its thread: the code of its last failure, or kOk when
// it succeeded. Calls that only read through a handle (Hfread, Hfseek, ...) record kBadHandle for
// a null handle and leave the record alone otherwise; GetVersion, ShutdownVFS, the error calls and
// the reserved stubs record nothing. AddFile and DelFile record the code they return.

// The code that the calling thread's last failing or succeeding call recorded (a Result value);
// kOk before any call.
// Threads: any thread; each thread has its own record. Since unreleased (after 0.1.0).
VFS_API int LastError();

// A fixed English text for a Result code ("not stored", "not a package", ...); "unknown error"
// for any other value. A static string.
// Threads: any thread. Since unreleased (after 0.1.0).
VFS_API const char* ErrorText(int code);

// The text of LastError followed by what the failure was about, such as
// "not a package: ../resources/bad.pak: header version 7, not 1" or
// "not stored: textures/rock.dds"; "" after a success. Valid until the thread's next call into the
// library.
// Threads: any thread; the text is the calling thread's own. Since unreleased (after 0.1.0).
VFS_API const char* LastErrorMessage();

// ---- Output -------------------------------------------------------------------------------------

// With `on` false, AddFile no longer prints its line on standard output (the debug trace still
// gets it). On by default; the setting outlives ShutdownVFS.
// Threads: any thread. Since unreleased (after 0.1.0).
VFS_API void SetAddMessage(bool on);

// Names the directory in which GetStdFile creates its copies of stored images and appends to
// vfs.log; null or "" restores the current directory, the default. The setting outlives
// ShutdownVFS. Returns 0 kOk.
// Threads: any thread. Since unreleased (after 0.1.0).
VFS_API int SetOutputDir(const char* dir);

// ---- Durability ---------------------------------------------------------------------------------

// How AddFile and DelFile wait for the storage device, against a power cut or a crash of the
// operating system (a crash of the process alone never loses a stored file at any level: every
// write goes to the system at once, in an order that leaves the package sound wherever it stops).
enum Durability : int {
  // No sync: after a power cut the system may have kept any part of the writes it had not yet
  // written out, and other stored files of the package can be lost or damaged.
  kDurabilityNone = 0,
  // A sync before every write that changes bytes the package already links to, when earlier
  // writes of the call are still unsynced: whatever a power cut keeps, the package opens, every
  // other stored file reads back, and the file being written reads its old or its new bytes or is
  // absent, as after a process crash at some write. A call that returned may still be undone by a
  // cut (its last writes are synced by the next call, or not at all). An add of a new file into an
  // existing directory syncs 4 times when it is appended (before the directory's link to it, the
  // old first file's link back, the index count and the header), about twice as often when it
  // reuses a free slot; a new directory or index block adds a few; a delete syncs 4 or 5 times, a
  // replacement 10 to 12.
  kDurabilityOrdered = 1,
  // kDurabilityOrdered and one sync more as the call returns (at the end of the batch, inside
  // one): a call that returned 0 is on the device. The default.
  kDurabilityFull = 2,
};
// A sync waits for the device: about 0.1 ms on a fast solid-state disk, typically 1 to 10 ms on a
// player's disk, whatever the size of the write. So syncs dominate small adds: on the benchmark's
// solid-state disk 1,000 appended adds take about 0.02 s with kDurabilityNone, 0.5 s with
// kDurabilityOrdered and 0.6 s with kDurabilityFull; inside one batch (BeginBatch) the adds of new
// names cost 4 syncs (5 at kDurabilityFull) however many there are. Set
// kDurabilityNone for a package that can be made again from its sources (a build step), not for
// one that a player's machine patches.

// A sync that fails counts as a failed flush: AddFile and DelFile return 6 kNotWritable.

// Sets the level of every later AddFile and DelFile in the process; the setting outlives
// ShutdownVFS. False, with nothing changed, for a `level` that is none of Durability.
// Threads: any thread. Since unreleased (after 0.1.0).
VFS_API bool SetDurability(int level);
// The level in force.
// Results: 0, 1 or 2 (Durability). Threads: any thread. Since unreleased (after 0.1.0).
VFS_API int GetDurability();

// Opens a batch. Until the matching EndBatch, an AddFile of a name the package does not hold whose
// copy goes at the end of the package writes its record and data at once, but holds back in
// memory its writes into what the package held before (the header, directory nodes, the first
// records of their lists, index blocks) and its rewrites of what the batch appended; a later write
// of the same bytes replaces the held image. EndBatch writes them out in four phases with a sync
// before each (directory links, back links, index counts, header: each links only to what is
// already on the device), and at kDurabilityFull one sync more. So a batch of any number of such
// adds into a package costs 4 syncs at kDurabilityOrdered and 5 at kDurabilityFull (one add alone
// costs 4 and 5), and leaves the same package bytes as the same calls made one by one.
// Any other AddFile (into a free slot, a replacement), a DelFile, an add that takes a spare
// directory node, or more than 4 MiB held in one package first writes out what is held, in the
// same phases, and then syncs as it would outside a batch; the sync that kDurabilityFull makes as
// a call returns is left to EndBatch all the same.
// A power cut before EndBatch returns leaves every file stored before the batch intact and each
// file the batch wrote with one of its versions or absent: a call that returned 0 in a batch is
// on the device once EndBatch has returned 0 (at kDurabilityOrdered all of it but the header's
// file count, which only sizes a table).
// While writes are held, the library's own reads of the package (lookups, handles, listings, from
// every thread) see it as the calls left it, and the package stays locked exclusively against
// other processes, whose opens are refused with 13 kInUseElsewhere (or wait, where they are set
// to wait) until EndBatch: no other process reads a state that is half written out. A stream
// handed out by GetStdFile reads the file as it lies on the disk, without the held bytes.
// Batches nest; only the outermost EndBatch writes out and syncs. A package unmounted or shut down
// inside a batch writes out what it holds and syncs then.
// Threads: any thread; the batch is the process's, not the calling thread's. Since
// unreleased (after 0.1.0).
VFS_API void BeginBatch();
// Closes a batch. Returns 0 kOk (also when no batch was open), or 6 kNotWritable when a package
// could not be written out or synced: its writes may then be lost to a power cut, and what it held
// may be only partly on the file, which is then still sound (the files stored before the batch
// intact, each file the batch added stored or absent, at most leftovers that the next add or
// delete, or paktool check --repair, clears); the library reads that package's index again at its
// next add or delete.
// Threads: any thread. Since unreleased (after 0.1.0).
VFS_API int EndBatch();

// ---- Content hashes -----------------------------------------------------------------------------

// Every add stores a 64-bit hash of the file's bytes in its record (docs/format.md: FileRecord);
// a file stored by an older writer has none. These result codes follow those of Result.
enum ContentResult : int {
  // The bytes of a stored file do not match the hash stored with them (damage on the disk, or a
  // write that bypassed the library): a read that SetVerifyReads checks, see there.
  kContentMismatch = 15,
  // ApplyPatch: the target does not hold the content the patch was made against (a name holds
  // neither the patch's "before" nor its "after" bytes); nothing was written.
  kPatchWrongBase = 16,
  // ApplyPatch: the file is a package but no patch (no manifest, a manifest that cannot be read,
  // or a changed file that the patch does not carry with the bytes its manifest names).
  kNotAPatch = 17,
};

// Whether handles opened from now on check their stored file's bytes against its hash. Off by
// default; process-wide, and the setting outlives ShutdownVFS. A handle opened while it is on, on
// a stored file that has a hash and is not empty, feeds every byte its reads (Read, Gets, Getc)
// deliver in order from the first byte on (a seek back and a read again are fine); the read that
// delivers the last byte of the file compares. When the bytes do not match, that read delivers
// nothing (Read 0 items, Gets null, Getc EOF; what it put in the buffer is not the file's), every
// later read on the handle delivers nothing too, and Hfread, Hfgets and Hfgetc (and vfs_read,
// vfs_gets, vfs_getc) record 15 kContentMismatch in LastError. A handle whose reads skip ahead
// (a seek past bytes not yet read), and reads through GetStdFile's stream, are not checked. The
// check costs one pass of a fast hash over the bytes read (several GB/s); a file that matches,
// or is not checked, reads exactly as with the setting off.
VFS_API void SetVerifyReads(bool on);
VFS_API bool GetVerifyReads();
// True once `file` has found that its stored bytes do not match their hash (see SetVerifyReads),
// until it is closed; false for a null handle.
VFS_API bool ContentMismatch(IFile* file);

// What AddContentHashes did.
struct HashCounts {
  uint64_t added;  // records given the hash of their stored bytes
  uint64_t kept;   // records that had one already (left as they were)
};
// Gives every stored file of the package file `path` (a local path, '\' read as '/') whose record
// keeps no content hash (written by an older writer) the hash of its stored bytes, in place: only
// the 8 hash bytes of each such record change, and the file is synced. The package must not be
// registered; the file is locked exclusively while it runs, so no process opens it meanwhile.
// `counts` (when not null) is set in every case. Returns
//    0  kOk: every record without a hash has one now (counts->added 0: nothing was written).
//    1  kNoPackage: there is no file `path`.
//    6  kNotWritable: the file cannot be opened for writing, or a record's bytes could not be
//       read or its hash written (the hashes given before stay; running it again goes on).
//    9  kInUse: the package is registered in this process (UnmountPackage it first).
//   10  kIoError: the file could not be opened or read.
//   11  kBadName: `path` is null or empty.
//   13  kInUseElsewhere: another process has the package open; nothing is written, and nothing
//       waits.
// Threads: any thread; the calls that mount, open, look up or write packages wait until it
// returns. Since unreleased (after 0.1.0).
VFS_API int AddContentHashes(const char* path, HashCounts* counts);

// ---- Patches ------------------------------------------------------------------------------------

// A patch is itself a package, which any reader opens: the files that `newPackage` adds or changes
// against `oldPackage`, stored under their names, and a manifest stored under the name
// ".patch\MANIFEST" (upper-case letters: no host path normalizes to it, so it never meets a host's
// file and Hfopen never finds it) that gives, per name, the content hash the target must hold
// before ("-": absent) and after, and the names deleted (docs/format.md: "Patches"). Files are
// compared by content hash (computed from the bytes for records that keep none); times go with the
// bytes. MakePatch writes the patch file `patch` anew (it must not be registered). Returns 0 kOk,
// 11 kBadName (a null or empty path, or a stored name holding a newline), 1 kNoPackage or
// 8 kNotAPackage (`oldPackage` or `newPackage`), 9 kInUse (`patch` is registered), 10 kIoError,
// or AddFile's codes for the writes into `patch`.
VFS_API int MakePatch(const char* oldPackage, const char* newPackage, const char* patch);

// Applies `patch` to the package file `target` in place (registered or not: a package that the
// host has not registered is registered for the call alone, at the lowest priority, so that other
// threads' lookups may meet its files meanwhile, and any leftovers of an interrupted write in it
// are first cleared as `paktool check --repair` does; a registered one is written as AddFile
// writes it, and after a stop that left such leftovers its next add into the same directory may
// fail with 6 until it is unregistered and the call runs again). First, before any write, every
// name of the manifest must hold its "before" or its "after" content, else 16 kPatchWrongBase and
// nothing is written. Then only the names that do not hold "after" yet are written: added and
// changed files through AddFile's add (a replacement always goes into another slot, all or nothing:
// the old copy stays whole until the new one is), deleted names through DelFile's delete, in one
// batch; a patch whose names all hold "after" writes nothing. A marker ".patch\APPLYING" holding
// the patch's id is stored before the first write and deleted after the last (a listing of
// ".patch" shows it meanwhile). So when a call is stopped anywhere (the process killed, a write
// failed, or at kDurabilityOrdered or kDurabilityFull a power cut), the same call again finishes
// it and leaves the content an uninterrupted run leaves; a name that the stop left absent
// mid-replacement is written again because the marker of the same patch is there. No reader ever
// reads a third version of a file: a handle reads the old or the new bytes (or, after a stop
// mid-replacement and before the call runs again, finds the name absent). Returns 0 kOk, 16, 17
// kNotAPatch, 11 kBadName, 1 kNoPackage or 8 kNotAPackage (either file), 10 kIoError, or AddFile's
// and DelFile's codes for a write that failed (then call again).
VFS_API int ApplyPatch(const char* target, const char* patch);

// ---- Reading ------------------------------------------------------------------------------------

// Opens a stored file for reading; `mode` is ignored, every handle reads only. With `package` null,
// the first package in search order (see Mounting) that holds `path` answers. With `package` set,
// only that package file is asked: the package
// registered under that path, else the registered package that is the same file reached through
// another spelling ("." in the path, an absolute path, a symbolic or hard link; it keeps the path
// it was first registered under). When it is not registered yet it is opened (through the path as
// given, '\' read as '/') with priority 0 and stays registered until ShutdownVFS (or
// UnmountPackage), also outside the package directory and before InitVFS. Returns null when `path`
// is null or empty or not stored there, or
// when the named package cannot be opened or is not a regular file (a FIFO is refused without
// being waited on). A stored file whose recorded size
// would carry its data past 4 GiB from the package's start opens as an empty file (GetSize 0,
// Hfeof 1). So does a name whose index entry (in a damaged package) leads to no record of that
// name: to a place past the end of the package, or to the record of another stored file, whose
// bytes it never hands out (GetName is then "").
// LastError on null: kBadName (no path), kNotStored (not stored there), kNoPackage (no package is
// registered, or the named one does not exist), or the named package's refusal as MountPackage
// reports it (kNotAPackage, kIoError, kInUseElsewhere while another process is changing it). With
// VFS_DEBUG set, each failed open is traced with its name.
//
// A handle reads the file it opened until it is closed, as on POSIX: a file deleted (DelFile) or
// replaced (AddFile) while a handle of this process is open on it stays readable through that
// handle, whole and unchanged, while FileExist, Hfopen and the listing see the change at once.
// The same holds for the handles of FindFileInDir and FindNextFileInDir, which also keep the place
// where the listing goes on (see AddFile).
// Threads: any thread; opens on different threads run at once (see the top of this file). Since
// 0.1.0.
VFS_API IFile* Hfopen(const char* path, const char* mode, const char* package);

// A FILE stream that reads exactly the stored file `path` (of the package `package`, or of the
// first package in search order when null, as Hfopen chooses): offset 0 is its first byte, a read
// stops at its last, fseek and ftell work within it (SEEK_END counts from its end) and writing is
// refused. The stream has its own position and its own descriptor on the package file: it stays
// valid after the handles, the package and ShutdownVFS are gone. The host closes it with fclose.
// It reads exactly its file until it is closed: no add of this process reuses the file's place
// meanwhile (a file deleted or replaced since stays readable through it, as through a handle), and
// the package stays locked shared for as long as the stream is open, also once the package is
// closed: no other process changes it meanwhile, and neither does this process after the package
// was closed and opened again (UnmountPackage or ShutdownVFS, then MountPackage, Hfopen or
// InitVFS): such an add or delete is refused with 13 kInUseElsewhere until the stream is closed.
// On a system without custom streams it is a copy in a temporary file that is deleted on close.
// Null on failure, with LastError as Hfopen records it, or kIoError when no stream can be made.
// Threads: any thread; the stream is the host's, shared as any FILE is. Since
// unreleased (after 0.1.0).
VFS_API FILE* OpenStdStream(const char* path, const char* package);

// The calls below take a handle from Hfopen, FindFileInDir or FindNextFileInDir and call the
// IFile function of the same name. A null handle is refused: Hfclose returns 0, Hfread 0, Hfseek
// and Hftell -1, Hfeof 1, Hfgets null and Hfgetc EOF.

// Closes the handle (it goes back to the pool). Returns 0, also for a handle already closed.
// Threads: the thread that uses the handle (see IFile). Since 0.1.0.
VFS_API int Hfclose(IFile* file);

// IFile::Read: the number of whole items read, never past the end of the stored file.
// Threads: as for Hfclose. Since 0.1.0.
VFS_API unsigned int Hfread(void* buffer, unsigned int size, unsigned int count, IFile* file);

// IFile::Seek: 0, or -1 when rejected (the position then stays where it was). vfs_seek of
// vfs_c.h takes a 64-bit offset and refuses every target outside [0, size], also one that the
// offset taken modulo 2^32 would put inside.
// Threads: as for Hfclose. Since 0.1.0.
VFS_API int Hfseek(IFile* file, unsigned int offset, int whence);

// IFile::Tell: the position relative to the stored file's first byte (negative past 2 GiB, where
// vfs_tell of vfs_c.h gives the position itself).
// Threads: as for Hfclose. Since 0.1.0.
VFS_API int Hftell(IFile* file);

// IFile::Eof: 1 at or past the end of the stored file, else 0.
// Threads: as for Hfclose. Since 0.1.0.
VFS_API int Hfeof(IFile* file);

// IFile::Gets: buffer, or null at the end of the stored file (buffer untouched).
// Threads: as for Hfclose. Since 0.1.0.
VFS_API char* Hfgets(char* buffer, int n, IFile* file);

// IFile::Getc: the next byte (0 to 255), or EOF at the end of the stored file.
// Threads: as for Hfclose. Since 0.1.0.
VFS_API int Hfgetc(IFile* file);

// ---- Listing ------------------------------------------------------------------------------------

// Starts listing the files of the stored directory `dir`, named as it is stored: with its trailing
// separator ("textures/world/"; letter case, '/' against '\' and the package's root prefix do not
// matter); "" names the root. Without the trailing separator nothing is found. `ext` filters by
// extension: given without its dot, it must equal the text after the last '.' of the stored name
// (ASCII letters compared without regard to case); null lists every file.
// With `package` null every registered package is asked in search order (see Mounting) until one
// has a matching file; otherwise only the registered package of that path
// (any letter case, either separator), or else the registered package that is the same file under
// another spelling, is asked, and the search stays in it. This call never registers a package.
// Returns an open handle on the first file found, or null (also when no package is registered).
// LastError on null: kNotStored (no matching file), kNoPackage (no package is registered, or
// `package` names none).
// Within a package, files come in the order of the directory's list: the most recently added first.
//
// The search state (the directory, and whether the search is confined to one package) is one per
// thread. The thread's next FindFileInDir replaces it, also for a search still running on that
// thread: that search, once it runs out of files in its current package, goes on with the new
// directory and confinement. A search on another thread changes nothing of it.
// Before any FindFileInDir the state names the root, unconfined. A null `dir` finds nothing and
// names no directory: a search still running then ends with its current package.
// Threads: any thread; the search state is the calling thread's. Since 0.1.0.
VFS_API IFile* FindFileInDir(const char* dir, const char* ext, const char* package);

// Closes `file`, the handle of the previous step, and returns an open handle on the next file of
// the search, or null at its end: the rest of the directory's list in `file`'s package, then
// (unless the search is confined) the directory of the search state in each later package. Any
// open handle on a stored file is accepted, one from Hfopen included. A closed handle, or an IFile
// that the library did not make, is closed and yields null. Pass the search's `ext` again. The
// handle returned is often the same object as `file`: tell files apart by GetName. A search that
// ends with null holds no handle; a host that stops early closes the last handle with Hfclose. In
// a damaged package whose list loops back, the walk ends in that package after at most as many
// files as the package could hold.
// Only live files of the directory are handed out. A file deleted (DelFile, or replaced by
// AddFile) while a search stands before it is skipped, and the search goes on with the files the
// list still holds, each once; a list record that the package's index does not name is skipped
// too. When the file of `file` and the one after it have both been deleted, the place in the list
// is lost and the search ends in that package.
// A step that hands out a file leaves the package's shared stream (GetStreamOffset) at the start
// of that file's data, also when it passed deleted or replaced files on the way.
// Threads: the thread of the search (its state and `file`'s). Since 0.1.0.
VFS_API IFile* FindNextFileInDir(IFile* file, const char* ext);

// ---- Writing ------------------------------------------------------------------------------------

// Stores the contents of the local file `source` (null: the local file `path`) in a package under
// the name `path`, replacing a stored copy. The stored name is what follows the package's root
// prefix in the normalized `path`. The package is the first in search order that already holds
// `path` (the one whose copy Hfopen finds), whatever `package` says, unless `package` names a
// registered package of a higher priority than that one: the new copy then goes there and comes
// first in search order, and the other copy stays; else the registered package that `package` names
// (as for Hfopen: by its registered path, or as the same file under another spelling); else, with
// `package` null, the first registered package in search order. Missing directories are created.
// The stored file is seen at once by FileExist, Hfopen and the listing (first in its directory),
// and again after ShutdownVFS and InitVFS. It records the last-write time of the local file `path`,
// or 0 when there is none or it is not a regular file. A finished add prints "===VFS: add file
// finished===" on standard output (unless SetAddMessage switched it off). LastError is the code
// returned, with the system's error where the source or the package was refused.
//
// Returns (the names are those of Result):
//    0  kOk: stored.
//    1  kNoPackage: no package is registered, or `package` names no registered package.
//    2  kNoRootPrefix: `path` is null or does not contain the package's root prefix.
//   -1  kSourceUnreadable: `source` cannot be opened or is not a regular file (a FIFO is refused
//       without being waited on); a stored copy stays as it was. Also when the source turns out
//       shorter than its size while it is copied: the new copy is then not stored (a stored copy
//       stays as it was, unless the new copy was going into the stored copy's own slot, see
//       below).
//    5  kNoDirectory: the stored name has no directory (no separator after the root prefix), is
//       longer than 127 bytes, or has no directory to go into (the package has no root
//       directory).
//    6  kNotWritable: the package could not be written: it cannot be opened for writing (a
//       read-only file, say), or a read, seek, write or flush failed while it was being changed
//       (it may then be left part-way). Also when a link that the add would write through does
//       not lead where it claims (a damaged package; docs/format.md, "Writes into a damaged
//       package", lists each case): nothing is written then.
//    7  kTooLarge: the source holds 4 GiB or more, or the package would grow past 2^32 - 1 bytes
//       (its offsets are 32-bit).
//   13  kInUseElsewhere: another process has the package open (a host, paktool): a package is
//       changed only while no other process has it open. A stream of OpenStdStream counts as
//       such while it is open, once the package it was made from has been closed. Decided after
//       every other refusal but
//       6 for a package that cannot be opened for writing, and without waiting.
// Codes 2, -1 (cannot be opened), 5, 7, 13, and 6 for a package that cannot be opened for writing
// or for a damaged link, are decided before anything is written: the package, its stored copy and
// its free space stay as they were.
//
// A damaged free-slot list, spare directory-node list or index chain is passed over, not written
// through: the new slot, directory node or index block is appended instead (docs/format.md,
// "Writes into a damaged package").
//
// A replacement is all or nothing whenever the new copy goes into another slot than the stored
// copy's (a free slot, or appended because it is larger): the new slot is written first, so that a
// full disk or a file-size limit fails the call with 6 while the stored copy still reads as before,
// now and after a restart. A new copy that fits the stored copy's own slot is written over it;
// that grows nothing, so only an I/O error (or a source that shrinks while it is copied) can stop
// it, and the stored copy is then lost.
//
// Open handles keep what they read (see Hfopen): no add reuses a slot that an open handle of this
// process holds, namely that of the stored file the handle is open on and that of the file after
// it in its directory's list (where a listing goes on from the handle). The first-fit search of
// the free space passes over such a slot as over one too small, taking the next one that fits or
// appending, and a replacement of a copy that a handle holds always goes into another slot, all or
// nothing as above. So while handles are open an add may place its copy elsewhere than it would
// otherwise; with no handle open the choice, and every byte written, is as described.
// Threads: any thread; adds and deletes of one package run one at a time (see the top of this
// file), those of different packages at once. Since 0.1.0.
VFS_API int AddFile(const char* path, const char* source, const char* package);

// Deletes the stored file `path` from the first package in search order that holds it; `package`
// is not looked at. Its space is reused by later adds. Another package holding the same path keeps
// its copy, which FileExist and Hfopen then find.
//
// Returns (the names are those of Result):
//    0  kOk: deleted.
//    1  kNoPackage: no registered package holds `path` (also for a null or empty `path`).
//    3  kNotStored: the package's index holds no entry for `path`, or its entry names a place that
//       holds no stored file of that name (a damaged entry naming another file, or the index
//       itself): nothing is changed then.
//    6  kNotWritable: the package could not be written: it cannot be opened for writing (nothing
//       is changed then, and the file stays stored and readable), or a read, seek, write or flush
//       failed while it was being changed (it may then be left part-way). Also when a link that
//       the delete would write through does not lead where it claims (a damaged package;
//       docs/format.md, "Writes into a damaged package", lists each case): nothing is written
//       then.
//   13  kInUseElsewhere: another process has the package open, as for AddFile; nothing is changed.
// A damaged free-slot list is not written through, and a slot that reaches into other records is
// not freed (docs/format.md, "Writes into a damaged package").
//
// A handle open on the file keeps reading it, whole and unchanged, until it is closed (see
// Hfopen): the freed slot goes onto the free-slot list at once, but no add reuses it before then
// (see AddFile).
// Threads: as for AddFile. Since 0.1.0.
VFS_API int DelFile(const char* path, const char* package);

// ---- Repair -------------------------------------------------------------------------------------
//
// An add, replacement, delete or new directory that stopped part-way (the process killed, a write
// that failed) leaves its package readable: every other stored file reads back, and the library
// reads what was left as if the write had not happened or had finished (docs/format.md, "What an
// interrupted write leaves"). RepairPackage clears those leftovers, so that a check of the
// package finds nothing there again.

// What RepairPackage found.
struct RepairCounts {
  unsigned int cleared;    // leftovers of interrupted writes that it found and cleared
  unsigned int remaining;  // findings left where it refused or stopped (codes 6 and 8)
};

// Clears from the package file `path` (a local path, '\' read as '/') the leftovers of interrupted
// writes, when they are all that it finds wrong. Every stored file that an index entry leads to
// keeps its record, its data and its place in its directory: only links are rewritten, one record
// at a time with a sync after each, so a repair that stops anywhere leaves leftovers of the same
// kinds and nothing worse, and running it again finishes it. The package must not be registered;
// the file is locked exclusively while it runs, so no process opens it meanwhile. `counts` (when
// not null) is set in every case. Returns
//    0  kOk: every leftover was cleared, or there was none (counts->cleared 0: nothing written).
//    1  kNoPackage: there is no file `path`.
//    6  kNotWritable: the file could not be opened for writing, a write or a sync failed, or a
//       leftover stayed (counts->remaining tells how many findings are left); running it again
//       goes on from where it stopped.
//    8  kNotAPackage: the file is no package (as MountPackage tells), or it holds damage that no
//       interrupted write leaves (counts->remaining findings): nothing is written.
//    9  kInUse: the package is registered in this process (UnmountPackage it first).
//   10  kIoError: the file could not be opened or read.
//   11  kBadName: `path` is null or empty.
//   13  kInUseElsewhere: another process has the package open; nothing is written, and nothing
//       waits.
// LastErrorMessage names the first finding left for codes 6 and 8.
// Threads: any thread; the calls that mount, open, look up or write packages wait until it
// returns. Since unreleased (after 0.1.0).
VFS_API int RepairPackage(const char* path, RepairCounts* counts);

// ---- Enumerate and Stat ------------------------------------------------------------------------
//
// A directory's entries across the search order, and what one stored name is, without opening a
// handle. Directories and files are two kinds of entry: in a package a directory is named with
// its trailing separator ("textures\world\") and a file without one, so "x" may be a file in one
// package and a directory in another. Enumerate then gives both entries, one of each kind (the
// host tells them apart by isDirectory); each kind is given by the first package in search order
// that holds it. Stat of "x" answers for the file (the one Hfopen opens), Stat of "x\" (or "x/")
// for the directory.
//
// Threads: both run on any thread, beside every other call. What they report is taken under the
// library's locks and copied; the locks are let go before the first callback, so a callback may
// call the library (an Hfopen of the entry, a nested Enumerate, an AddFile).

// One entry of a directory, as Enumerate hands it to its callback. The strings are valid during
// the callback only.
struct EntryInfo {
  const char* name;     // the entry's name inside the directory: no directory part, no separator
  const char* source;   // the registered name of the package that gives it (lower case, '\')
  uint64_t size;        // a file's stored size in bytes; 0 for a directory
  uint64_t fileTime;    // a file's last-write time as for IFile::GetFileTime; 0 for a directory
  int32_t isDirectory;  // 1 for a directory, 0 for a file
};

// Called once per entry; a return other than 0 stops the listing (Enumerate then returns kOk).
typedef int (*EnumerateCallback)(const EntryInfo* entry, void* context);

// Calls `callback(entry, context)` once for every file and every subdirectory of the stored
// directory `dir` across every registered package in search order: "" (or a lone separator)
// names the root, and a directory may be named with or without its trailing separator (letter
// case, '/' against '\' and a package's root prefix do not matter, as for FindFileInDir). Each
// name comes once per kind (see above). The order: the first package's files in the order of the
// directory's list (the most recently added first) and then its subdirectories in ascending byte
// order, then what each later package adds. A package that holds only directories lists them, at
// the root too. The entries are those at the time of the call: the callback sees the library as
// it stands when it runs. Returns
//    0  kOk: listed (also when the callback stopped it, and for a root without entries).
//    1  kNoPackage: no package is registered.
//    3  kNotStored: no package holds the directory `dir` (the callback is not called).
//   11  kBadName: `dir` or `callback` is null.
//   14  kOutOfMemory: the entries could not be copied; the callback is not called.
// LastError records the code returned.
VFS_API int Enumerate(const char* dir, EnumerateCallback callback, void* context);

// What Stat tells of a stored name.
struct StatInfo {
  uint64_t size;        // a file's stored size in bytes; 0 for a directory
  uint64_t fileTime;    // as for IFile::GetFileTime; 0 for a directory
  int32_t isDirectory;  // 1 for a directory (the root included), 0 for a file
  // The registered name of the package that holds it (lower case, '\'), cut to 511 bytes.
  char source[512];
};

// Fills `*info` for the stored name `path`: the file of that name in the first package in search
// order that holds one, or, when no package holds such a file or `path` ends with a separator, the
// directory of that name in the first package that holds it; "" names the root. Opens no handle
// (a file's record is read at its offset, past the package's shared stream). A file's size and
// time are those its handle would report: 0 for a record whose data would run past the package's
// first 4 GiB, or whose index entry (in a damaged package) leads to no record of that name.
// Returns
//    0  kOk: `*info` is filled.
//    1  kNoPackage: no package is registered.
//    3  kNotStored: no package holds a file or a directory of that name.
//   11  kBadName: `path` or `info` is null.
//   14  kOutOfMemory: as for Enumerate.
// On failure `*info` is left as it was. LastError records the code returned.
VFS_API int Stat(const char* path, StatInfo* info);

// ---- Overlays: a directory of loose files, a package held in memory -----------------------------
//
// Both take a place in the search order as a package does (by priority, then by the normalized
// name they are mounted under) and leave it with UnmountPackage, named as they were mounted
// (9 kInUse while a handle on one of their files is open, as for a package). A host that mounts
// neither sees every call as before.
//
// Threads: both are used from any thread as packages are. A mounted directory's list of files is
// shared by the lookups and replaced whole when the system reports a change; on Linux and Windows
// each mounted directory has a thread of the library that waits for those reports, from the mount
// to the unmount. A child made by fork() has no such thread and shares the parent's reports, so
// it may miss a change: it calls MountDirectory again, which looks at the files again.

// Mounts the local directory `dir` ('/' or '\' separators) as a development overlay with
// `priority`: every regular file under it is a stored file whose name is its path relative to
// `dir` normalized as stored names are (lower case, '\' separators; "Maps/Town.txt" answers
// "maps/town.txt"), and every directory under it a stored directory. FileExist, Hfopen,
// OpenStdStream, FindFileInDir (in byte order of the names, in the overlay's place of the search)
// and FindNextFileInDir, Enumerate and Stat see them; `package` of Hfopen and FindFileInDir may
// name the overlay by `dir`. Two files whose names normalize the same ("Town.txt" and "town.txt" on
// a file system that tells case): the one whose local relative path comes first in byte order is
// seen, the other is not. Links are followed; FIFOs, devices and sockets are not files here.
// Mounting a mounted directory again gives it `priority` and looks at its files again.
//
// Changes: a file is opened when a handle is opened, so a change to a file's bytes is seen by the
// next open. A file added, deleted or renamed under `dir` is seen by the next Hfopen, Stat,
// Enumerate or listing of this process (each asks the system whether it reported a change); a
// FileExist sees it once the library's watch thread has taken the report in (normally within a
// millisecond), or after any of those calls. Where the system reports no changes (other than
// Linux and Windows), only those calls look again, each by listing the tree.
// A handle reads its file as the system gives an open file: its size and time are those at the
// open. A file deleted while a handle is open on it keeps reading, whole, on POSIX systems; on
// Windows the file is open with delete sharing, so the delete succeeds and the handle keeps
// reading too, until it is closed. A file that is written while a handle reads it reads the
// bytes the system has then, never past the size taken at the open.
// A loose file's GetStdFile is its handle's own stream of the file (also for image names: no copy
// is made), placed where the handle stands; GetStreamOffset and SyncPosition give the handle's
// position.
//
// Nothing of the library ever writes into `dir`: AddFile and DelFile store into and delete from
// packages only, choosing the package as if no directory were mounted. A name that the overlay
// shadows is stored (or deleted) in its package all the same, and Hfopen goes on opening the loose
// file while the overlay, or a place before the package, holds it.
// Returns
//    0  kOk: mounted, or its priority set.
//    1  kNoPackage: there is no directory `dir`.
//    8  kNotAPackage: `dir` is no directory (a file, say; mount a package file with MountPackage),
//       or a package is registered under that name.
//   10  kIoError: the directory cannot be listed.
//   11  kBadName: `dir` is null or empty.
VFS_API int MountDirectory(const char* dir, int priority);

// Mounts the package held in the `size` bytes at `data` under the name `name` with `priority`:
// lookups, opens, listings, Enumerate and Stat read it as a package file. The bytes are borrowed,
// never copied: the caller keeps them alive and unchanged until UnmountPackage(name) or
// ShutdownVFS (a package stored inside a package can be mounted through a view of its bytes).
// It is read-only: AddFile and DelFile that choose it return 6 kNotWritable and change nothing. A
// handle on one of its files has no shared stream: GetStdFile gives null for other names than
// images (an image's copy is made as usual); OpenStdStream gives a stream over a temporary copy
// of the file. Bytes that are damaged past the header read as a damaged package file does: every
// call answers with its documented code and never reads outside the `size` bytes.
// Returns
//    0  kOk: mounted.
//    8  kNotAPackage: the bytes are shorter than a package header, or the header has another
//       version than 1.
//   11  kBadName: `name` is null or names nothing, a package or a directory is registered under
//       that name already, or `data` is null with `size` not 0.
VFS_API int MountMemory(const void* data, size_t size, const char* name, int priority);
// ---- Batched loads ------------------------------------------------------------------------------
//
// A level load reads thousands of stored files at once. LoadBatch hands the library a list of
// names; a small pool of the library's own threads reads them (through reads at absolute offsets,
// several at once, so that the device sees them together) and reports each file when it is done.
// Every file so loaded holds exactly the bytes that Hfopen and Hfread of the whole file would
// give at the moment its request was looked up.
//
// A request goes through three steps on a thread of the pool: the lookup (as Hfopen chooses the
// stored file), the read, and the completion (the result stored, then the callback, if any).
// From its lookup to the end of its read a request holds its file's place as an open handle does:
// a file deleted or replaced once the lookup has found it is still read whole and unchanged; one
// deleted before is not found (kNotStored). A request's read holds the registry shared, so
// ShutdownVFS, MountPackage and UnmountPackage wait for the reads under way (never for a
// callback); a request that starts after a ShutdownVFS of the library its batch was made with
// completes kLoadCancelled without reading, one that starts after an UnmountPackage does not find
// that package's files. A host never receives bytes of another file, or of a package that is gone.
//
// Completions: choose per batch. With a callback, it runs on a thread of the pool for each
// request once that request's result is final, with no lock of the library held: it may call any
// function of the library (open, read, mount, LoadBatch, cancel), also ShutdownVFS. The host may
// instead (or as well) collect results on its own thread with NextLoaded or WaitLoadBatch and
// GetLoadResult: the callback suits work done as each file arrives (decoding on the pool's
// threads); polling suits a host whose resources belong to one thread. A callback runs on a
// thread of the pool, so a slow one holds up the requests behind it.
//
// Order: requests start in descending priority (ties: their order in the array), and among
// batches the request of the highest priority goes first (ties: the older batch). Threads take a
// few consecutive requests at a time, so with several threads, or once a batch of a higher
// priority arrives, starts come in that order only up to a few requests; with one thread
// (SetLoadWorkers(1)) the starts, and so the completions, come in exactly that order.
//
// Cost: the calling thread spends about 10 ns per request (LoadBatch copies nothing but, where the
// priorities differ, the start order; a thread that waits for the whole batch sleeps and is woken
// once; one that waits in NextLoaded is woken as files complete). Each request costs
// a thread of the pool one lookup and one read of the system (a second one for a file of more
// than 16 KiB) and a copy of its bytes. The reads are positional reads on the pool's threads
// everywhere; several of them at once keep the device busy on cold data.
//
// Thread safety: any thread may make, wait for, poll, cancel and close batches; one batch may be
// used from several threads at once, except that CloseLoadBatch must be its last use. A child
// made by fork() (without exec) starts threads of its own for the batches it makes; a batch made
// before the fork is not continued there: NextLoaded and WaitLoadBatch of it return at once, and
// the child closes it without waiting (the parent's batch goes on in the parent).

// Result codes of the batched loads beside those of Result.
enum LoadCode : int {
  kLoadCancelled = 40,       // the request was cancelled, or its batch outlived a ShutdownVFS,
                             // before it started: nothing was read
  kLoadBufferTooSmall = 41,  // the host's buffer holds fewer bytes than the stored file: nothing
                             // was copied, LoadResult::size gives the size needed
};

// One file to load. The strings and the buffer must stay valid until the request completes.
struct LoadRequest {
  const char* path;     // the stored file, as for Hfopen
  const char* package;  // null: the first package or mounted directory in search order that
                        // holds `path` (a loose file is read as Hfread reads it); else the
                        // registered package or directory as Hfopen names it (a batch never
                        // registers one)
  void* buffer;         // the host's memory for the bytes, or null: the library allocates them
  uint64_t capacity;    // bytes at `buffer` (unused when `buffer` is null)
  int priority;         // higher starts first
  void* user;           // handed back in the result
};

// What became of one request.
struct LoadResult {
  int result;      // a Result or LoadCode, below
  uint32_t size;   // bytes delivered; for kLoadBufferTooSmall the stored file's size
  void* data;      // the request's buffer, or the library's (null for an empty file or nothing)
  uint64_t index;  // the request's place in the array given to LoadBatch
  void* user;      // the request's `user`
};
// result:
//    0  kOk: the whole stored file is at `data` (`size` bytes; an empty file gives size 0). A
//       name whose index entry in a damaged package leads to no record of that name loads as an
//       empty file, as Hfopen opens it.
//    1  kNoPackage: no package is registered, or `package` names no registered package.
//    3  kNotStored: no package asked holds `path`.
//   10  kIoError: the package file ended or a read failed before the stored file's end: the
//       `size` bytes at `data` are those Hfread would have given.
//   11  kBadName: `path` is null or empty.
//   14  kOutOfMemory: the library could not allocate the file's buffer.
//   40  kLoadCancelled, 41 kLoadBufferTooSmall: see LoadCode.
// A buffer of the library stays valid until CloseLoadBatch of its batch.

// The batch as LoadBatch hands it out; opaque.
struct BatchLoad;

// Called once per request as it completes (see above); `context` is LoadBatch's. `*result` is
// valid during the call (GetLoadResult gives it again later). A callback must not throw.
typedef void (*LoadCallback)(const LoadResult* result, void* context);

// Starts loading `count` requests (the array is read until every request has completed; it is
// not copied) and returns at once. `callback` may be null. Returns the batch, or null for null
// `requests` with a count above 0 (LastError kBadName) or refused memory (kOutOfMemory). A count
// of 0 gives a batch that is complete at once. Starts the pool's threads on first use.
VFS_API BatchLoad* LoadBatch(const LoadRequest* requests, uint64_t count, LoadCallback callback,
                             void* context);

// Copies into `results` up to `capacity` results that this call is the first to hand out, in the
// order the requests completed, and returns how many. When none is ready it waits up to
// `timeout_ms` milliseconds (negative: until one is) for one. 0 when every result has been handed
// out, for a null batch, and at once on a thread of the pool (a callback never waits).
VFS_API uint64_t NextLoaded(BatchLoad* batch, LoadResult* results, uint64_t capacity,
                            int timeout_ms);

// Waits up to `timeout_ms` milliseconds (negative: without limit) until every request of the
// batch has completed, its callback included; returns how many have not (0: all done). On a
// thread of the pool it does not wait. 0 for a null batch.
VFS_API uint64_t WaitLoadBatch(BatchLoad* batch, int timeout_ms);

// The result of request `index` into `*result`: true once it has completed, false before and for
// an index past the count or a null argument.
VFS_API bool GetLoadResult(BatchLoad* batch, uint64_t index, LoadResult* result);

// Cancels request `index`: when it has not started it completes kLoadCancelled without reading,
// as soon as a thread of the pool reaches it. Returns 0 kOk when it had not started, 9 kInUse
// when it is being read or has completed (it is then not changed), 11 kBadName for a null batch
// or an index past the count.
VFS_API int CancelLoad(BatchLoad* batch, uint64_t index);

// Cancels every request of the batch that has not started; those being read finish. Nothing for
// a null batch.
VFS_API void CancelLoadBatch(BatchLoad* batch);

// Cancels what has not started, waits until every request has completed (callbacks included),
// frees the library's buffers of the batch and the batch. Inside a callback of the pool the wait
// is left to the pool: the batch and its buffers are freed once its last callback has returned.
// The batch must not be used afterwards. Returns 0 kOk (also for a null batch).
VFS_API int CloseLoadBatch(BatchLoad* batch);

// The number of the pool's threads (1 to 64; 4 by default). A lower number takes effect as the
// threads finish their current requests; the setting outlives ShutdownVFS. False, with nothing
// changed, for a number outside that range.
VFS_API bool SetLoadWorkers(int count);
// The number in force.
VFS_API int GetLoadWorkers();
// ---- Read mode and borrowed views -------------------------------------------------------------

// How handles read a package's bytes. kReadPositional, the default, asks the system for every
// read that a handle's window does not hold (one call for a small file). kReadMapped copies the
// bytes out of a read-only mapping of the package instead, which costs no system call: on the
// benchmark a small file (open, size, read whole, close) takes about two thirds of the time that
// one pread of its bytes takes. Every result, byte and position a host observes is the same in both
// modes (GetStdFile, GetStreamOffset, the streams lent to the host, Hfeof at a package that ends
// early); writes go through the system in both. The mapping follows the package as it grows: an
// add of this process, which writes at the end, is mapped at the first read past the old end, and
// a mapping so replaced stays valid while a read or a view uses it.
//
// When a read can fault. A mapped byte is read by the processor, not by a system call, so where a
// positional read would return an error (the handle then reads short and Hfeof is 1), a mapped
// read raises a fault that ends the process unless the host handles it: SIGBUS on POSIX, an
// in-page error (EXCEPTION_IN_PAGE_ERROR) on Windows. That happens in exactly two cases:
//   - the package file was made shorter than the mapping while it is mapped. The library never
//     shortens a package, and while a package is open it holds the lock between processes (see
//     MountPackage) that every writer of this library respects; only a process that ignores the
//     locks (a truncating copy, a build step writing the package in place) can do it, and on
//     Windows the system refuses to shorten a mapped file at all;
//   - the storage device fails to deliver the page (a disk error, a network drive that went away).
// A host that cannot exclude both keeps the default, which is why it is the default: a crash is
// the price of the mapped path where the positional one returns an error, and no measurement
// makes that price worth paying for every host. A host that ships its packages read-only on a
// local disk, or installs its own fault handler, turns it on.

enum ReadMode : int {
  kReadPositional = 0,  // reads through the system (the default)
  kReadMapped = 1,      // reads copy out of a mapping of the package
};

// Sets the read mode. With `package` null: the process-wide default for every package opened from
// then on (the setting outlives ShutdownVFS; packages already open keep theirs). With `package`
// set: that package, chosen and opened as Hfopen chooses it, from its next read on. Returns 0
// kOk; kBadName for a `mode` that is none of ReadMode; for a named package kNoPackage,
// kNotAPackage, kIoError or kInUseElsewhere as Hfopen reports them, and kIoError when the package
// cannot be mapped (it then reads through the system).
VFS_API int SetReadMode(int mode, const char* package);

// A borrowed view of one stored file: its bytes as the package holds them, read-only, with no
// copy. `data` is never null (also for a file of 0 bytes, whose view is valid and empty) and
// `size` is the stored file's size, shorter where the package file ends before the data does.
struct View {
  const void* data;
  uint32_t size;
};

// Opens a view of the stored file `path`, chosen as Hfopen chooses it (`package` null: the first
// package in search order that holds it). The bytes stay valid and unchanged until CloseView,
// whatever else happens meanwhile in this process: a view holds its file's place as a handle does,
// so a DelFile or an AddFile that replaces the file leaves the view's bytes as they were (the
// listing and FileExist see the change at once), and they stay readable after UnmountPackage and
// ShutdownVFS too. A view needs a mapping of the package whatever the read mode, and reading its
// bytes can fault as a mapped read can (see above); once its package is closed, the package's
// lock between processes no longer keeps other processes from changing the file under it. While
// the package's mapping holds the file, opening and closing a view ask nothing of the system.
// Null when `path` is null or empty or not stored there, or when the package cannot be opened
// or mapped, with LastError as Hfopen records it (kBadName, kNotStored, kNoPackage, ...) or
// kIoError when no mapping can be made, also when the first place in search order that holds
// `path` is a mounted directory (MountDirectory: a loose file has no view; Hfopen reads it).
// A name whose index entry leads to no record of that
// name (a damaged package) gives an empty view, as it gives an empty handle.
VFS_API const View* OpenView(const char* path, const char* package);

// Closes a view: its bytes are no longer valid. Any thread may close it, also after ShutdownVFS.
// Returns 0; a null view is refused with kBadHandle, as Hfclose does.
VFS_API int CloseView(const View* view);

// ---- Editing one package ------------------------------------------------------------------------
//
// For a tool that edits one package file at a time (a patcher, a build tool, an archiver): mount
// it with a lock held against other processes for the whole session, waiting for it, or hold the
// lock on the file itself; then store, time, delete and create in that package by name, whatever
// the search order says. A package named here is the registered one that `package` names, as for
// Hfopen (its registered path, or the same file under another spelling).

// How MountPackageLocked locks the package file against other processes.
enum PackageLock : int {
  kLockShared = 0,        // as MountPackage: shared while mounted; each add and delete turns it
                          // exclusive for its writes, without waiting
  kLockExclusive = 1,     // exclusive while mounted: no other process opens the package meanwhile
  kLockHeldByCaller = 2,  // none of its own: the caller holds the lock on the file (LockPackageFile
                          // answered `locked`), so no other process writes the package while it is
                          // mounted; its adds and deletes do not convert a lock
  kLockNone = 3,          // none at all: keeping other processes out is the caller's (a file system
                          // that does not lock); its adds and deletes do not convert a lock
};

// How long a lock waits for another process to let go of a conflicting one.
struct LockWait {
  double seconds;                    // 0: does not wait
  void (*onWaiting)(void* context);  // called once after a second of waiting (may be null)
  void* context;                     // handed to onWaiting
};

// MountPackage(path, priority) with the lock `lock` (a PackageLock) on the file, waiting up to
// `wait` (null: no wait) while another process holds a conflicting one. The lock is taken right
// after the file opens, before its header is read. Returns what MountPackage returns, and
//   11  kBadName: also for a `lock` that is not a PackageLock.
//   13  kInUseElsewhere: another process kept a conflicting lock until the wait ran out.
// Threads: as for MountPackage (it holds the registry exclusively, so packages mounted by other
// threads meanwhile keep their own lock). Since unreleased (after 0.1.0).
VFS_API int MountPackageLocked(const char* path, int priority, int lock, const LockWait* wait);

// A lock held on a package file by the caller itself (LockPackageFile).
class PackageFileLock;

// Opens the package file `path` (a local path, '\' read as '/') and takes a shared (`lock`
// kLockShared) or exclusive (kLockExclusive) lock on it, waiting up to `wait` (null: no wait),
// for a caller that reads or replaces the file past the library (a compaction that renames a new
// file over it). After a wait the path may name another file than the one locked: it is then
// opened and locked again. Exclusive locks conflict even inside one process: a package mounted
// meanwhile should use kLockHeldByCaller (or kLockNone when `*locked` is false). Returns
//    0  kOk: `*held` is set; `*locked` false when the file system does not lock (or refused the
//       lock for another reason than another holder): the hold then holds nothing.
//    1  kNoPackage, 8 kNotAPackage, 10 kIoError: the file cannot be opened, as for MountPackage.
//   11  kBadName: `path` is null or empty, `lock` is neither, or `held` or `locked` is null.
//   13  kInUseElsewhere: another process kept a conflicting lock until the wait ran out.
// `*held` is null unless 0 is returned. UnlockPackageFile lets go of it.
// Threads: any thread; each hold is its caller's. Since unreleased (after 0.1.0).
VFS_API int LockPackageFile(const char* path, int lock, const LockWait* wait,
                            PackageFileLock** held, bool* locked);
// Lets go of the lock and closes the file (null: nothing). Threads: any thread, once per hold.
// Since unreleased (after 0.1.0).
VFS_API void UnlockPackageFile(PackageFileLock* held);

// AddFile(path, source) into the registered package `package` itself, whatever the search order
// says, with the same result codes (1 kNoPackage when `package` is null or names no registered
// package), the same message and the same bytes. `*replaced` (when not null) tells whether the
// package held `path` before. Threads: as for AddFile. Since unreleased (after 0.1.0).
VFS_API int StoreFileIn(const char* package, const char* path, const char* source, bool* replaced);

// Writes `fileTime` (a FILETIME: 100-ns intervals since 1601-01-01 UTC) into the record of the
// stored file `path` of the registered package `package`, unless it holds that time already (a
// tool that stores a copy keeps its source's time; AddFile records the time of the local file
// named like the stored path). The record is rewritten in place, with no sync of its own.
// Returns
//    0  kOk: the record holds `fileTime`.
//    1  kNoPackage: `package` is null or names no registered package.
//    3  kNotStored: the package's index holds no entry for `path`.
//    6  kNotWritable: the record cannot be read whole or written, or the package cannot be opened
//       for writing.
//   13  kInUseElsewhere: another process has the package open, as for AddFile; nothing is written.
// Threads: as for AddFile. Since unreleased (after 0.1.0).
VFS_API int SetStoredFileTime(const char* package, const char* path, unsigned long long fileTime);

// Creates the stored directory `dir` with its missing parents in the registered package
// `package`, as an add creates the directories of its file; nothing is written when it is there.
// `dir` is in its stored form, relative to the root prefix: lower case, '\' or '/' separators (a
// last one is added when missing); "" is the root. Returns 0 kOk; 1 kNoPackage (`package` null or
// not registered); 11 kBadName (`dir` null); 6 kNotWritable when it cannot be created (the
// package cannot be written, or a link it would write through is damaged); 13 kInUseElsewhere
// when another process has the package open, as for AddFile (nothing is written).
// Threads: as for AddFile. Since unreleased (after 0.1.0).
VFS_API int CreateStoredDirectory(const char* package, const char* dir);

// DelFile(path) from the registered package `package` itself, with DelFile's codes, except that
// a `path` that this package does not hold (null and "" too) is 3 kNotStored (DelFile: 1 when no
// package holds it); 1 kNoPackage when `package` is null or names no registered package.
// Threads: as for AddFile. Since unreleased (after 0.1.0).
VFS_API int DeleteStoredFile(const char* package, const char* path);

// ---- Reading one package as the library holds it -----------------------------------------------
//
// For a tool that lists, extracts or copies one package file the way the library itself reads it
// (its directory map, its index), also on a damaged package, where a walk of the file's own
// structures may find otherwise: a listing is a snapshot of the registered package that
// `package` names (as for Hfopen), made by OpenPackageListing and let go of by
// ClosePackageListing. Its directories and counts stay as they were when it was made; the
// package may change meanwhile (a listing holds no lock), and the package's own calls see that.

// A snapshot of one registered package (OpenPackageListing).
class PackageListing;

// Makes a listing of the registered package `package`: its root prefix, its stored directories as
// its directory map holds them (loaded now when no call needed them yet) and the number of files
// its index holds. Returns 0 kOk with `*listing` set; 1 kNoPackage when `package` is null or names
// no registered package; 11 kBadName when `listing` is null. `*listing` is null unless 0 is
// returned. Threads: any thread; it holds the package's access lock while it reads the map.
// Since unreleased (after 0.1.0).
VFS_API int OpenPackageListing(const char* package, PackageListing** listing);

// Lets go of a listing (null: nothing). Handles opened through it stay open.
// Threads: any thread, once per listing. Since unreleased (after 0.1.0).
VFS_API void ClosePackageListing(PackageListing* listing);

// The package's root prefix in the form names are matched against it (lower case, '\'
// separators); "" when it has none. Valid until ClosePackageListing. Since unreleased (after
// 0.1.0).
VFS_API const char* ListedRootPrefix(const PackageListing* listing);

// The number of stored directories of the listing, and the one at `i` (sorted by name, from 0):
// relative to the root prefix, lower case, ending in '\'; the root is "". ListedDirectory is null
// for an `i` at or past the count; the text is valid until ClosePackageListing.
// Since unreleased (after 0.1.0).
VFS_API size_t ListedDirectoryCount(const PackageListing* listing);
VFS_API const char* ListedDirectory(const PackageListing* listing, size_t i);

// The number of live entries of the package's index when the listing was made: the stored files
// that a lookup by name can find. Since unreleased (after 0.1.0).
VFS_API unsigned long long ListedFileCount(const PackageListing* listing);

// The offset of the record that the stored file a handle holds starts at (as the handle was
// opened: for a name stored twice, each copy's own), or 0 for a null handle or one that holds no
// package's record (an overlay's file). Threads: the handle's own. Since unreleased (after 0.1.0).
VFS_API unsigned StoredRecordOf(IFile* file);

// The record offset that a lookup of `path` finds in the listing's package now (its index: for a
// name stored twice, the copy Hfopen opens) in `*record`. Returns 0 kOk; 1 kNoPackage when the
// package is no longer registered; 3 kNotStored when the index holds no entry for `path` (null
// and "" too); 11 kBadName when `listing` or `record` is null. Threads: any thread.
// Since unreleased (after 0.1.0).
VFS_API int FindListedRecord(PackageListing* listing, const char* path, unsigned* record);

// A handle on the stored file whose record lies at `record` in the listing's package, read as
// that record says (a name stored twice opens as each copy's own record). Only an offset that the
// package's index leads to, or that a directory search of one of the listing's directories
// hands out, is taken: the index's are gathered at the first call on a listing, the searches' (a
// walk over every directory) at the first offset the index does not lead to, and kept, so that
// each later call only looks the offset up. Null, with LastError 3 kNotStored, for any
// other offset (a record the package gained after the set was made too) or one whose record can
// no longer be read; 1 kNoPackage when the package is no longer registered; 11 kBadName for a
// null listing. Close the handle with Hfclose. Threads: one thread at a time per listing.
// Since unreleased (after 0.1.0).
VFS_API IFile* OpenListedRecord(PackageListing* listing, unsigned record);

}  // namespace VFS

#endif  // VFS_VFS_H_
