// write_cache.cc - what the writing operations remember of a package between calls: the directory
// copies, known to be what a fresh load of the tree gives, are kept by DirTree (dir_tree.h); the
// index chain's block heads by IndexChain (index_chain.h).
//
// Both follow every write through the package's file (NoteWrite). The operations change a
// directory node only by rewriting it whole at its own offset, and an index block head only by
// rewriting it whole; whatever else a write touches of a remembered record makes the package give
// it up. So what is remembered stays what the file holds, and an add costs the same in a package
// of a thousand files as in one of a hundred thousand.
#include "package/package.h"
#include "platform/env.h"

namespace VFS {

void Package::ClearDirMap() {
  tree_.Forget();
  if (editorMemory_ != nullptr) editorMemory_->Forget();
}

void Package::WatchStream() { file_->ObserveWrites(&writeTap_); }

void Package::NoteWrite(uint64_t offset, const void* data, size_t size) {
  // A write that may have grown the file (it is told whether or not it succeeded). While the
  // copies hold, one that failed fails its add or delete, which then forgets the size.
  unsynced_ = true;
  const bool hold = CopiesHold();
  if (knownSize_ && offset + size > *knownSize_) {
    if (hold) {
      knownSize_ = offset + size;
    } else {
      knownSize_.reset();
    }
  }
  tree_.NoteWrite(offset, data, size);
  if (editorMemory_ != nullptr) editorMemory_->NoteWrite(offset, data, size, hold);
}

bool Package::CopiesHold() const {
  return !straightforward_ && KeepsStreamForWriting() &&
         (lock_.held == LockMode::kShared || lock_.held == LockMode::kExclusive ||
          lock_.heldByCaller);
}

}  // namespace VFS
