// memory_env.h - an Env whose files live in memory: the fuzz targets run on it, with no system
// call per operation.
//
// Paths are names in one flat table, compared after lexical normalization ("a/./b" is "a/b");
// there are no directories of their own, so ListMatching lists the files whose name lies directly
// under the directory asked for. A File keeps the position and end-of-file indicator as a stdio
// stream would (a short read sets the indicator, a seek clears it) and has no stdio stream to hand
// to a host: HostStream is null. Modes follow stdio: "r" needs the file, "a" and "w" make it, "w"
// truncates, "a" writes at the end, and only "+" modes and "r" read.
#ifndef VFS_TESTS_SUPPORT_MEMORY_ENV_H_
#define VFS_TESTS_SUPPORT_MEMORY_ENV_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace vfs_test {

class MemoryEnv final : public VFS::platform::Env {
 public:
  // The bytes of one file; shared by every File open on it.
  struct Node {
    std::vector<uint8_t> bytes;
    uint64_t id = 0;
    uint64_t fileTime = 0;
    // Held by writes and positional reads, which other threads may make at once.
    std::mutex mutex;
  };

  // Puts `bytes` under `path`, replacing what was there.
  void WriteFile(const std::string& path, std::string_view bytes);
  // The bytes under `path`; nullopt when there is no such file.
  std::optional<std::string> ReadFile(const std::string& path) const;
  // The bytes under `path` without a copy, valid until the file next changes; null when there is
  // no such file.
  const std::vector<uint8_t>* Peek(const std::string& path) const;
  void Remove(const std::string& path);
  // Forgets every file (open Files keep their bytes).
  void Clear() { files_.clear(); }

  std::unique_ptr<VFS::platform::File> Open(const std::string& path, const char* mode) override;
  std::unique_ptr<VFS::platform::File> CreateNew(const std::string& name,
                                                 VFS::platform::TempFileKind kind,
                                                 bool* taken) override;
  std::optional<std::vector<std::string>> ListMatching(const std::string& directory,
                                                       const std::string& pattern) override;
  uint64_t LastWriteFileTime(const std::string& path) override;
  std::optional<VFS::platform::FileId> IdOfPath(const std::string& path) override;
  void DebugOutput(const char*) override {}
  void StandardOutput(const char*) override {}

 private:
  std::shared_ptr<Node> NewNode();
  std::shared_ptr<Node> Find(const std::string& path) const;

  std::map<std::string, std::shared_ptr<Node>> files_;  // by normalized path
  uint64_t nextId_ = 1;
};

}  // namespace vfs_test

#endif  // VFS_TESTS_SUPPORT_MEMORY_ENV_H_
