// content_check.h - checking the stored bytes of a package file against the content hashes its
// records keep, and giving a hash to the records that have none, straight from the file (no open
// package).
//
// The files checked are those the index names (the last entry of a key along the chain, as the
// loader takes it) whose record and data lie inside the file; a record that is damaged otherwise is
// left to the verifier (verify.h).
#ifndef VFS_FORMAT_CONTENT_CHECK_H_
#define VFS_FORMAT_CONTENT_CHECK_H_

#include <cstdint>
#include <string>
#include <vector>

#include "format/inspect.h"
#include "platform/env.h"

namespace VFS {

// DataCheck and CheckStoredData, the read-only check, are declared in inspect.h.

struct HashFill {
  bool opened = false;  // the file could be opened for writing and its index read
  bool written = true;  // every hash went out and was synced
  uint64_t added = 0;   // records given a hash
  uint64_t kept = 0;    // records that already had one
};

// Gives every stored file of the package file `path` whose record keeps no hash the hash of its
// stored bytes: only the 8 bytes of each such record's hash field change, and the file is synced.
// The caller holds the package exclusively (no other writer or reader of its records meanwhile).
HashFill AddMissingHashes(const std::string& path);

// One stored file as ListStoredFiles finds it.
struct StoredFileInfo {
  std::string name;     // the stored name, as the record holds it
  uint32_t record = 0;  // the record's offset; the data follow at record + 308
  uint32_t size = 0;
  uint64_t fileTime = 0;
  uint64_t hash = 0;  // the stored hash value, computed from the bytes when the record keeps none
};

// The stored files of the open package file `file`, in file order, each with its hash; false
// when the data of one of them cannot be read whole.
bool ListStoredFiles(platform::File* file, std::vector<StoredFileInfo>* out);

}  // namespace VFS

#endif  // VFS_FORMAT_CONTENT_CHECK_H_
