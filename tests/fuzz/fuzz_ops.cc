// fuzz_ops - the input drives a sequence of adds, replacements, deletes, reads and searches on one
// package (ops_input.h gives the byte layout).
//
// The package is either laid out like `paktool create` leaves it (header, an empty index block of
// 64 places at 240, the root directory node at 1852) or taken from the input. Nothing may crash,
// hang or trip a sanitizer. When the package started sound (every created one, and an input image
// in which VerifyPackage finds nothing), the target also keeps a model of what is stored, stored
// name -> bytes, and demands:
//   after every step (and after every single add of a run of adds, but for its directory's list,
//   which is checked after the run)
//     - AddFile and DelFile return what the model predicts; Read, Search and FileExist answer as
//       the model says (the bytes read in pieces, a seek, a byte and a line; the listing of a
//       directory);
//     - a stored file: the index leads its host path to a record that carries its name, its size
//       and, in the package file's bytes, its data; read through Hfopen/Hfread it gives the
//       same bytes; the file list of its directory (walked on the package file's bytes) holds
//       exactly the model's names of that directory;
//     - a deleted file: the index no longer leads its host path anywhere, FileExist says no, and
//       the list of its directory holds exactly the model's names left there;
//     - a refused add or delete, a read, a search, a FileExist and a restart leave every byte of
//       the package file as it was;
//     - the header counts the model's files and the index blocks hold as many entries;
//   at the start, every 8 steps, after a run of adds and after the final restart
//     - VerifyPackage finds nothing in the package file;
//     - the file lists of the whole directory tree hold exactly the model's names, each record's
//       data (in the package file's bytes) is the model's, and the index leads every host path to
//       the very record the list holds; one file, a different one each time, is also read back
//       through Hfopen/Hfread.
// A broken promise prints what went wrong and aborts, which libFuzzer records as a crash.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "format/empty_package.h"
#include "format/path_normalize.h"
#include "format/records.h"
#include "format/verify.h"
#include "fuzz_support.h"
#include "handle/cvfile.h"
#include "ops_input.h"
#include "package/package.h"
#include "vfs.h"
#include "vfs/handles.h"
#include "vfs/manager.h"

namespace {

using vfs_fuzz::kMaxOps;

constexpr int kMaxAdds = 160;     // AddFile calls per input
constexpr size_t kFullEvery = 8;  // steps between two checks of the whole package

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_ops: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// The moment a check is made at, as the message of a broken promise names it. Kept as its parts
// and formatted only when a check fails: the checks run after every step, and building the text
// each time cost allocations that the sanitizer's allocator makes expensive.
class When {
 public:
  When(const char* text) : text_(text) {}  // implicit: Check("start")
  // `call` and `arg` make "after <call>(<arg>)"; `arg` must outlive the When.
  When(const char* call, const std::string& arg) : text_(call), arg_(&arg) {}
  When(size_t step, uint8_t opcode) : step_(step), opcode_(opcode) {}

  std::string str() const {
    if (arg_ != nullptr) return std::string("after ") + text_ + "(" + *arg_ + ")";
    if (text_ != nullptr) return text_;
    return "after operation " + std::to_string(step_) + " (opcode " + std::to_string(opcode_) +
           ")";
  }
  friend std::string operator+(const When& when, const char* more) { return when.str() + more; }

 private:
  const char* text_ = nullptr;
  const std::string* arg_ = nullptr;
  size_t step_ = 0;
  int opcode_ = 0;
};

// Reads the input front to back; past its end every byte reads as 0.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Up to `n` bytes (fewer at the end of the input).
  std::string Bytes(size_t n) {
    n = std::min(n, size_ - std::min(at_, size_));
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The empty package of `paktool create` with root prefix kPrefixes[which], normalized as the tool
// stores it; made once per process.
const std::string& CreatedPackage(size_t which) {
  static std::string images[vfs_fuzz::kPrefixCount];
  std::string& image = images[which];
  if (image.empty()) {
    std::vector<uint8_t> bytes = VFS::EmptyPackageImage(
        VFS::NormalizePath(vfs_fuzz::kPrefixes[which], nullptr, VFS::PrefixMode::kWholeIfAbsent)
            .value_or(std::string()));
    image.assign(bytes.begin(), bytes.end());
  }
  return image;
}

std::string DirectoryOf(const std::string& name) {
  size_t slash = name.rfind('\\');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

bool MatchesExtension(const std::string& name, const char* ext) {
  if (ext == nullptr) return true;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string got = name.substr(dot + 1);
  std::string want = ext;
  VFS::LowerAscii(got);
  VFS::LowerAscii(want);
  return got == want;
}

std::string Content(size_t size, uint8_t seed) {
  std::string data(size, '\0');
  uint32_t x = 0x9e3779b9u * (seed + 1u);
  for (size_t i = 0; i < size; ++i) {
    x = x * 1664525u + 1013904223u;
    // Mostly text with newlines, so that line reads have lines to find.
    data[i] = (x >> 24) % 13 == 0 ? '\n' : static_cast<char>('a' + (x >> 16) % 26);
  }
  if (seed & 1) {
    for (size_t i = 0; i < size; i += 7) data[i] = static_cast<char>(x >> (i % 24));
  }
  return data;
}

// Whether `a` and `b` hold the same bytes. Compared word by word outside the coverage
// instrumentation and the memcmp hooks, whose cost grows with the length of what matches: the
// target compares whole package files and stored files after most steps.
__attribute__((no_sanitize("coverage"))) bool SameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  size_t n = a.size();
  uint64_t diff = 0;
  for (; n >= 8; n -= 8, p += 8, q += 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, p, 8);
    std::memcpy(&y, q, 8);
    diff |= x ^ y;
  }
  for (; n > 0; --n, ++p, ++q) diff |= static_cast<uint8_t>(*p ^ *q);
  return diff == 0;
}

struct StoredFile {
  std::string hostPath;  // a path that reaches it (empty: none does, the name does not normalize)
  std::string bytes;
  // Where the whole-package check found it listed, and the number of that check.
  uint32_t listedAt = 0;
  size_t listedIn = 0;
};

class Harness {
 public:
  Harness(std::string pak, bool created) : pak_(std::move(pak)), created_(created) {}

  // Registers the package; decides whether it started sound and fills the model from it.
  bool Start() {
    if (!Register()) return false;
    checked_ = VFS::VerifyPackage(pak_).empty();
    if (created_ && !checked_) Fail("the created package is not sound");
    // The model starts as what the file lists hold (all of it, when the package is sound).
    for (auto& [name, listed] : ListAll()) {
      std::string host = prefix_ + name;
      std::optional<std::string> rel =
          VFS::NormalizePath(host.c_str(), prefix_.c_str(), VFS::PrefixMode::kRequirePrefix);
      model_[name] = {rel && *rel == name && !name.empty() ? host : std::string(), listed.bytes};
    }
    Check("start");
    return true;
  }

  void Run(Input& in) {
    for (size_t n = 0; n < kMaxOps && !in.empty(); ++n) {
      const uint8_t op = in.Byte() % vfs_fuzz::kOpCount;
      const When when(n, op);
      // These leave the package file as it was.
      const bool keeps = op == vfs_fuzz::kOpRead || op == vfs_fuzz::kOpSearch ||
                         op == vfs_fuzz::kOpExist || op == vfs_fuzz::kOpRestart;
      if (keeps) Remember();
      switch (op) {
        case vfs_fuzz::kOpAdd:
          Add(in);
          break;
        case vfs_fuzz::kOpDelete:
          Delete(in.Byte());
          break;
        case vfs_fuzz::kOpRead:
          Read(in.Byte(), in.Byte());
          break;
        case vfs_fuzz::kOpSearch:
          Search(in.Byte(), in.Byte());
          break;
        case vfs_fuzz::kOpExist:
          Exist(in.Byte());
          break;
        case vfs_fuzz::kOpRestart:
          Restart();
          break;
        case vfs_fuzz::kOpAddMany:
          AddMany(in.Byte(), in.Byte());
          break;
        case vfs_fuzz::kOpAddOddName:
          AddOddName(in.Byte(), in.Byte());
          break;
      }
      if (keeps) Unchanged(when);
      CheckCounters(when);
      if ((n + 1) % kFullEvery == 0) Check(when);
    }
    Remember();
    Restart();
    Unchanged("after the final restart");
    Check("after the final restart");
  }

 private:
  bool Register() {
    VFS::Hfopen("probe", "rb", pak_.c_str());
    package_ = VFS::GetManager()->FindPackage(pak_.c_str());
    if (package_ == nullptr) return false;
    prefix_ = package_->rootPrefix();
    return true;
  }

  struct Listed {
    uint32_t offset;
    std::string bytes;
  };
  // Every record along the file lists of the directory map, read through handles of the package:
  // stored name -> where and what. Each list is walked at most as far as the file can hold records.
  std::map<std::string, Listed> ListAll() {
    std::map<std::string, Listed> found;
    if (package_ == nullptr) return found;
    package_->EnsureDirTree();
    const uint64_t budget = package_->FileSize() / sizeof(VFS::FileRecord) + 1;
    std::unordered_set<uint32_t> seen;
    std::vector<uint32_t> heads;
    for (const auto& entry : package_->dirMap()) heads.push_back(entry.second.firstFile);
    for (uint32_t at : heads) {
      for (uint64_t steps = 0; at != 0 && steps < budget && seen.insert(at).second; ++steps) {
        VFS::IFile* file = VFS::OpenHandleOnRecord(package_, at);
        if (file == nullptr) break;
        std::string bytes(std::min<uint32_t>(file->GetSize(), 1u << 20), '\0');
        uint32_t got = bytes.empty()
                           ? 0
                           : VFS::Hfread(&bytes[0], 1, static_cast<uint32_t>(bytes.size()), file);
        bytes.resize(got);
        if (checked_ && found.count(file->GetName()) != 0) {
          Fail(std::string("two listed records are named ") + file->GetName());
        }
        found[file->GetName()] = {at, bytes};
        at = static_cast<VFS::CVFile*>(file)->record().nextInDir;
        VFS::Hfclose(file);
      }
    }
    return found;
  }

  // The package file's bytes as they are now, valid until the file changes or (on disk) the next
  // call.
  std::string_view Image() const { return vfs_fuzz::ViewWhole(pak_); }

  // Keeps the package file's bytes for Unchanged (a copy only when they may have changed since).
  void Remember() {
    if (!checked_ || savedValid_) return;
    saved_.assign(Image());
    savedValid_ = true;
  }

  void Unchanged(const When& when) {
    if (!checked_) return;
    const std::string_view now = Image();
    if (SameBytes(now, saved_)) return;
    size_t at = 0;
    while (at < now.size() && at < saved_.size() && now[at] == saved_[at]) ++at;
    Fail(when + ": the package file changed at byte " + std::to_string(at) + " (size " +
         std::to_string(saved_.size()) + " -> " + std::to_string(now.size()) + ")");
  }

  template <typename Record>
  static bool RecordAt(std::string_view image, uint32_t offset, Record* record) {
    if (offset == 0 || offset > image.size() || image.size() - offset < sizeof(Record))
      return false;
    std::memcpy(record, image.data() + offset, sizeof(Record));
    return true;
  }

  // The data of the record at `offset` in `image`; false when it does not fit in the file.
  static bool DataOf(std::string_view image, uint32_t offset, const VFS::FileRecord& record,
                     std::string_view* data) {
    const uint64_t start = static_cast<uint64_t>(offset) + VFS::kSlotOverhead;
    if (start > image.size() || image.size() - start < record.size) return false;
    *data = image.substr(start, record.size);
    return true;
  }

  // The header counts the model's files, and the index blocks hold as many entries.
  void CheckCounters(const When& when) { CheckCounters(when, Image()); }
  void CheckCounters(const When& when, std::string_view image) {
    if (!checked_ || package_ == nullptr) return;
    VFS::PackageHeader header;
    if (image.size() < sizeof header) Fail(when + ": the package file lost its header");
    std::memcpy(&header, image.data(), sizeof header);
    if (header.fileCount != model_.size()) {
      Fail(when + ": the header counts " + std::to_string(header.fileCount) + " files, not " +
           std::to_string(model_.size()));
    }
    uint64_t entries = 0;
    // From 240, as the loader walks it, whatever the header's indexHead says.
    uint32_t at = VFS::kIndexStart;
    for (uint64_t steps = 0; at != 0; ++steps) {
      VFS::IndexBlock block;
      if (steps > image.size() / sizeof block || !RecordAt(image, at, &block)) {
        Fail(when + ": the index chain leaves the file or does not end");
      }
      if (block.count > block.capacity) Fail(when + ": an index block holds more than it can");
      entries += block.count;
      at = block.next;
    }
    if (entries != header.fileCount) {
      Fail(when + ": the index holds " + std::to_string(entries) + " entries for " +
           std::to_string(header.fileCount) + " files");
    }
  }

  // Reads the file at `host` through the public API, whole, and compares.
  void ReadBack(const std::string& host, const std::string& want, const When& when) {
    VFS::IFile* file = VFS::Hfopen(host.c_str(), "rb", nullptr);
    if (file == nullptr) Fail(when + ": Hfopen(" + host + ") failed");
    std::string got(want.size() + 1, '\0');
    got.resize(VFS::Hfread(&got[0], 1, static_cast<uint32_t>(got.size()), file));
    VFS::Hfclose(file);
    if (!SameBytes(got, want)) Fail(when + ": " + host + " reads back other bytes");
  }

  // The file list from the directory node at `node` holds exactly the model's names in `dir`.
  void CheckList(uint32_t node, const std::string& dir, const When& when) {
    const std::string_view image = Image();
    VFS::DirNode dirNode;
    if (!RecordAt(image, node, &dirNode))
      Fail(when + ": the node of " + dir + " is not in the file");
    std::vector<std::string> names;
    const uint64_t budget = image.size() / sizeof(VFS::FileRecord) + 1;
    for (uint32_t at = dirNode.firstFile; at != 0;) {
      VFS::FileRecord record;
      if (names.size() > budget || !RecordAt(image, at, &record)) {
        Fail(when + ": the file list of " + dir + " leaves the file or does not end");
      }
      names.push_back(VFS::FieldText(record.name));
      at = record.nextInDir;
    }
    std::sort(names.begin(), names.end());
    // The model's names in `dir` sort together, from `dir` on.
    std::vector<std::string> want;
    for (auto it = model_.lower_bound(dir);
         it != model_.end() && it->first.compare(0, dir.size(), dir) == 0; ++it) {
      if (it->first.find('\\', dir.size()) == std::string::npos) want.push_back(it->first);
    }
    if (names != want) Fail(when + ": the file list of " + dir + " differs from the model");
  }

  // What a write of `name` could have changed: its lookup, record, bytes and (with `withList`)
  // directory list.
  void CheckStored(const std::string& name, const StoredFile& file, bool withList,
                   const When& when) {
    const std::string_view image = Image();
    const uint32_t at = package_->FindRecord(file.hostPath.c_str());
    VFS::FileRecord record;
    if (!RecordAt(image, at, &record)) {
      Fail(when + ": the index does not lead " + file.hostPath + " to a record");
    }
    if (VFS::FieldText(record.name) != name) {
      Fail(when + ": " + file.hostPath + " leads to the record of " + VFS::FieldText(record.name));
    }
    std::string_view data;
    if (record.size != file.bytes.size() || record.storedSize != record.size ||
        !DataOf(image, at, record, &data) || !SameBytes(data, file.bytes)) {
      Fail(when + ": the record of " + name + " holds other bytes");
    }
    ReadBack(file.hostPath, file.bytes, when);
    if (withList) CheckList(record.dirNodeOffset, DirectoryOf(name), when);
  }

  // The list of `dir`, reached through the record of a file still stored there (if any).
  void CheckDirectory(const std::string& dir, const When& when) {
    for (const auto& [name, file] : model_) {
      if (file.hostPath.empty() || DirectoryOf(name) != dir) continue;
      VFS::FileRecord record;
      if (!RecordAt(Image(), package_->FindRecord(file.hostPath.c_str()), &record)) {
        Fail(when + ": the index does not lead " + file.hostPath + " to a record");
      }
      CheckList(record.dirNodeOffset, dir, when);
      return;
    }
  }

  // The whole package.
  void Check(const When& when) {
    if (!checked_ || package_ == nullptr) return;
    const std::string_view image = Image();
    std::vector<VFS::Violation> found =
        VFS::VerifyPackageImage(reinterpret_cast<const uint8_t*>(image.data()), image.size());
    if (!found.empty()) {
      std::string text = when + ": the package breaks " + std::to_string(found.size()) + " rule(s)";
      for (size_t i = 0; i < found.size() && i < 20; ++i) {
        text += "\n  " + VFS::DescribeViolation(found[i]);
      }
      Fail(text);
    }
    CheckCounters(when, image);
    // Every record along the file lists of the directory map, read from the file's bytes.
    package_->EnsureDirTree();
    // A record met twice (a list that loops, two lists that meet) shows as a name listed twice.
    const size_t check = ++fullChecks_;
    const uint64_t budget = image.size() / sizeof(VFS::FileRecord) + 1;
    for (const auto& entry : package_->dirMap()) {
      uint32_t at = entry.second.firstFile;
      for (uint64_t steps = 0; at != 0 && steps < budget; ++steps) {
        VFS::FileRecord record;
        if (!RecordAt(image, at, &record)) Fail(when + ": a file list leaves the file");
        const std::string name = VFS::FieldText(record.name);
        auto model = model_.find(name);
        if (model == model_.end()) Fail(when + ": " + name + " is listed");
        if (model->second.listedIn == check) Fail(when + ": two listed records are named " + name);
        model->second.listedIn = check;
        model->second.listedAt = at;
        std::string_view data;
        if (record.size != model->second.bytes.size() || !DataOf(image, at, record, &data) ||
            !SameBytes(data, model->second.bytes)) {
          Fail(when + ": " + name + " lists other bytes");
        }
        at = record.nextInDir;
      }
    }
    const StoredFile* readBack = nullptr;
    size_t reachable = 0;
    for (const auto& [name, file] : model_) {
      if (file.listedIn != check) Fail(when + ": " + name + " is not in its directory's list");
      if (file.hostPath.empty()) continue;
      // The lookup by path (Hfopen, FileExist) reaches the very record the list holds, whose bytes
      // were just compared.
      if (package_->FindRecord(file.hostPath.c_str()) != file.listedAt) {
        Fail(when + ": the index does not lead " + file.hostPath + " to its record");
      }
      if (reachable++ == (check - 1) % (model_.size() + 1)) readBack = &file;
    }
    if (readBack != nullptr) ReadBack(readBack->hostPath, readBack->bytes, when);
  }

  // What AddFile must return for a path whose relative name is `rel`: 2 without the root
  // prefix, 5 without a directory or for a name longer than 127 characters, else 0.
  static int ExpectedAdd(const std::optional<std::string>& rel) {
    if (!rel) return 2;
    if (rel->size() > VFS::kMaxNameLength || rel->find('\\') == std::string::npos) return 5;
    return 0;
  }

  // With `withList` false the caller checks the directory's list itself, after a run of adds.
  void Store(const std::string& hostPath, const std::string& data, bool withList = true) {
    // Enough adds to grow the index of a created package by two blocks, and a bound on the time
    // one input takes.
    if (adds_ >= kMaxAdds) return;
    ++adds_;
    vfs_fuzz::WriteInput("src.bin", reinterpret_cast<const uint8_t*>(data.data()), data.size());
    std::optional<std::string> rel =
        VFS::NormalizePath(hostPath.c_str(), prefix_.c_str(), VFS::PrefixMode::kRequirePrefix);
    const int expected = ExpectedAdd(rel);
    if (expected != 0) {
      Remember();
    } else {
      savedValid_ = false;
    }
    const int rc = VFS::AddFile(hostPath.c_str(), "src.bin", pak_.c_str());
    if (!checked_) return;
    // A package taken from the input may lack the root node every directory hangs from.
    const bool mayRefuse = !created_ && expected == 0 && rc == 5;
    if (rc != expected && !mayRefuse) {
      Fail("AddFile(" + hostPath + ") returned " + std::to_string(rc) + ", not " +
           std::to_string(expected));
    }
    const When when("AddFile", hostPath);
    if (rc == 0) {
      const StoredFile& file = model_[*rel] = {hostPath, data};
      CheckStored(*rel, file, withList, when);
    } else if (rc == expected) {
      Unchanged(when);
    }
  }

  void Add(Input& in) {
    static const char* const kDirs[] = {"a", "tex", "snd", "x"};
    static const char* const kFiles[] = {"x.dds", "y.txt", "z.bin", "readme",
                                         "a.tga", "b.TXT", "c.d.e", "x"};
    const uint8_t dirBits = in.Byte();
    const uint8_t fileBits = in.Byte();
    const uint8_t sizeClass = in.Byte();
    const uint8_t sizeParam = in.Byte();
    const uint8_t seed = in.Byte();
    const uint8_t style = in.Byte();
    std::string name;
    const int depth = 1 + (dirBits & 3);
    for (int i = 0; i < depth; ++i) name += std::string(kDirs[(dirBits >> (2 + 2 * i)) & 3]) + "\\";
    name += kFiles[fileBits & 7];
    // Sizes around the places where the add path changes course: empty, one chunk of 8192 bytes
    // and its edges, and free slots with just less or just more than 1332 spare bytes.
    size_t size = 0;
    switch (sizeClass & 7) {
      case 0:
        size = 0;
        break;
      case 1:
        size = 1 + sizeParam % 16;
        break;
      case 2:
        size = sizeParam;
        break;
      case 3:
        size = 300 + sizeParam * 4u;
        break;
      case 4:
        size = 1332 - 64 + sizeParam;
        break;
      case 5:
        size = 8192 - 128 + sizeParam;
        break;
      case 6:
        size = 8192 * 2 + sizeParam * 16u;
        break;
      default:
        size = 2000 + sizeParam * 8u;
        break;
    }
    std::string host;
    switch (style & 3) {
      case 0:
        host = prefix_ + name;
        break;
      case 1:
        host = prefix_ + name;
        for (char& c : host) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        break;
      case 2:
        host = prefix_ + name;
        std::replace(host.begin(), host.end(), '\\', '/');
        break;
      default:
        host = "junk/" + prefix_ + name;
        break;
    }
    Store(host, Content(size, seed));
  }

  void AddOddName(uint8_t which, uint8_t size) {
    static const std::string names[] = {
        "noslash.txt",
        "\\lead.txt",
        "a\\\\\\b\\c.txt",
        "a//b//c.txt",
        "a\\b\\",
        std::string(123, 'n') + "\\f.t",  // 127 characters
        std::string(124, 'n') + "\\f.t",  // 128 characters
        std::string(200, 'm') + "\\f",
        "",
        "..\\up\\f.txt",
        "a\\.\\b.txt",
        "sp ace\\\xc3\xa9t\xe9.txt",
        "a\\x.dds\\inner.txt",
        "A\\B\\C.TXT",
        "tex\\x\\",
        "\\",
    };
    const std::string& name = names[which % (sizeof(names) / sizeof(names[0]))];
    // With `which` >= 128 the root prefix is left out, so that a package with a prefix refuses it.
    Store(which >= 128 ? name : prefix_ + name, Content(size, which));
  }

  void AddMany(uint8_t count, uint8_t seed) {
    const int n = 1 + count % 80;
    for (int i = 0; i < n; ++i) {
      const std::string name = "many" + std::to_string(seed % 4) + "\\f" + std::to_string(seed) +
                               "_" + std::to_string(i);
      Store(prefix_ + name, Content(static_cast<size_t>(i) * 3, static_cast<uint8_t>(seed + i)),
            false);
    }
    // The run's directory, then the whole package.
    CheckDirectory("many" + std::to_string(seed % 4) + "\\", "after a run of adds");
    Check("after a run of adds");
  }

  // The model entry `which` picks among those with a host path, or null for `which` past them.
  const std::pair<const std::string, StoredFile>* Pick(uint8_t which) {
    std::vector<const std::pair<const std::string, StoredFile>*>& reachable = picks_;
    reachable.clear();
    for (const auto& entry : model_) {
      if (!entry.second.hostPath.empty()) reachable.push_back(&entry);
    }
    if (reachable.empty()) return nullptr;
    size_t i = which % (reachable.size() + 1);
    return i < reachable.size() ? reachable[i] : nullptr;
  }

  void Delete(uint8_t which) {
    const auto* entry = Pick(which);
    const std::string host = entry ? entry->second.hostPath : prefix_ + "not\\stored.bin";
    const bool stored = entry != nullptr || model_.count("not\\stored.bin") != 0;
    const std::string name = entry ? entry->first : std::string("not\\stored.bin");
    if (!stored) {
      Remember();
    } else {
      savedValid_ = false;
    }
    const int rc = VFS::DelFile(host.c_str(), nullptr);
    if (!checked_) return;
    const When when("DelFile", host);
    if (rc != (stored ? 0 : 1)) Fail("DelFile(" + host + ") returned " + std::to_string(rc));
    if (!stored) {
      Unchanged(when);
      return;
    }
    model_.erase(name);
    if (package_->FindRecord(host.c_str()) != 0)
      Fail(when + ": the index still leads it somewhere");
    if (VFS::FileExist(host.c_str())) Fail(when + ": FileExist still says yes");
    CheckDirectory(DirectoryOf(name), when);
  }

  void Read(uint8_t which, uint8_t where) {
    const auto* entry = Pick(which);
    if (entry == nullptr) return;
    const std::string& data = entry->second.bytes;
    VFS::IFile* file = VFS::Hfopen(entry->second.hostPath.c_str(), "rb", nullptr);
    if (file == nullptr) {
      if (checked_) Fail("Hfopen(" + entry->second.hostPath + ") failed");
      return;
    }
    // Read in pieces of a size picked by `where`, then seek, read a byte and a line.
    std::string got;
    char buffer[4096];
    const uint32_t piece = 1 + where * 13u;
    while (uint32_t n = VFS::Hfread(buffer, 1, std::min<uint32_t>(piece, sizeof buffer), file)) {
      got.append(buffer, n);
      if (got.size() > data.size() + sizeof buffer) break;
    }
    const uint32_t at = static_cast<uint32_t>(data.size() * where / 255);
    const int seek = VFS::Hfseek(file, at, SEEK_SET);
    const int c = VFS::Hfgetc(file);
    VFS::Hfseek(file, at, SEEK_SET);
    char* line = VFS::Hfgets(buffer, sizeof buffer, file);
    const bool eof = VFS::Hfeof(file) != 0;
    VFS::Hfclose(file);
    if (!checked_) return;
    if (got != data) Fail("reading " + entry->first + " in pieces gave other bytes");
    if (seek != 0) Fail("seek inside " + entry->first + " refused");
    const int wantC = at < data.size() ? static_cast<unsigned char>(data[at]) : EOF;
    if (c != wantC) Fail("Hfgetc after a seek in " + entry->first);
    if (at < data.size()) {
      size_t end = data.find('\n', at);
      std::string want = data.substr(
          at, std::min<size_t>(end == std::string::npos ? data.size() - at : end + 1 - at,
                               sizeof buffer - 1));
      if (line == nullptr || std::string(line) != want) {
        // A line holding a NUL byte ends early in the C string: compare only that far.
        if (line == nullptr || want.compare(0, std::strlen(line), line) != 0) {
          Fail("Hfgets after a seek in " + entry->first);
        }
      }
    } else if (line != nullptr || !eof) {
      Fail("Hfgets at the end of " + entry->first);
    }
  }

  void Search(uint8_t which, uint8_t extChoice) {
    static const char* const kExts[] = {nullptr, "dds", "TXT", "bin", "", "e"};
    const char* ext = kExts[extChoice % (sizeof(kExts) / sizeof(kExts[0]))];
    const auto* entry = Pick(which);
    const std::string dir = entry ? DirectoryOf(entry->first) : std::string("no\\such\\");
    const std::string host = prefix_ + dir;
    std::vector<std::string> names;
    for (VFS::IFile* f = VFS::FindFileInDir(host.c_str(), ext, nullptr); f != nullptr;
         f = VFS::FindNextFileInDir(f, ext)) {
      names.push_back(f->GetName());
      if (names.size() > model_.size() + 1000) {
        VFS::Hfclose(f);
        if (checked_) Fail("the listing of " + dir + " does not end");
        break;
      }
    }
    if (!checked_ || entry == nullptr) return;
    // The directory names that reach `dir` through normalization are its own only when it
    // round-trips; otherwise the search may land elsewhere.
    std::optional<std::string> normalized =
        VFS::NormalizePath(host.c_str(), prefix_.c_str(), VFS::PrefixMode::kWholeIfAbsent);
    if (!normalized || *normalized != dir) return;
    std::vector<std::string> want;
    for (const auto& e : model_) {
      if (DirectoryOf(e.first) == dir && MatchesExtension(e.first, ext)) want.push_back(e.first);
    }
    std::sort(names.begin(), names.end());
    if (names != want) Fail("the listing of " + dir + " differs from the model");
  }

  void Exist(uint8_t which) {
    const auto* entry = Pick(which);
    const std::string host = entry ? entry->second.hostPath : prefix_ + "not\\stored.bin";
    const bool exists = VFS::FileExist(host.c_str());
    if (checked_ && exists != (entry != nullptr || model_.count("not\\stored.bin") != 0)) {
      Fail("FileExist(" + host + ") is wrong");
    }
  }

  void Restart() {
    VFS::ShutdownVFS();
    package_ = nullptr;
    if (!Register() && checked_) Fail("the package no longer opens");
  }

  std::string pak_;
  bool created_;
  bool checked_ = false;
  VFS::Package* package_ = nullptr;
  std::string prefix_;
  std::map<std::string, StoredFile> model_;
  std::string saved_;        // the package file, as Remember kept it
  bool savedValid_ = false;  // saved_ is what the file holds
  size_t fullChecks_ = 0;
  std::vector<const std::pair<const std::string, StoredFile>*> picks_;  // Pick's, kept for its room
  int adds_ = 0;
};

}  // namespace

// Every stored file prints a line on standard output; libFuzzer reports on standard error.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  vfs_fuzz::UseMemoryFiles();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const uint8_t base = in.Byte();
  std::string image;
  const bool created = base % 2 == 0;
  if (created) {
    image = CreatedPackage(in.Byte() % vfs_fuzz::kPrefixCount);
  } else {
    size_t length = in.Byte();
    length |= static_cast<size_t>(in.Byte()) << 8;
    image = in.Bytes(length);
    // The checker is fuzzed as well, on the image as it came.
    VFS::VerifyPackageImage(reinterpret_cast<const uint8_t*>(image.data()), image.size());
  }
  const std::string pak =
      vfs_fuzz::WriteInput("ops.pak", reinterpret_cast<const uint8_t*>(image.data()), image.size());
  {
    Harness harness(pak, created);
    if (harness.Start()) {
      harness.Run(in);
    } else if (created) {
      Fail("the created package does not open");
    }
  }
  VFS::ShutdownVFS();
  vfs_fuzz::RemoveFile(pak);
  return 0;
}
