// env.h - the platform interface: every file, directory, time and output call of the library goes
// through one Env and the File objects it opens.
//
// One implementation per platform sits beside this header (posix/ today); tests install their own
// Env (an in-memory file system, wrappers that fail the k-th operation or record flushed writes)
// with SetEnv. Nothing here names a type of one platform: offsets are 64-bit unsigned, paths are
// local spellings ('/' separators, see ToLocalPath), and the only stdio type is the FILE* that the
// format hands to the host.
#ifndef VFS_PLATFORM_ENV_H_
#define VFS_PLATFORM_ENV_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_id.h"
#include "platform/mapping.h"

namespace VFS::platform {

// Told of every write a File makes through Write or WriteAt, whether or not it succeeded, with the
// offset where it began and its bytes. A write refused before it reached the file is not told.
class WriteObserver {
 public:
  virtual ~WriteObserver() = default;
  virtual void OnWrite(uint64_t offset, const void* data, size_t size) = 0;
};

// What ReadByteAt returns when its seek failed; below every byte value and EOF.
constexpr int kSeekFailed = EOF - 1;

// One open file. Besides positional reads and writes, a File keeps the stream position that a
// host observes (Tell, AtEnd): a package's file is shared by every handle on its stored files and
// handed to the host as a FILE* (HostStream), so each call leaves position, end-of-file indicator
// and bytes exactly as the same seek, read or write made on a stdio stream would. An
// implementation may keep the position in memory until something needs it on the stream.
//
// Offsets inside a package are 32-bit: seeks take 32-bit offsets and Tell keeps the low 32 bits.
// A File is used from one thread at a time.
class File {
 public:
  virtual ~File() = default;

  // ---- Positional access ----

  // Reads up to `size` bytes at `offset` and leaves the position after them, as a seek to `offset`
  // and a read would: `*got` is the bytes read. False, with nothing read and the position as it
  // was, when the seek failed. `offset` may lie past 4 GiB.
  virtual bool ReadAt(uint64_t offset, void* buffer, size_t size, size_t* got) = 0;
  // Seeks to `offset` and writes all `size` bytes; false unless all were written.
  bool WriteAt(uint32_t offset, const void* data, size_t size) {
    return Seek(offset) && Write(data, size);
  }
  // Writes all of `data` at the position; false unless all were written.
  virtual bool Write(const void* data, size_t size) = 0;
  // Hands written bytes to the file system.
  virtual bool Flush() = 0;
  // Flushes, then waits until the file's data and its size are on the storage device (fdatasync,
  // FlushFileBuffers): a power cut after it returns true keeps every byte written to the file
  // through any File. A barrier, not a cache: writes made after it may reach the device before or
  // after one another. False when the flush or the system refused.
  virtual bool Sync() = 0;
  // The size of the file in bytes as the system reports it; 0 on failure.
  virtual uint64_t Size() = 0;

  // ---- The stream position ----

  // Seeks from the start of the file, or to its end. True on success.
  virtual bool Seek(uint32_t offset) = 0;
  virtual bool SeekToEnd() = 0;
  // Seek, with the position moved on the stream only when a later call needs it.
  virtual bool SeekLater(uint32_t offset) = 0;
  // Seeks unless the file already stands at `offset` with no end-of-file indicator set.
  virtual bool SeekForRead(uint32_t offset) = 0;
  virtual void Rewind() = 0;
  // The position, 64 bits wide (-1 on failure), and its low 32 bits.
  virtual int64_t Tell64() = 0;
  uint32_t Tell() { return static_cast<uint32_t>(Tell64()); }
  // Whether the end-of-file indicator is set.
  virtual bool AtEnd() = 0;

  // ---- Reads at the position ----

  // fread: the number of whole items read.
  virtual size_t Read(void* buffer, size_t size, size_t count) = 0;
  // Reads exactly `size` bytes; false on a short read.
  bool ReadExact(void* buffer, size_t size) { return size == 0 || Read(buffer, 1, size) == size; }
  // fgets and fgetc.
  virtual char* ReadLine(char* buffer, int capacity) = 0;
  virtual int ReadByte() = 0;
  // SeekForRead(*position), ReadByte(), then *position = Tell(): the byte or EOF. kSeekFailed,
  // with nothing changed, when the seek failed.
  virtual int ReadByteAt(uint32_t* position) = 0;
  // Tells the file that reads of bytes [offset, offset + size) follow, so that one system call
  // may bring them all into the file's memory when the first of them is read. Only how the bytes
  // are fetched may change: what every call returns and every position stay as they would be
  // without it. Not an operation of its own (it never fails); a file may ignore it.
  virtual void ExpectReads(uint64_t /*offset*/, size_t /*size*/) {}

  // ---- What else a file tells ----

  // The file as a stdio stream for a host that calls stdio on it directly: a position kept in
  // memory is applied, and from then on every call acts on the stream at once. Null where the
  // file has no stdio stream (an in-memory file). The stream stays the File's: it is closed with
  // it.
  virtual FILE* HostStream() = 0;
  // A read-only stdio stream over bytes [start, start + size) of the file: offset 0 is `start`,
  // reads end at `start + size` (or sooner where the file ends), fseek and ftell work within the
  // range and SEEK_END counts from its end. It reads by absolute offsets through a duplicate of
  // this File's descriptor, so it never moves this File and outlives it; the caller closes it. The
  // duplicate shares the open file description, and with it the lock between processes that this
  // File holds (SetLock), until the stream is closed. `pin` is kept as long as the stream reads
  // this File's bytes: until it is closed. Where the platform cannot read the range in place, the
  // stream is a temporary copy filled from `source`, which gives the next bytes of the range on
  // each call and 0 at its end; `pin` is then let go once the copy is made. Null, with errno set,
  // when no stream can be made.
  using RangeSource = std::function<size_t(void* buffer, size_t capacity)>;
  virtual FILE* OpenRangeStream(uint64_t start, uint64_t size, const RangeSource& source,
                                std::shared_ptr<void> pin) = 0;
  // Which file this is; nullopt when it cannot be asked.
  virtual std::optional<FileId> Id() = 0;
  // Tells `observer` (null: nobody) of every later write; it must outlive the File or be removed.
  virtual void ObserveWrites(WriteObserver* observer) = 0;

  // ---- Reads from many threads ----

  // Reads up to `size` bytes at `offset` past the stream: its position, its read window and its
  // indicators stay as they were, and nothing a host observes changes. Safe from any number of
  // threads at once, also while one other thread uses the rest of the File. Returns the bytes
  // read: fewer than `size` where the file ends or cannot be read.
  virtual size_t ReadPositional(uint64_t offset, void* buffer, size_t size) = 0;

  // ---- Locks between processes ----

  // An advisory lock on the whole file, held through this File (not through others of the same
  // file, in this process or another) until it is changed or the File is destroyed. Shared locks
  // of several Files go together; an exclusive one goes with no other lock of any File. Two Files
  // of one file in one process are two holders and conflict like two processes. The lock lives
  // on bytes far past any data (from 2^62 on), so it never hinders a read or a write of the data,
  // and it is not inherited by a program that the process starts.
  enum class LockMode { kNone, kShared, kExclusive };
  enum class LockResult {
    kDone,         // the File now holds `mode`
    kBusy,         // another File holds a lock that conflicts; nothing changed
    kUnsupported,  // the file system or the File's access mode does not lock; nothing changed
    kFailed,       // the system refused for another reason; nothing changed
  };
  // Changes the lock this File holds to `mode` without waiting. An exclusive lock needs a File
  // open for writing: on one open for reading only it is kUnsupported. Where the system converts
  // between shared and exclusive in one step (POSIX open-file-description locks) no other File
  // can take a lock in between; otherwise see the implementation for what a refused conversion
  // leaves.
  virtual LockResult SetLock(LockMode mode) = 0;

  // ---- Reads through a mapping (mapping.h) ----

  // With `on`, the reads past the stream (ReadAt, ReadPositional, the window's reads) copy the
  // file's bytes out of a read-only mapping of it instead of asking the system, which then costs
  // no system call; what every call returns and every position stay as they are. Such a read can
  // fault where the system's read would fail (mapping.h). With `on` false they go back to the
  // system. Safe while other threads read. Returns whether the reads now go as asked: false, with
  // nothing changed, where the file cannot be mapped.
  virtual bool MapReads(bool on) { return !on; }
  // A read-only mapping that holds at least the file's first `end` bytes as the file holds them,
  // shared with the mapped reads; it stays valid while the caller keeps it, also after the File
  // is gone or maps again. Null where the file holds fewer than `end` bytes or cannot be mapped.
  // Safe from any thread.
  virtual std::shared_ptr<const Mapping> MapCovering(uint64_t /*end*/) { return nullptr; }
};

enum class TempFileKind {
  kTemporary,  // gone once its File is destroyed
  kFallback,   // stays on disk
};

// A local file opened only to be copied from, start to end.
class SourceFile {
 public:
  virtual ~SourceFile() = default;
  // The file's size in bytes when it was opened; -1 when it could not be told.
  virtual int64_t Size() const = 0;
  // Goes back to the start; false when the file cannot be read from there.
  virtual bool Restart() = 0;
  // Reads the next `size` bytes; false unless all of them arrived (the file ended or failed).
  virtual bool ReadNext(void* buffer, size_t size) = 0;
  // When the source was opened by the name `path`: its last write time as a FILETIME, as the
  // open found it (what Env::LastWriteFileTime(path) would tell, without opening it again).
  // nullopt for another name, or where the platform does not keep it.
  virtual std::optional<uint64_t> LastWriteFileTimeAs(const std::string& /*path*/) const {
    return std::nullopt;
  }
};

// A SourceFile over `file`, opened as Open(path, "rb") opens it (what Env::OpenSource gives): its
// size from a seek to its end, its bytes read on from the start. `writeTime`, when the platform
// learnt it with the open, is what LastWriteFileTimeAs(path) tells.
std::unique_ptr<SourceFile> SourceOnFile(std::unique_ptr<File> file, const std::string& path,
                                         std::optional<uint64_t> writeTime);

class Env {
 public:
  virtual ~Env() = default;

  // Opens the local file `path` to copy it, as Open(path, "rb") would, and tells its size; null
  // when it cannot be opened. The File of Open is all a platform needs; one may spare the stdio
  // stream and the second look at the size.
  virtual std::unique_ptr<SourceFile> OpenSource(const std::string& path);

  // Opens the local file `path` in a stdio mode ("rb", "r+b", "ab", "a+b", "a", "wb"). Only a
  // regular file is opened, and a FIFO is never waited on: otherwise null, with errno EISDIR for a
  // directory and EINVAL for another kind, or as the system left it. A missing file that the mode
  // creates is made readable and writable by everyone, as the umask leaves it.
  virtual std::unique_ptr<File> Open(const std::string& path, const char* mode) = 0;

  // Creates the new file `name` in the current directory for reading and writing, and only as a
  // new file: a name that is already there, whatever it is, is never opened, truncated or
  // removed; `*taken` (when not null) then says so. A kTemporary file is readable and writable by
  // the user only and lives exactly as long as its File; a kFallback one stays on disk. Null on
  // failure.
  virtual std::unique_ptr<File> CreateNew(const std::string& name, TempFileKind kind,
                                          bool* taken) = 0;

  // The names of the entries of `directory` that match the shell wildcard `pattern` without regard
  // to letter case, in the order the directory delivers them; "." and ".." are never listed.
  // Nullopt when the directory cannot be opened.
  virtual std::optional<std::vector<std::string>> ListMatching(const std::string& directory,
                                                               const std::string& pattern) = 0;

  // The modification time of the local file `path` in 100-ns intervals since 1601-01-01 UTC, or 0
  // when it cannot be read, is not a regular file or lies before 1601. Never waits on a FIFO.
  virtual uint64_t LastWriteFileTime(const std::string& path) = 0;

  // The file that `path` names, symbolic links followed; nullopt when it cannot be asked. Opens
  // nothing.
  virtual std::optional<FileId> IdOfPath(const std::string& path) = 0;

  // One trace text for the debug channel (silent unless the platform's switch is on).
  virtual void DebugOutput(const char* text) = 0;
  // Writes `text` to the process's standard output as it is.
  virtual void StandardOutput(const char* text) = 0;
};

// The Env of the running platform; never null, never destroyed.
Env* DefaultEnv();

// Suspends the calling thread for about `milliseconds` (at least that long, unless the system
// wakes it early).
void SleepMs(uint32_t milliseconds);

// The Env every call of the library uses: DefaultEnv() unless SetEnv installed another.
Env* CurrentEnv();
// Installs `env` (null: DefaultEnv()). REQUIRES: no package is open (ShutdownVFS has run or
// InitVFS has not), and `env` outlives its use.
void SetEnv(Env* env);

// Turns the library's '\' separators into '/' on POSIX; letter case stays as given. On Windows the
// path stays as given.
std::string ToLocalPath(const std::string& path);

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_ENV_H_
