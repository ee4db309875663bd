// memory_env.cc - files as byte vectors, with the position rules of stdio streams.
#include "support/memory_env.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "platform/wildcard.h"

namespace vfs_test {

namespace {

using VFS::platform::File;

// Whether `path` is already in the lexically normal form: components that are neither empty, "."
// nor "..", one slash between them, none at the end.
bool IsNormal(std::string_view path) {
  if (path.empty() || path.back() == '/') return false;
  // Starts behind a leading slash. After the last component, at is size + 1 and the loop ends;
  // "a/../b" is refused at its second part.
  for (size_t at = path[0] == '/' ? 1 : 0; at <= path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return false;
    at = end + 1;
  }
  return true;
}

std::string Normalized(const std::string& path) {
  // Most paths the library and the fuzz targets pass are normal already, or "./" and a normal
  // path; those skip std::filesystem, whose parse allocates for every component.
  const std::string_view view = path;
  if (IsNormal(view)) return path;
  // The test of the third character keeps ".//a" out, which would otherwise be cut to the absolute
  // path "/a".
  if (view.size() > 2 && view.substr(0, 2) == "./" && view[2] != '/' && IsNormal(view.substr(2))) {
    return path.substr(2);
  }
  // Here "a/./b/" becomes "a/b/", and the loop below drops the last slash, so both spellings share
  // the key "a/b".
  std::string normal = std::filesystem::path(path).lexically_normal().generic_string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

// One open handle. It shares the node's bytes with other handles on the file but has a position,
// end flag and access rights of its own; its shared pointer keeps the bytes alive after the path
// is removed.
class MemoryFile final : public File {
 public:
  MemoryFile(std::shared_ptr<MemoryEnv::Node> node, bool readable, bool writable, bool append)
      : node_(std::move(node)), readable_(readable), writable_(writable), append_(append) {}

  bool ReadAt(uint64_t offset, void* buffer, size_t size, size_t* got) override {
    Place(offset);
    *got = Take(buffer, size);
    return true;
  }
  bool Write(const void* data, size_t size) override {
    if (!writable_) return false;
    if (size == 0) return true;
    // ReadPositional takes the same mutex, so it cannot run while the resize below moves the
    // bytes.
    std::lock_guard<std::mutex> lock(node_->mutex);
    std::vector<uint8_t>& bytes = node_->bytes;
    // Appending goes to the current end, wherever a seek has put the position.
    if (append_) position_ = bytes.size();
    const uint64_t at = position_;
    // Writing past the end fills the gap with zeros: 2 bytes at position 5 of a 3-byte file make 7
    // bytes, of which bytes 3 and 4 are zero.
    if (bytes.size() < at + size) bytes.resize(at + size);
    std::memcpy(bytes.data() + at, data, size);
    position_ = at + size;
    // The observer gets the offset really used, also when appending. It runs with the mutex held,
    // so it must not write to this file or call ReadPositional on it.
    if (observer_ != nullptr) observer_->OnWrite(at, data, size);
    return true;
  }
  bool Flush() override { return true; }
  bool Sync() override { return true; }
  uint64_t Size() override { return node_->bytes.size(); }
  bool Seek(uint32_t offset) override {
    Place(offset);
    return true;
  }
  bool SeekToEnd() override {
    Place(node_->bytes.size());
    return true;
  }
  bool SeekLater(uint32_t offset) override { return Seek(offset); }
  bool SeekForRead(uint32_t offset) override { return Seek(offset); }
  void Rewind() override { Place(0); }
  int64_t Tell64() override { return static_cast<int64_t>(position_); }
  bool AtEnd() override { return atEnd_; }
  size_t Read(void* buffer, size_t size, size_t count) override {
    if (size == 0 || count == 0) return 0;
    // Counts whole items only. With 10 bytes left, 3 items of 4 bytes copy all 10, return 2 and
    // set the end flag.
    return Take(buffer, size * count) / size;
  }
  char* ReadLine(char* buffer, int capacity) override {
    if (capacity <= 0 || !readable_) return nullptr;
    const std::vector<uint8_t>& bytes = node_->bytes;
    size_t length = 0;
    // Keeps one byte for the terminator: capacity 4 on "abcd" gives "abc" and leaves the position
    // at "d".
    while (length + 1 < static_cast<size_t>(capacity)) {
      if (position_ >= bytes.size()) {
        atEnd_ = true;
        break;
      }
      const char c = static_cast<char>(bytes[position_++]);
      buffer[length++] = c;
      if (c == '\n') break;
    }
    // A last line without a newline is still returned, though reading it set the end flag; the
    // next call finds nothing and returns null.
    if (length == 0 && atEnd_) return nullptr;
    buffer[length] = '\0';
    return buffer;
  }
  int ReadByte() override {
    if (!readable_) return EOF;
    if (position_ >= node_->bytes.size()) {
      atEnd_ = true;
      return EOF;
    }
    // The bytes are unsigned, so 0xFF comes back as 255 and not as EOF.
    return node_->bytes[position_++];
  }
  int ReadByteAt(uint32_t* position) override {
    Place(*position);
    const int c = ReadByte();
    *position = Tell();
    return c;
  }
  size_t ReadPositional(uint64_t offset, void* buffer, size_t size) override {
    if (!readable_) return 0;
    std::lock_guard<std::mutex> lock(node_->mutex);
    const std::vector<uint8_t>& bytes = node_->bytes;
    // Must come before the subtraction below, which would wrap around for an offset past the end.
    // Neither the position nor the end flag changes in this method.
    if (offset >= bytes.size()) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes.size() - offset, size));
    std::memcpy(buffer, bytes.data() + offset, n);
    return n;
  }
  LockResult SetLock(LockMode /*mode*/) override { return LockResult::kUnsupported; }
  FILE* HostStream() override { return nullptr; }
  FILE* OpenRangeStream(uint64_t, uint64_t, const RangeSource&, std::shared_ptr<void>) override {
    errno = ENOTSUP;
    return nullptr;
  }
  std::optional<VFS::platform::FileId> Id() override { return VFS::platform::FileId{0, node_->id}; }
  void ObserveWrites(VFS::platform::WriteObserver* observer) override { observer_ = observer; }

 private:
  void Place(uint64_t offset) {
    // An offset past the end is accepted, as in stdio; a later read there delivers nothing and
    // sets the end flag again.
    position_ = offset;
    atEnd_ = false;
  }
  // fread of `size` bytes at the position: a short read sets the end-of-file indicator.
  size_t Take(void* buffer, size_t size) {
    if (size == 0 || !readable_) return 0;
    const std::vector<uint8_t>& bytes = node_->bytes;
    const uint64_t held = position_ < bytes.size() ? bytes.size() - position_ : 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(held, size));
    if (n != 0) std::memcpy(buffer, bytes.data() + position_, n);
    position_ += n;
    // Reading exactly the bytes that are left does not set the flag: with 4 left, a read of 4
    // leaves it clear and the next read sets it.
    if (n < size) atEnd_ = true;
    return n;
  }

  std::shared_ptr<MemoryEnv::Node> node_;
  bool readable_, writable_, append_;
  uint64_t position_ = 0;
  bool atEnd_ = false;
  VFS::platform::WriteObserver* observer_ = nullptr;
};

}  // namespace

std::shared_ptr<MemoryEnv::Node> MemoryEnv::NewNode() {
  auto node = std::make_shared<Node>();
  node->id = nextId_++;
  // A fixed time per file, in 2016: stored records get a time, as from a real file.
  node->fileTime = 131000000000000000ull + node->id * 10000000ull;
  return node;
}

std::shared_ptr<MemoryEnv::Node> MemoryEnv::Find(const std::string& path) const {
  auto it = files_.find(Normalized(path));
  return it == files_.end() ? nullptr : it->second;
}

void MemoryEnv::WriteFile(const std::string& path, std::string_view bytes) {
  std::shared_ptr<Node> node = Find(path);
  // An existing file keeps its node, and with it its id and time, so handles already open see the
  // new bytes.
  if (node == nullptr) node = files_[Normalized(path)] = NewNode();
  node->bytes.resize(bytes.size());
  if (!bytes.empty()) std::memcpy(node->bytes.data(), bytes.data(), bytes.size());
}

std::optional<std::string> MemoryEnv::ReadFile(const std::string& path) const {
  std::shared_ptr<Node> node = Find(path);
  if (node == nullptr) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(node->bytes.data()), node->bytes.size());
}

// The pointer leads into the node itself: later writes show through it, and it dangles once the
// file is removed and its last handle closed.
const std::vector<uint8_t>* MemoryEnv::Peek(const std::string& path) const {
  std::shared_ptr<Node> node = Find(path);
  return node != nullptr ? &node->bytes : nullptr;
}

void MemoryEnv::Remove(const std::string& path) { files_.erase(Normalized(path)); }

std::unique_ptr<File> MemoryEnv::Open(const std::string& path, const char* mode) {
  const bool plus = std::strchr(mode, '+') != nullptr;
  std::shared_ptr<Node> node = Find(path);
  switch (mode[0]) {
    case 'r':
      if (node == nullptr) {
        errno = ENOENT;
        return nullptr;
      }
      return std::make_unique<MemoryFile>(node, true, plus, false);
    case 'a':
    case 'w':
      // Both modes create a missing file, but only "w" empties an existing one, which handles
      // already open on it see too.
      if (node == nullptr) node = files_[Normalized(path)] = NewNode();
      if (mode[0] == 'w') node->bytes.clear();
      return std::make_unique<MemoryFile>(node, plus, true, mode[0] == 'a');
    default:
      errno = EINVAL;
      return nullptr;
  }
}

std::unique_ptr<File> MemoryEnv::CreateNew(const std::string& name,
                                           VFS::platform::TempFileKind kind, bool* taken) {
  if (taken != nullptr) *taken = Find(name) != nullptr;
  if (Find(name) != nullptr) return nullptr;
  std::shared_ptr<Node> node = NewNode();
  // Only this kind gets a path. A file of another kind is reachable through the returned handle
  // alone and goes when that is destroyed.
  if (kind == VFS::platform::TempFileKind::kFallback) files_[Normalized(name)] = node;
  return std::make_unique<MemoryFile>(node, true, true, false);
}

std::optional<std::vector<std::string>> MemoryEnv::ListMatching(const std::string& directory,
                                                                const std::string& pattern) {
  const std::string dir = Normalized(directory);
  std::vector<std::string> names;
  for (const auto& [path, node] : files_) {
    const size_t slash = path.rfind('/');
    // Only direct children match: "a/b/c.pak" has the parent "a/b" and is not listed for "a". A
    // path without a slash belongs to ".".
    const std::string parent = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (parent == dir && VFS::platform::WildcardMatch(pattern, name)) {
      names.push_back(name);
    }
  }
  // An unknown directory gives an empty list, not nullopt.
  return names;
}

uint64_t MemoryEnv::LastWriteFileTime(const std::string& path) {
  std::shared_ptr<Node> node = Find(path);
  return node != nullptr ? node->fileTime : 0;
}

std::optional<VFS::platform::FileId> MemoryEnv::IdOfPath(const std::string& path) {
  std::shared_ptr<Node> node = Find(path);
  if (node == nullptr) return std::nullopt;
  // The same pair that an open handle's Id returns, so a path can be matched with a handle.
  return VFS::platform::FileId{0, node->id};
}

}  // namespace vfs_test
