// append_mode.h - a scope in which the package stream is open for appending ("ab").
//
// Appending switches the package's stream to a mode it cannot read through. Whatever way the scope
// is left - done, or after a failed write - the stream goes back to reading and writing ("r+b"),
// or at least to reading ("rb"), so that a failed add never leaves the package unreadable for the
// rest of the session.
//
// A stream that Package::ReopenForWriting keeps (one the host has never been handed) is not
// reopened: the caller has placed it at the end, the writes of the scope follow one another from
// there (as they would go to the end in "ab"), and leaving places it at offset 0, where the fresh
// "r+b" stream would stand.
#ifndef VFS_PACKAGE_APPEND_MODE_H_
#define VFS_PACKAGE_APPEND_MODE_H_

#include "package/package.h"

namespace VFS {

class AppendMode {
 public:
  explicit AppendMode(Package* package)
      : package_(package), kept_(package->KeepsStreamForWriting()) {
    entered_ = kept_ || package_->Reopen("ab");
  }
  ~AppendMode() { Leave(); }
  AppendMode(const AppendMode&) = delete;
  AppendMode& operator=(const AppendMode&) = delete;

  // Whether the stream was reopened for appending.
  bool entered() const { return entered_; }

  // Reopens the stream for reading and writing; true when that worked. Later calls do nothing.
  bool Leave() {
    if (!entered_) return left_;
    entered_ = false;
    if (kept_) return left_ = package_->ReopenForWriting();
    left_ = package_->Reopen("r+b");
    if (!left_) package_->Reopen("rb");
    return left_;
  }

 private:
  Package* package_;
  const bool kept_;  // the stream is kept, not reopened
  bool entered_ = false;
  bool left_ = false;
};

}  // namespace VFS

#endif  // VFS_PACKAGE_APPEND_MODE_H_
