// fuzz_damage - a write into a damaged package never destroys what it did not mean to touch.
//
// The input (damage_input.h) picks a sound package (damage_package.h), damages one or two of its
// 32-bit fields and makes one to three writes through the public API: adds of new files, adds
// over stored files, deletes. The package lives alone in the package directory and is opened by
// InitVFS. Before the writes every stored file is read whole; those that read correctly (found,
// their own record, their size and bytes) are the files the writes must leave alone. The promise,
// checked in the session and again after ShutdownVFS and InitVFS:
//   - every file that read correctly and was not written reads the same,
//   - every AddFile that returned 0 reads back its new bytes,
//   - every DelFile that returned 0 stays deleted.
// A write may refuse the damaged package with any result code; a write's own target is free to
// read differently once that write failed. Nothing may crash, hang or trip a sanitizer.
//
// A broken promise prints the case and aborts, which libFuzzer records as a crash. With
// VFS_DAMAGE_FINDINGS set to a directory the target goes on instead, and keeps each such input
// there with its description appended to findings.txt (for surveys of a library known to lose
// files). With VFS_ROBUSTNESS_FIGURES set, the counts of the run are appended to that file at exit
// as one "damage" line for scripts/robustness_report.py.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "damage_input.h"
#include "damage_package.h"
#include "fuzz_support.h"
#include "vfs.h"

namespace {

using vfs_fuzz::SoundPackage;

constexpr const char* kDamageNames[] = {"bit flip",     "small delta", "another record",
                                        "inside a record", "240",      "0",
                                        "past the end", "huge"};
static_assert(sizeof(kDamageNames) / sizeof(kDamageNames[0]) == vfs_fuzz::kDamageCount);

// Counts over the whole run, for the figures line.
struct Figures {
  uint64_t executions = 0;
  uint64_t damaged = 0;       // inputs whose damage changed the package
  uint64_t notOpened = 0;     // damaged packages that did not open
  uint64_t filesChecked = 0;  // files that read correctly before the writes
  uint64_t lost = 0;          // files that read correctly, were not written and then did not
  uint64_t addsLost = 0;      // adds that returned 0 and did not read back
  uint64_t deletesBack = 0;   // deletes that returned 0 whose file came back
  std::map<int, uint64_t> addCodes, deleteCodes;  // result code -> writes
  std::map<std::string, uint64_t> outcomes;       // case outcome -> inputs
};
Figures g_figures;

std::string Codes(const std::map<int, uint64_t>& codes) {
  std::string out;
  for (const auto& [code, n] : codes) {
    out += (out.empty() ? "" : ",") + std::to_string(code) + ":" + std::to_string(n);
  }
  return out;
}

void WriteFigures() {
  const char* path = std::getenv("VFS_ROBUSTNESS_FIGURES");
  if (path == nullptr || *path == '\0') return;
  FILE* out = std::fopen(path, "a");
  if (out == nullptr) return;
  const Figures& f = g_figures;
  std::string line = "damage executions=" + std::to_string(f.executions) +
                     " damaged=" + std::to_string(f.damaged) +
                     " not_opened=" + std::to_string(f.notOpened) +
                     " files_checked=" + std::to_string(f.filesChecked) +
                     " lost=" + std::to_string(f.lost) +
                     " adds_lost=" + std::to_string(f.addsLost) +
                     " deletes_back=" + std::to_string(f.deletesBack) +
                     " add_codes=" + Codes(f.addCodes) + " delete_codes=" + Codes(f.deleteCodes);
  for (const auto& [outcome, n] : f.outcomes) {
    line += " \"outcome:" + outcome + "=" + std::to_string(n) + "\"";
  }
  std::fprintf(out, "%s\n", line.c_str());
  std::fclose(out);
}

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t Word() {
    const uint16_t lo = Byte();
    return static_cast<uint16_t>(lo | Byte() << 8);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", v);
  return text;
}

// `text` with every byte outside printable ASCII as \xNN: damaged names hold any bytes.
std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    }
  }
  return out;
}

// The package's root prefix, lower-cased, as the damaged header holds it: an add stores a path
// under what follows its first occurrence, so a damaged prefix changes the stored name.
std::string g_rootPrefix;

void NoteRootPrefix(const std::string& image) {
  g_rootPrefix.clear();
  for (size_t i = 48; i < 48 + 192 && i < image.size() && image[i] != '\0'; ++i) {
    const char c = image[i];
    g_rootPrefix += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
}

// The name an add of `path` stores.
std::string StoredName(const std::string& path) {
  const size_t at = g_rootPrefix.empty() ? std::string::npos : path.find(g_rootPrefix);
  return at == std::string::npos ? path : path.substr(at + g_rootPrefix.size());
}

// Why `name` does not read as `want`, or "" when it does: found, through its own record, with
// exactly the bytes of `want`. Reads at most one byte more than `want` holds.
std::string Misread(const std::string& name, const std::string& want) {
  VFS::IFile* file = VFS::Hfopen(name.c_str(), "rb", nullptr);
  if (file == nullptr) return "is not found";
  std::string why;
  const std::string stored = file->GetName();
  const uint32_t size = file->GetSize();
  if (stored != name && stored != StoredName(name)) {
    why = "opens a record named \"" + Printable(stored) + "\"";
  } else if (size != want.size()) {
    why = "has size " + std::to_string(size) + ", not " + std::to_string(want.size());
  } else {
    std::string got(want.size() + 1, '\0');
    got.resize(VFS::Hfread(&got[0], 1, static_cast<uint32_t>(got.size()), file));
    if (got.size() != want.size()) {
      why = "reads " + std::to_string(got.size()) + " bytes";
    } else if (got != want) {
      why = "reads other bytes";
    }
  }
  VFS::Hfclose(file);
  return why;
}

class Case {
 public:
  Case(const uint8_t* data, size_t size) : in_(data, size), data_(data), size_(size) {}

  void Run() {
    const uint8_t recipe = in_.Byte();
    const SoundPackage& sound = vfs_fuzz::RecipePackage(recipe);
    story_ = "recipe " + std::to_string(recipe) + " (" + sound.summary + ")";
    std::string image = sound.image;
    const int damages = 1 + (in_.Byte() & 1);
    for (int i = 0; i < damages; ++i) Damage(sound, &image);
    const bool damaged = image != sound.image;
    NoteRootPrefix(image);
    vfs_fuzz::WritePackage(image);
    ++g_figures.executions;
    g_figures.damaged += damaged;

    const bool opened = VFS::InitVFS() == 1;
    for (const auto& [name, bytes] : sound.files) {
      if (Misread(name, bytes).empty()) expect_[name] = bytes;
    }
    g_figures.filesChecked += expect_.size();

    std::vector<std::string> names;
    for (const auto& entry : sound.files) names.push_back(entry.first);
    const int writes = 1 + in_.Byte() % vfs_fuzz::kMaxWrites;
    int refused = 0;
    for (int k = 0; k < writes; ++k) refused += Write(k, sound, &names) != 0;

    Check("in the session");
    VFS::ShutdownVFS();
    VFS::InitVFS();
    Check("after a restart");
    VFS::ShutdownVFS();

    const char* outcome = !losses_.empty()   ? "files lost"
                          : !damaged          ? "damage left the package as it was"
                          : !opened           ? "the package did not open"
                          : refused == writes ? "every write refused"
                          : refused != 0      ? "some writes refused"
                                              : "every write done";
    ++g_figures.outcomes[outcome];
    g_figures.notOpened += !opened;
    if (!losses_.empty()) Report();
  }

 private:
  void Damage(const SoundPackage& sound, std::string* image) {
    const uint16_t site = in_.Word();
    const uint8_t how = in_.Byte() % vfs_fuzz::kDamageCount;
    const uint16_t param = in_.Word();
    const uint32_t size = static_cast<uint32_t>(image->size());
    uint32_t at = 0;
    std::string what = "arbitrary offset";
    if ((site & vfs_fuzz::kArbitrarySite) == vfs_fuzz::kArbitrarySite) {
      const uint32_t a = (site & 0x0fffu) << 4 | param >> 12;
      at = static_cast<uint32_t>(uint64_t{a} * (size - 3) >> 16);
    } else {
      const vfs_fuzz::FieldSite& field = sound.fields[site % sound.fields.size()];
      at = field.offset;
      what = field.what;
    }
    uint32_t old = 0;
    std::memcpy(&old, image->data() + at, 4);
    uint32_t value = old;
    const uint32_t record = sound.records[param % sound.records.size()];
    switch (how) {
      case vfs_fuzz::kFlipBit:
        value = old ^ (1u << (param % 32));
        break;
      case vfs_fuzz::kDelta:
        value = old + (param % 32 == 16 ? 16u : static_cast<uint32_t>(param % 32) - 16u);
        break;
      case vfs_fuzz::kOtherRecord:
        value = record;
        break;
      case vfs_fuzz::kInsideRecord:
        value = record + 4 * (1 + (param >> 8) % 15);
        break;
      case vfs_fuzz::kIndexStartValue:
        value = 240;
        break;
      case vfs_fuzz::kZeroValue:
        value = 0;
        break;
      case vfs_fuzz::kPastEnd:
        value = size + param % 8192;
        break;
      default:
        value = param & 1 ? 0x80000000u : 0xffffffffu - param % 256;
        break;
    }
    std::memcpy(&(*image)[at], &value, 4);
    story_ += "; damaged " + what + " at " + std::to_string(at) + ": " + Hex(old) + " -> " +
              Hex(value) + " (" + kDamageNames[how] + ")";
  }

  // One write; returns its result code.
  int Write(int k, const SoundPackage& sound, std::vector<std::string>* names) {
    const uint8_t kind = in_.Byte() % vfs_fuzz::kWriteCount;
    const uint8_t which = in_.Byte();
    const uint8_t sizeClass = in_.Byte();
    const uint8_t seed = in_.Byte();
    std::string name;
    switch (kind) {
      case vfs_fuzz::kAddNew:
        name = sound.dirs[which % sound.dirs.size()] + "n" + std::to_string(k) + ".dat";
        break;
      case vfs_fuzz::kAddNewDir:
        name = "new" + std::to_string(which % 3) + "\\" + (which & 4 ? "deep\\" : "") + "n" +
               std::to_string(k) + ".dat";
        break;
      default:
        name = (*names)[which % names->size()];
        break;
    }
    int rc = 0;
    expect_.erase(name);
    if (kind == vfs_fuzz::kDelete) {
      rc = VFS::DelFile(name.c_str(), nullptr);
      ++g_figures.deleteCodes[rc];
      if (rc == 0) expect_[name] = std::nullopt;
      story_ += "; DelFile(" + name + ") = " + std::to_string(rc);
      return rc;
    }
    // Sizes around the places where an add changes course: empty, a free slot with spare room
    // below and above 1332 bytes, one chunk of 8192 bytes, several chunks.
    static const uint32_t kBase[] = {0, 1, 300, 1300, 5000};
    static const uint32_t kStep[] = {0, 0, 4, 8, 40};
    const uint32_t cls = sizeClass % 5;
    const size_t size = kBase[cls] + kStep[cls] * seed + (cls == 1 ? seed % 64 : 0);
    const std::string bytes = vfs_fuzz::Content("w" + std::to_string(k) + name, size);
    const std::string source =
        vfs_fuzz::WriteInput("write_source.bin", reinterpret_cast<const uint8_t*>(bytes.data()),
                             bytes.size());
    rc = VFS::AddFile(name.c_str(), source.c_str(), nullptr);
    ++g_figures.addCodes[rc];
    if (rc == 0) {
      expect_[name] = bytes;
      added_.insert(name);
      names->push_back(name);
    }
    story_ += "; AddFile(" + name + ", " + std::to_string(size) + " bytes) = " + std::to_string(rc);
    return rc;
  }

  // A loss is reported once, where it is first seen: the file leaves the expectations.
  void Check(const char* when) {
    std::vector<std::string> gone;
    for (const auto& [name, want] : expect_) {
      std::string loss;
      if (want) {
        const std::string why = Misread(name, *want);
        if (why.empty()) continue;
        if (added_.count(name) != 0) {
          ++g_figures.addsLost;
          loss = "the add of " + name + " returned 0, but " + when + " it " + why;
        } else {
          ++g_figures.lost;
          loss = name + " read correctly before the writes, but " + when + " it " + why;
        }
      } else if (VFS::FileExist(name.c_str()) || Misread(name, "") != "is not found") {
        ++g_figures.deletesBack;
        loss = "the delete of " + name + " returned 0, but " + when + " it is back";
      } else {
        continue;
      }
      losses_.push_back(loss);
      gone.push_back(name);
    }
    for (const std::string& name : gone) expect_.erase(name);
  }

  void Report() {
    std::string text = story_;
    for (const std::string& loss : losses_) text += "\n  " + loss;
    const char* dir = std::getenv("VFS_DAMAGE_FINDINGS");
    if (dir == nullptr || *dir == '\0') {
      WriteFigures();  // abort skips the exit handler, and the report counts this run's losses
      std::fprintf(stderr, "fuzz_damage: %s\n", text.c_str());
      std::fflush(stderr);
      std::abort();
    }
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size_; ++i) hash = (hash ^ data_[i]) * 16777619u;
    const std::string path = std::string(dir) + "/" + Hex(hash).substr(2);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(data_, 1, size_, f);
      std::fclose(f);
    }
    if (FILE* f = std::fopen((std::string(dir) + "/findings.txt").c_str(), "a")) {
      std::fprintf(f, "%s: %s\n", Hex(hash).substr(2).c_str(), text.c_str());
      std::fclose(f);
    }
  }

  Input in_;
  const uint8_t* data_;
  size_t size_;
  std::string story_;                                          // the case, for a report
  std::map<std::string, std::optional<std::string>> expect_;  // name -> bytes, or deleted
  std::set<std::string> added_;                                // adds that returned 0
  std::vector<std::string> losses_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every stored file prints a line on standard output; libFuzzer reports on standard error.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  vfs_fuzz::UseMemoryFiles();
  std::atexit(WriteFigures);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Case(data, size).Run();
  return 0;
}
