// editor_memory.h - what the editor (the writing side, a layer above) keeps of a package between
// its calls, owned by the package.
//
// The package knows that memory only through this interface, so nothing of the package reaches
// up into the editor: it hands the memory each write that went through its stream, tells it when
// everything remembered is to be read afresh, and has it make the sync a batch still owes when
// the package goes. The editor makes the memory at its first use of a package.
#ifndef VFS_PACKAGE_EDITOR_MEMORY_H_
#define VFS_PACKAGE_EDITOR_MEMORY_H_

#include <cstddef>
#include <cstdint>

namespace VFS {

class EditorMemory {
 public:
  virtual ~EditorMemory() = default;
  // A write of `size` bytes at `offset` went through the package's stream; `copiesHold`:
  // Package::CopiesHold.
  virtual void NoteWrite(uint64_t offset, const void* data, size_t size, bool copiesHold) = 0;
  // Everything remembered is given up, to be read afresh at its next need.
  virtual void Forget() = 0;
  // The package's stream was replaced: the copies of the file's bytes are given up.
  virtual void ForgetReads() = 0;
  // The package goes while a batch is open: the writes the batch left unsynced are synced now.
  virtual void SyncOwed() = 0;
};

}  // namespace VFS

#endif  // VFS_PACKAGE_EDITOR_MEMORY_H_
