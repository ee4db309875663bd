// append_mode.h - the scope of an append at the end of the package.
//
// Every write phase of an add starts with Package::ReopenForWriting, which leaves the package a
// read-write stream that the host has never been handed; an append places it at the end and its
// writes follow one another from there. Whatever way the scope is left - done, or after a failed
// write - the stream is placed at offset 0, where a freshly opened "r+b" stream would stand.
#ifndef VFS_EDIT_APPEND_MODE_H_
#define VFS_EDIT_APPEND_MODE_H_

#include "package/package.h"

namespace VFS {

class AppendMode {
 public:
  explicit AppendMode(Package* package) : package_(package) {}
  ~AppendMode() { Leave(); }
  AppendMode(const AppendMode&) = delete;
  AppendMode& operator=(const AppendMode&) = delete;

  // Places the stream as a fresh read-write one; true when that worked. Later calls do nothing.
  bool Leave() {
    if (!left_) {
      left_ = true;
      placed_ = package_->ReopenForWriting();
    }
    return placed_;
  }

 private:
  Package* package_;
  bool left_ = false;
  bool placed_ = false;
};

}  // namespace VFS

#endif  // VFS_EDIT_APPEND_MODE_H_
