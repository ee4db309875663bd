// lent_streams.h - the package's files whose streams the host holds (GetStdFile), counted, and the
// replaced ones among them, kept open until their last lending is given back.
//
// GetStdFile hands the host the package's current stream, and the host may keep using it until
// its handle closes. So a lent stream is never closed under the host: when an add or a delete
// replaces the package's stream (Package::Reopen), a lent one stays open beside the new one until
// the last handle that lent it gives it back, or the package is destroyed. A stream so replaced
// is no longer the package's: nothing of the library reads, seeks or writes it again.
#ifndef VFS_PACKAGE_LENT_STREAMS_H_
#define VFS_PACKAGE_LENT_STREAMS_H_

#include <cstdint>
#include <map>
#include <memory>

#include "platform/env.h"

namespace VFS {

class LentStreams {
 public:
  // Counts one more lending of `file`.
  void Lend(platform::File* file) { ++lent_[file]; }
  // The package's stream is being handed out, and lentOnce is true from then on
  // (Package::EndWrites).
  void MarkLent() { lentOnce_ = true; }
  bool lentOnce() const { return lentOnce_; }
  // Whether `file` is lent at present.
  bool IsLent(platform::File* file) const { return lent_.count(file) != 0; }
  // Gives back one lending of `file`; a replaced file is closed with its last one.
  void Return(platform::File* file);
  // Closes `file`, being replaced or the last at destruction, unless it is lent: a lent one is
  // kept open among the retired files until it is returned, and no longer reports its writes.
  void Retire(std::unique_ptr<platform::File> file);
  // Closes every retired file and forgets every lending.
  void Clear() {
    retired_.clear();
    lent_.clear();
  }

 private:
  // How many times each file (current or replaced) is lent at present; no entry holds 0.
  std::map<platform::File*, uint32_t> lent_;
  // Replaced files that are still lent; nothing of the library reads, seeks or writes them.
  std::map<platform::File*, std::unique_ptr<platform::File>> retired_;
  bool lentOnce_ = false;
};

}  // namespace VFS

#endif  // VFS_PACKAGE_LENT_STREAMS_H_
