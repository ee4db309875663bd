// lent_streams.h - the package's files whose streams the host holds (GetStdFile), counted, and the
// replaced ones among them, kept open until their last lending is given back.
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
};

}  // namespace VFS

#endif  // VFS_PACKAGE_LENT_STREAMS_H_
