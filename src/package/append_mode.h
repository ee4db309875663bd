// append_mode.h - a scope in which the package stream is open for appending ("ab").
//
// Appending switches the package's stream to a mode it cannot read through. Whatever way the scope
// is left - done, or after a failed write - the stream goes back to reading and writing ("r+b"),
// or at least to reading ("rb"), so that a failed add never leaves the package unreadable for the
// rest of the session.
#ifndef VFS_PACKAGE_APPEND_MODE_H_
#define VFS_PACKAGE_APPEND_MODE_H_

#include "package/package.h"

namespace VFS {

class AppendMode {
 public:
  explicit AppendMode(Package* package) : package_(package) {
    entered_ = package_->Reopen("ab");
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
    left_ = package_->Reopen("r+b");
    if (!left_) package_->Reopen("rb");
    return left_;
  }

 private:
  Package* package_;
  bool entered_ = false;
  bool left_ = false;
};

}  // namespace VFS

#endif  // VFS_PACKAGE_APPEND_MODE_H_
