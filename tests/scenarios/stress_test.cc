// stress_test.cc - many threads on one package through the exported calls only: readers that hold
// handles and read them in every way, a writer that replaces, deletes and re-adds files while it
// holds handles of its own, two listers and a mounter, all at once.
//
// Every stored file's bytes say which file and which version they are: a first line
// "d/f03.bin v7 size 4711\n", then a pattern made from (name, version). A reader can thus tell a
// whole version from a torn one or from bytes of another file, and knows from the writer's history
// which versions an open may have found.
//
// The run is seeded and has a fixed budget (the writer's operations; the others run until the
// writer is done): VFS_STRESS_SEED picks the seed (default 1), VFS_STRESS_SCALE multiplies the
// budget (default 1). Every failure names the seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/package_builder.h"
#include "support/stored_files.h"
#include "support/test_env.h"
#include "support/verify_assert.h"
#include "vfs.h"

namespace vfs_test {
namespace {

constexpr int kReaders = 4;
constexpr int kWriterOps = 240;       // at scale 1
constexpr int kMinReaderOps = 400;    // per reader, also when the writer is done sooner
constexpr size_t kHeldPerThread = 3;  // handles a reader or the writer keeps open at once
constexpr uint32_t kMaxSize = 100 * 1024;

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 10);
}

uint64_t Mix(uint64_t x) {  // splitmix64's finalizer
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// A version of a stored file: 0 is no file (deleted).
struct Version {
  uint32_t number = 0;
  uint32_t size = 0;
  bool operator==(const Version& o) const { return number == o.number && size == o.size; }
};

std::string Header(const std::string& name, Version v) {
  return name + " v" + std::to_string(v.number) + " size " + std::to_string(v.size) + "\n";
}

// The bytes of one version of one file, byte by byte.
class Content {
 public:
  Content(const std::string& name, Version v)
      : header_(Header(name, v)), seed_(Mix(std::hash<std::string>()(name) ^ v.number)) {}
  uint8_t At(uint32_t offset) const {
    if (offset < header_.size()) return static_cast<uint8_t>(header_[offset]);
    return static_cast<uint8_t>(Mix(seed_ + offset / 8) >> (8 * (offset % 8)));
  }
  std::string Bytes(uint32_t size) const {
    std::string s(size, '\0');
    for (uint32_t i = 0; i < size; ++i) s[i] = static_cast<char>(At(i));
    return s;
  }
  // Empty when `data` is what the file holds at `offset`; else where it first differs.
  std::string Mismatch(const char* data, uint32_t offset, uint32_t n) const {
    for (uint32_t i = 0; i < n; ++i) {
      if (static_cast<uint8_t>(data[i]) != At(offset + i))
        return "byte " + std::to_string(offset + i) + " differs from " + header_.substr(0, 30);
    }
    return "";
  }

 private:
  std::string header_;
  uint64_t seed_;
};

// A size whose file still holds its own first line: from a few dozen bytes to kMaxSize, spread
// evenly over the orders of magnitude.
uint32_t PickSize(std::mt19937_64& rng, const std::string& name, uint32_t number) {
  double exponent = std::uniform_real_distribution<double>(0, std::log2(double(kMaxSize)))(rng);
  uint32_t size = static_cast<uint32_t>(std::exp2(exponent));
  for (int i = 0; i < 2; ++i) {
    size = std::max<uint32_t>(size, static_cast<uint32_t>(Header(name, {number, size}).size()));
  }
  return size;
}

// The writes of one name, in order. states_[k] is the version that the k-th write left (state 0
// is the package as built). A write appends its state when it starts and sets finished_ once its
// call has returned; a thread that reads Finished() before a call and Started() after it knows
// that the call found one of the states between the two.
class History {
 public:
  explicit History(Version initial) : states_{initial} {}
  size_t Finished() const {
    std::lock_guard<std::mutex> lock(mu_);
    return finished_;
  }
  size_t Started() const {
    std::lock_guard<std::mutex> lock(mu_);
    return states_.size() - 1;
  }
  Version Current() const {
    std::lock_guard<std::mutex> lock(mu_);
    return states_[finished_];
  }
  void Begin(Version v) {
    std::lock_guard<std::mutex> lock(mu_);
    states_.push_back(v);
  }
  void End() {
    std::lock_guard<std::mutex> lock(mu_);
    finished_ = states_.size() - 1;
  }
  bool Saw(size_t from, size_t to, Version v) const {
    std::lock_guard<std::mutex> lock(mu_);
    for (size_t k = from; k <= to && k < states_.size(); ++k) {
      if (states_[k] == v) return true;
    }
    return false;
  }
  bool SawLive(size_t from, size_t to) const {
    std::lock_guard<std::mutex> lock(mu_);
    for (size_t k = from; k <= to && k < states_.size(); ++k) {
      if (states_[k].number != 0) return true;
    }
    return false;
  }
  std::string Window(size_t from, size_t to) const {
    std::lock_guard<std::mutex> lock(mu_);
    std::string s;
    for (size_t k = from; k <= to && k < states_.size(); ++k) {
      s += (s.empty() ? "" : ", ") + (states_[k].number == 0
                                          ? std::string("deleted")
                                          : "v" + std::to_string(states_[k].number));
    }
    return "{" + s + "}";
  }

 private:
  mutable std::mutex mu_;
  std::vector<Version> states_;
  size_t finished_ = 0;
};

// What every thread shares.
struct Shared {
  uint64_t seed = 1;
  std::string mainPackage;         // as given to AddFile
  std::string extraPackage;        // the mounter's
  std::vector<std::string> names;  // "d/f00.bin", ...
  std::vector<std::unique_ptr<History>> history;
  std::atomic<uint64_t> writesStarted{0}, writesFinished{0};
  // The mounter's calls, which may change the search order, counted as the writes are.
  std::atomic<uint64_t> reordersStarted{0}, reordersFinished{0};
  std::atomic<bool> writerDone{false};
  std::atomic<bool> mounterDone{false};
  // What the run went through, for its summary line.
  std::atomic<uint64_t> opens{0}, racingOpens{0}, outlived{0}, listings{0}, mounts{0};
  std::atomic<bool> failed{false};
  std::mutex failuresMu;
  std::vector<std::string> failures;

  void Fail(const std::string& who, const std::string& what) {
    std::lock_guard<std::mutex> lock(failuresMu);
    if (failures.size() < 20) failures.push_back(who + ": " + what);
    failed = true;
  }
  int IndexOf(const std::string& name) const {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return static_cast<int>(i);
    }
    return -1;
  }
};

// Bytes of a line as text for a message: printable ASCII as it is, others as \xNN.
std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

std::string HostName(const char* stored) {
  std::string s = stored;
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

// One open handle and what its holder knows of it.
struct Held {
  VFS::IFile* file = nullptr;
  int name = 0;
  Version version;
  std::optional<Content> content;
  uint32_t pos = 0;
  size_t openedAfter = 0;  // the writes of its name that had started when it was opened
};

// The reading half that readers and the writer share: opening with the history's check, and one
// random operation on a held handle with its bytes checked.
class HandleUser {
 public:
  HandleUser(Shared& run, std::string who, uint64_t stream)
      : run_(run), who_(std::move(who)), rng_(Mix(run.seed * 1000003 + stream)) {}

  std::mt19937_64& rng() { return rng_; }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  uint32_t Uniform(uint32_t lo, uint32_t hi) {  // [lo, hi]
    return std::uniform_int_distribution<uint32_t>(lo, hi)(rng_);
  }

  // Opens names[name]; a handle whose first line and size fit a version the history allows, or
  // nullopt (also when it rightly found nothing).
  std::optional<Held> Open(int name) {
    const History& h = *run_.history[name];
    const std::string& path = run_.names[name];
    const size_t from = h.Finished();
    VFS::IFile* f = VFS::Hfopen(path.c_str(), "rb", nullptr);
    const size_t to = h.Started();
    ++run_.opens;
    if (from != to) ++run_.racingOpens;
    if (f == nullptr) {
      if (h.Saw(from, to, Version{})) return std::nullopt;
      Fail("Hfopen(" + path + ") found nothing (" + VFS::LastErrorMessage() + ") while it held " +
           h.Window(from, to));
      return std::nullopt;
    }
    Held held;
    held.file = f;
    held.name = name;
    held.openedAfter = to;
    if (HostName(f->GetName()) != path) Fail("Hfopen(" + path + ") opened " + f->GetName());
    const uint32_t size = f->GetSize();
    char line[96];
    if (VFS::Hfgets(line, sizeof line, f) == nullptr) {
      Fail("Hfgets found no first line in " + path + " of size " + std::to_string(size));
      VFS::Hfclose(f);
      return std::nullopt;
    }
    unsigned number = 0, recorded = 0;
    const std::string first = line;
    if (first.compare(0, path.size() + 1, path + " ") != 0 ||
        std::sscanf(line + path.size(), " v%u size %u", &number, &recorded) != 2 ||
        first != Header(path, {number, recorded})) {
      Fail("the first line of " + path + " is \"" + Printable(first) + "\"");
      VFS::Hfclose(f);
      return std::nullopt;
    }
    held.version = {number, recorded};
    if (recorded != size) {
      Fail(path + " v" + std::to_string(number) + " opened with size " + std::to_string(size) +
           ", its first line says " + std::to_string(recorded));
    } else if (!h.Saw(from, to, held.version)) {
      Fail("Hfopen(" + path + ") found v" + std::to_string(number) + " while it held " +
           h.Window(from, to));
    }
    held.content.emplace(path, held.version);
    held.pos = static_cast<uint32_t>(first.size());
    CheckTell(held);
    return held;
  }

  // One random operation on `held`, checked against its version's bytes.
  void Step(Held& held) {
    VFS::IFile* f = held.file;
    const uint32_t size = held.version.size;
    switch (Uniform(0, 9)) {
      case 0:
      case 1:
      case 2: {  // Hfread in bytes
        const uint32_t want = Chance(0.2) ? size : Uniform(1, Chance(0.5) ? 64 : 16384);
        Read(held, 1, want);
        break;
      }
      case 3:  // Hfread in items of 4 or 7 bytes
        Read(held, Chance(0.5) ? 4 : 7, Uniform(1, 2048));
        break;
      case 4: {  // Hfseek from the start, sometimes past the end
        const uint32_t to = Uniform(0, size + (Chance(0.1) ? 100 : 0));
        const int rc = VFS::Hfseek(f, to, SEEK_SET);
        if (rc != (to <= size ? 0 : -1)) Fail("Hfseek(SEEK_SET " + std::to_string(to) + ")", held);
        if (rc == 0) held.pos = to;
        CheckTell(held);
        break;
      }
      case 5: {  // Hfseek from here, either way
        const uint32_t to = Uniform(0, size);
        const uint32_t delta = to - held.pos;  // modulo 2^32: backwards is the two's complement
        if (VFS::Hfseek(f, delta, SEEK_CUR) != 0)
          Fail("Hfseek(SEEK_CUR)", held);
        else
          held.pos = to;
        CheckTell(held);
        break;
      }
      case 6: {  // Hfseek back from the end
        const uint32_t back = Uniform(0, size);
        if (VFS::Hfseek(f, 0u - back, SEEK_END) != 0)
          Fail("Hfseek(SEEK_END)", held);
        else
          held.pos = size - back;
        CheckTell(held);
        break;
      }
      case 7: {  // Hfgetc
        for (uint32_t n = Uniform(1, 40); n > 0; --n) {
          const int c = VFS::Hfgetc(f);
          const int expected = held.pos < size ? held.content->At(held.pos) : EOF;
          if (c != expected) {
            Fail("Hfgetc gave " + std::to_string(c) + ", not " + std::to_string(expected), held);
            return;
          }
          if (c != EOF) ++held.pos;
        }
        CheckTell(held);
        break;
      }
      case 8:  // Hfgets
        Gets(held, static_cast<int>(Uniform(2, 300)));
        break;
      default:  // Hfeof and Hftell
        if (VFS::Hfeof(f) != (held.pos >= size ? 1 : 0)) Fail("Hfeof", held);
        CheckTell(held);
        break;
    }
  }

  // Reads the whole file again from its start and closes the handle.
  void Finish(Held& held) {
    if (VFS::Hfseek(held.file, 0, SEEK_SET) != 0) Fail("Hfseek(0)", held);
    held.pos = 0;
    Read(held, 1, held.version.size + 10);
    if (held.pos != held.version.size) Fail("a whole read ended early", held);
    if (run_.history[held.name]->Started() != held.openedAfter) ++run_.outlived;
    VFS::Hfclose(held.file);
    held.file = nullptr;
  }

  // Keeps up to kHeldPerThread handles: opens, steps through or finishes one of them.
  void Juggle(std::vector<Held>& held) {
    if (held.empty() || (held.size() < kHeldPerThread && Chance(0.15))) {
      if (std::optional<Held> h = Open(Uniform(0, static_cast<uint32_t>(run_.names.size() - 1))))
        held.push_back(std::move(*h));
      return;
    }
    const size_t i = Uniform(0, static_cast<uint32_t>(held.size() - 1));
    if (Chance(0.05)) {
      Finish(held[i]);
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      Step(held[i]);
    }
  }

  void FinishAll(std::vector<Held>& held) {
    for (Held& h : held) Finish(h);
    held.clear();
  }

  void Fail(const std::string& what) { run_.Fail(who_, what); }

 protected:
  Shared& run_;

 private:
  void Fail(const std::string& what, const Held& held) {
    Fail(what + " on " + run_.names[held.name] + " v" + std::to_string(held.version.number) +
         " (size " + std::to_string(held.version.size) + ") at " + std::to_string(held.pos));
  }

  void CheckTell(const Held& held) {
    const int told = VFS::Hftell(held.file);
    if (told != static_cast<int>(held.pos)) Fail("Hftell gave " + std::to_string(told), held);
  }

  void Read(Held& held, uint32_t itemSize, uint32_t count) {
    const uint32_t size = held.version.size;
    buffer_.assign(static_cast<size_t>(itemSize) * count, '\0');
    const uint32_t items = VFS::Hfread(buffer_.data(), itemSize, count, held.file);
    const uint32_t available = size - std::min(size, held.pos);
    const uint32_t bytes = std::min<uint32_t>(itemSize * count, available);
    if (items != bytes / itemSize) {
      Fail("Hfread(" + std::to_string(itemSize) + ", " + std::to_string(count) + ") gave " +
               std::to_string(items) + " items",
           held);
      return;
    }
    const std::string bad = held.content->Mismatch(buffer_.data(), held.pos, bytes);
    if (!bad.empty()) {
      Fail("Hfread: " + bad, held);
      return;
    }
    held.pos += bytes;
    CheckTell(held);
  }

  void Gets(Held& held, int n) {
    const uint32_t size = held.version.size;
    buffer_.assign(static_cast<size_t>(n) + 1, '\x7f');
    char* got = VFS::Hfgets(buffer_.data(), n, held.file);
    if (held.pos >= size) {
      if (got != nullptr) Fail("Hfgets at the end gave a line", held);
      CheckTell(held);
      return;
    }
    // The line: up to and including the next '\n', at most n - 1 bytes, not past the end.
    uint32_t length = 0;
    while (length < static_cast<uint32_t>(n - 1) && held.pos + length < size) {
      if (held.content->At(held.pos + length++) == '\n') break;
    }
    if (got != buffer_.data()) {
      Fail("Hfgets(" + std::to_string(n) + ") gave no line", held);
      return;
    }
    std::string bad = held.content->Mismatch(buffer_.data(), held.pos, length);
    if (bad.empty() && buffer_[length] != '\0') bad = "the line is not terminated";
    if (!bad.empty()) {
      Fail("Hfgets(" + std::to_string(n) + "): " + bad, held);
      return;
    }
    held.pos += length;
    CheckTell(held);
  }

  std::string who_;
  std::mt19937_64 rng_;
  std::string buffer_;
};

void Reader(Shared& run, int index) {
  HandleUser user(run, "reader " + std::to_string(index), static_cast<uint64_t>(index));
  std::vector<Held> held;
  for (int ops = 0; !run.failed && (!run.writerDone || ops < kMinReaderOps); ++ops) {
    user.Juggle(held);
  }
  user.FinishAll(held);
}

void Writer(Shared& run, int budget) {
  HandleUser user(run, "writer", 100);
  std::vector<Held> held;
  std::vector<uint32_t> last(run.names.size());
  for (size_t i = 0; i < run.names.size(); ++i) last[i] = run.history[i]->Current().number;
  const std::string source = "stress_source.bin";
  for (int op = 0; op < budget && !run.failed; ++op) {
    // Often a file that the writer itself holds open, so that its handle sees the file replaced.
    int name = static_cast<int>(user.Uniform(0, static_cast<uint32_t>(run.names.size() - 1)));
    if (!held.empty() && user.Chance(0.4))
      name = held[user.Uniform(0, static_cast<uint32_t>(held.size() - 1))].name;
    History& h = *run.history[name];
    const std::string& path = run.names[name];
    const bool live = h.Current().number != 0;
    if (live && user.Chance(0.3)) {
      ++run.writesStarted;
      h.Begin(Version{});
      const int rc = VFS::DelFile(path.c_str(), nullptr);
      h.End();
      ++run.writesFinished;
      if (rc != VFS::kOk)
        user.Fail("DelFile(" + path + ") returned " + std::to_string(rc) + ": " +
                  VFS::LastErrorMessage());
    } else {
      const uint32_t number = ++last[name];
      const Version v{number, PickSize(user.rng(), path, number)};
      WriteLocalFile(source, Content(path, v).Bytes(v.size));
      ++run.writesStarted;
      h.Begin(v);
      const int rc = VFS::AddFile(path.c_str(), source.c_str(), run.mainPackage.c_str());
      h.End();
      ++run.writesFinished;
      if (rc != VFS::kOk)
        user.Fail("AddFile(" + path + ") returned " + std::to_string(rc) + ": " +
                  VFS::LastErrorMessage());
    }
    for (int k = static_cast<int>(user.Uniform(1, 4)); k > 0; --k) user.Juggle(held);
    // Now and then a pause, so that the listers also walk while nothing changes.
    if (user.Chance(0.1))
      std::this_thread::sleep_for(std::chrono::microseconds(user.Uniform(200, 2000)));
  }
  user.FinishAll(held);
  run.writerDone = true;
}

// Lists `dir` (with `ext`, in `package` or every package) again and again until the writer and
// the mounter are done, then once more. Returns the listings during which no write ran and the
// search order stayed (those are checked to be complete).
int Lister(Shared& run, int index, const char* dir, const char* ext, const char* package) {
  HandleUser user(run, "lister " + std::to_string(index), 200 + static_cast<uint64_t>(index));
  auto belongs = [&](const std::string& name) {
    if (name.compare(0, std::strlen(dir), dir) != 0) return false;
    const size_t n = ext == nullptr ? 0 : std::strlen(ext);
    return n == 0 || (name.size() > n && name.compare(name.size() - n, n, ext) == 0);
  };
  std::vector<int> mine;
  for (size_t i = 0; i < run.names.size(); ++i) {
    if (belongs(run.names[i])) mine.push_back(static_cast<int>(i));
  }
  int quiet = 0;
  bool last = false;
  while (!run.failed && !last) {
    last = run.writerDone && run.mounterDone;
    const uint64_t started = run.writesStarted;
    const uint64_t finished = run.writesFinished;
    const uint64_t reorders = run.reordersStarted;
    const bool ordered = run.reordersFinished == reorders;
    std::vector<size_t> from(run.names.size());
    for (int i : mine) from[i] = run.history[i]->Finished();
    struct Listed {
      int name;
      Version version;
    };
    std::vector<Listed> listed;
    std::set<int> seen;
    std::vector<std::string> twice;
    // Now and then a host stops early; never in the last listing, which must be complete.
    const uint32_t stopAfter = !last && user.Chance(0.1) ? user.Uniform(1, 5) : UINT32_MAX;
    bool stopped = false;
    size_t entries = 0;
    ++run.listings;
    for (VFS::IFile* f = VFS::FindFileInDir(dir, ext, package); f != nullptr;
         f = VFS::FindNextFileInDir(f, ext)) {
      const std::string name = HostName(f->GetName());
      if (++entries > 2 * run.names.size() + 10) {
        user.Fail("the listing of " + std::string(dir) + " does not end");
        VFS::Hfclose(f);
        break;
      }
      if (name.compare(0, 3, "d/x") == 0) {
        // The mounter's package, while it is mounted (possibly twice, when its priority changed
        // during the walk): only for a search of d/ that is not confined to the main package.
        if (package != nullptr || std::strcmp(dir, "d/") != 0) user.Fail("listed " + name);
        continue;
      }
      const int i = run.IndexOf(name);
      if (i < 0 || !belongs(name)) {
        user.Fail("listed " + name);
      } else if (!seen.insert(i).second) {
        twice.push_back(name);
      }
      char line[96] = {};
      unsigned number = 0, size = 0;
      if (VFS::Hfgets(line, sizeof line, f) == nullptr ||
          std::strncmp(line, (name + " v").c_str(), name.size() + 2) != 0 ||
          std::sscanf(line + name.size(), " v%u size %u", &number, &size) != 2 ||
          line != Header(name, {number, size}) || size != f->GetSize()) {
        user.Fail("the handle on " + name + " that the listing gave reads \"" + Printable(line) +
                  "\" in a file of size " + std::to_string(f->GetSize()));
      } else if (i >= 0) {
        listed.push_back({i, {number, size}});
      }
      if (listed.size() >= stopAfter || run.failed) {
        VFS::Hfclose(f);
        stopped = true;
        break;
      }
    }
    std::vector<size_t> to(run.names.size());
    for (int i : mine) to[i] = run.history[i]->Started();
    for (const Listed& l : listed) {
      const History& h = *run.history[l.name];
      if (!h.Saw(from[l.name], to[l.name], l.version))
        user.Fail("listed " + run.names[l.name] + " v" + std::to_string(l.version.number) +
                  " while it held " + h.Window(from[l.name], to[l.name]));
    }
    // A search that is not confined walks the packages in the search order of each step: one
    // that the mounter changed meanwhile may pass a package twice or not at all.
    const bool sameOrder = package != nullptr || (ordered && run.reordersStarted == reorders);
    if (!sameOrder) continue;
    for (const std::string& name : twice) user.Fail("listed " + name + " twice");
    if (stopped || finished != started || run.writesStarted != started) continue;
    ++quiet;
    std::set<int> live;
    for (int i : mine) {
      if (run.history[i]->Current().number != 0) live.insert(i);
    }
    if (seen != live) {
      user.Fail("a listing of " + std::string(dir) + " while nothing was written found " +
                std::to_string(seen.size()) + " of the " + std::to_string(live.size()) +
                " files stored");
    }
  }
  return quiet;
}

// Mounts the extra package above and below the main one, reads it, and unmounts it again (once
// the lister of d/ holds no handle on its files).
void Mounter(Shared& run) {
  HandleUser user(run, "mounter", 300);
  const std::string expected = "extra file a";
  const char* extra = run.extraPackage.c_str();
  auto reorder = [&run](auto call) {
    ++run.reordersStarted;
    const int rc = call();
    ++run.reordersFinished;
    return rc;
  };
  while (!run.writerDone && !run.failed) {
    const int priority = user.Chance(0.5) ? 1 : -1;
    if (reorder([&] { return VFS::MountPackage(extra, priority); }) != VFS::kOk) {
      user.Fail(std::string("MountPackage: ") + VFS::LastErrorMessage());
      return;
    }
    ++run.mounts;
    if (user.Chance(0.3)) reorder([&] { return VFS::MountPackage(extra, -priority); });
    if (ReadStored("m/a.txt") != expected) user.Fail("m/a.txt did not read back");
    if (!VFS::FileExist("m/b.txt")) user.Fail("m/b.txt is not found while mounted");
    int rc;
    while ((rc = reorder([&] { return VFS::UnmountPackage(extra); })) == VFS::kInUse && !run.failed)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    if (rc != VFS::kOk && !run.failed) user.Fail("UnmountPackage returned " + std::to_string(rc));
    if (rc == VFS::kOk && VFS::FileExist("m/a.txt"))
      user.Fail("m/a.txt is found after the unmount");
    std::this_thread::sleep_for(std::chrono::microseconds(user.Uniform(100, 1000)));
  }
  run.mounterDone = true;
}

class StressTest : public VfsTest {};

TEST_F(StressTest, ReadersWriterListersAndMounterAtOnce) {
  Shared run;
  run.seed = EnvNumber("VFS_STRESS_SEED", 1);
  const int budget = static_cast<int>(kWriterOps * EnvNumber("VFS_STRESS_SCALE", 1));
  SCOPED_TRACE("VFS_STRESS_SEED=" + std::to_string(run.seed));
  RecordProperty("seed", std::to_string(run.seed));
  run.mainPackage = Resource("main.pak");
  run.extraPackage = root() + "/mods/extra.pak";

  // 20 files in d/ and 12 in e/, two extensions, every one stored as version 1; a few free slots.
  std::mt19937_64 rng(Mix(run.seed));
  PackageBuilder main;
  for (int i = 0; i < 32; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%02d.%s", i < 20 ? "d/f" : "e/g", i < 20 ? i : i - 20,
                  i % 2 == 0 ? "bin" : "dat");
    run.names.push_back(name);
    const Version v{1, PickSize(rng, name, 1)};
    run.history.push_back(std::make_unique<History>(v));
    std::string stored = name;
    stored[1] = '\\';
    main.File(stored, Content(name, v).Bytes(v.size));
  }
  main.FreeSlot(2000).FreeSlot(30000).FreeSlot(kMaxSize);
  main.WriteTo(run.mainPackage);
  std::filesystem::create_directories(root() + "/mods");
  // Two files in d/ as well, so that a search of d/ goes on into it when it comes later.
  PackageBuilder()
      .File("m\\a.txt", "extra file a")
      .File("m\\b.txt", "b")
      .File("d\\x0.dat", "extra d 0")
      .File("d\\x1.bin", "extra d 1")
      .WriteTo(run.extraPackage);

  VFS::SetAddMessage(false);
  ASSERT_EQ(VFS::InitVFS(), 1);

  std::vector<std::thread> threads;
  for (int i = 0; i < kReaders; ++i) threads.emplace_back(Reader, std::ref(run), i);
  int quietD = 0, quietE = 0;
  threads.emplace_back([&] { quietD = Lister(run, 0, "d/", nullptr, nullptr); });
  threads.emplace_back([&] { quietE = Lister(run, 1, "e/", "dat", run.mainPackage.c_str()); });
  threads.emplace_back(Mounter, std::ref(run));
  threads.emplace_back(Writer, std::ref(run), budget);
  for (std::thread& t : threads) t.join();
  for (const std::string& f : run.failures) ADD_FAILURE() << f;
  if (run.failed) return;
  EXPECT_GE(quietD, 1);
  EXPECT_GE(quietE, 1);
  std::printf(
      "seed %llu: %llu writes, %llu opens (%llu during a write of their file), %llu handles "
      "closed after their file was written, %llu listings (%d and %d checked whole), "
      "%llu mounts\n",
      static_cast<unsigned long long>(run.seed),
      static_cast<unsigned long long>(run.writesFinished.load()),
      static_cast<unsigned long long>(run.opens.load()),
      static_cast<unsigned long long>(run.racingOpens.load()),
      static_cast<unsigned long long>(run.outlived.load()),
      static_cast<unsigned long long>(run.listings.load()), quietD, quietE,
      static_cast<unsigned long long>(run.mounts.load()));

  // Whatever the threads did, the package is sound and holds the last version of every file.
  VFS::ShutdownVFS();
  EXPECT_TRUE(PackageIsSound(run.mainPackage));
  ASSERT_EQ(VFS::InitVFS(), 1);
  std::vector<std::string> live;
  for (size_t i = 0; i < run.names.size(); ++i) {
    const Version v = run.history[i]->Current();
    const std::optional<std::string> got = ReadStored(run.names[i]);
    if (v.number == 0) {
      EXPECT_FALSE(got.has_value()) << run.names[i] << " was deleted last";
      continue;
    }
    live.push_back(run.names[i]);
    ASSERT_TRUE(got.has_value()) << run.names[i] << " v" << v.number;
    EXPECT_TRUE(*got == Content(run.names[i], v).Bytes(v.size))
        << run.names[i] << " does not read back as v" << v.number;
  }
  std::vector<std::string> listed;
  for (const char* dir : {"d/", "e/"}) {
    for (const std::string& name : ListStored(dir)) listed.push_back(HostName(name.c_str()));
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, live);
}

}  // namespace
}  // namespace vfs_test
