// cases_lookup.cc - where a W1 lookup's time goes: the library's three steps timed apart, over the
// same probes in the same order as W1 (normalize the name, make its MD5 key, probe the index of
// the data set's package), and the MD5 of other libraries over the same normalized names. Also
// W1's probes asked of Stat, which reads each found file's record besides, and W1 with a directory
// overlay mounted first.
//
// Each step gets its input made beforehand by the steps before it, so a pass times that step
// alone. What W1/vfs takes beyond the sum of the three is the call itself: the registry walk and
// the check of the last lookup's name.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "cases.h"
#include "format/entry_key.h"
#include "format/path_normalize.h"
#include "md5_candidates.h"
#include "package/entry_index.h"
#include "package/package.h"
#include "vfs.h"

namespace bench {

namespace {

// The data set's package opened on its own (outside the registry), its names normalized and their
// keys made once, in W1's order.
class LookupInputs {
 public:
  explicit LookupInputs(Context& context) : context_(context) {}

  void Load() {
    if (package_) return;
    package_ = std::make_unique<VFS::Package>();
    if (!package_->OpenPackage("split", context_.layout().package()))
      Fail("cannot open " + context_.layout().package());
    for (uint32_t p : context_.lookupOrder()) {
      std::optional<std::string> rel =
          VFS::NormalizePath(context_.probeNames()[p].c_str(), package_->rootPrefix().c_str(),
                             VFS::PrefixMode::kWholeIfAbsent);
      if (!rel || rel->empty()) Fail("no relative name for " + context_.probeNames()[p]);
      normalized_.push_back(*rel);
      keys_.push_back(VFS::MakeEntryKey(*rel));
    }
  }

  const VFS::Package& package() const { return *package_; }
  const std::vector<std::string>& normalized() const { return normalized_; }
  const std::vector<VFS::EntryKey>& keys() const { return keys_; }

 private:
  Context& context_;
  std::unique_ptr<VFS::Package> package_;
  std::vector<std::string> normalized_;
  std::vector<VFS::EntryKey> keys_;
};

class SplitCase : public Case {
 public:
  SplitCase(const char* backend, Context& context, LookupInputs& inputs)
      : Case("lookup", backend, "lookup"), context_(context), inputs_(inputs) {}
  void Setup() override { inputs_.Load(); }
  uint64_t WarmupSteps() const override { return 2000; }
  int Iterations() const override { return 3; }

  PassResult Pass(uint64_t limit) override {
    const size_t total = context_.lookupOrder().size();
    const size_t n = static_cast<size_t>(std::min<uint64_t>(limit, total));
    Stopwatch clock;
    uint64_t check = Run(n);
    PassResult r{n, n, 0, clock.Seconds()};
    if (n == total && check != Expected()) {
      Fail(name() + ": got " + std::to_string(check) + ", expected " + std::to_string(Expected()));
    }
    return r;
  }

 protected:
  // The first n steps; returns what Expected() checks a whole pass against.
  virtual uint64_t Run(size_t n) = 0;
  virtual uint64_t Expected() const = 0;

  Context& context_;
  LookupInputs& inputs_;
};

// NormalizedPath on the stack, as a lookup makes it; the sum of the relative names' lengths.
class NormalizeCase : public SplitCase {
 public:
  NormalizeCase(Context& context, LookupInputs& inputs) : SplitCase("normalize", context, inputs) {}

 protected:
  uint64_t Run(size_t n) override {
    const std::vector<uint32_t>& order = context_.lookupOrder();
    const std::vector<std::string>& names = context_.probeNames();
    const char* prefix = inputs_.package().rootPrefix().c_str();
    uint64_t length = 0;
    std::string_view rel;
    for (size_t i = 0; i < n; ++i) {
      VFS::NormalizedPath normalized;
      if (normalized.Normalize(names[order[i]].c_str(), prefix, VFS::PrefixMode::kWholeIfAbsent,
                               &rel))
        length += rel.size();
    }
    return length;
  }
  uint64_t Expected() const override {
    uint64_t length = 0;
    for (const std::string& rel : inputs_.normalized()) length += rel.size();
    return length;
  }
};

// A digest of a normalized name, by the library's MakeEntryKey or another library's MD5; a whole
// pass must give the library's keys (their first bytes, summed).
class Md5Case : public SplitCase {
 public:
  Md5Case(const char* backend, Md5Function digest, Context& context, LookupInputs& inputs)
      : SplitCase(backend, context, inputs), digest_(digest) {}

 protected:
  uint64_t Run(size_t n) override {
    const std::vector<std::string>& rel = inputs_.normalized();
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
      VFS::EntryKey key;
      if (digest_ == nullptr) {
        key = VFS::MakeEntryKey(rel[i]);
      } else {
        digest_(rel[i], key.data());
      }
      uint64_t head;
      std::memcpy(&head, key.data(), sizeof head);
      sum += head >> 32;
    }
    return sum;
  }
  uint64_t Expected() const override {
    uint64_t sum = 0;
    for (const VFS::EntryKey& key : inputs_.keys()) {
      uint64_t head;
      std::memcpy(&head, key.data(), sizeof head);
      sum += head >> 32;
    }
    return sum;
  }

 private:
  Md5Function digest_;  // null: the library's MakeEntryKey
};

// EntryIndex::Contains on the package's own index; a whole pass finds every resource file.
class ProbeCase : public SplitCase {
 public:
  ProbeCase(Context& context, LookupInputs& inputs) : SplitCase("probe", context, inputs) {}

 protected:
  uint64_t Run(size_t n) override {
    const VFS::EntryIndex& index = inputs_.package().index();
    const std::vector<VFS::EntryKey>& keys = inputs_.keys();
    uint64_t hits = 0;
    for (size_t i = 0; i < n; ++i) hits += index.Contains(keys[i]) ? 1 : 0;
    return hits;
  }
  uint64_t Expected() const override { return context_.set().resourceCount(); }
};

// W1's probes through one call of the library: Stat (which reads each found file's record
// besides), or FileExist with a directory of loose files mounted before the data set's package,
// so that every probe misses the overlay first (the mount and the unmount are not timed). A whole
// pass finds every resource file.
class LibraryLookupCase : public Case {
 public:
  LibraryLookupCase(Context& context, const char* backend, bool (*found)(const char*), bool overlay)
      : Case("lookup", backend, "lookup"), context_(context), found_(found), overlay_(overlay) {}
  void Setup() override {
    UseVfs(context_, VfsState::kGame);
    if (!overlay_) return;
    dir_ = context_.layout().work() + "/../w1-overlay";
    std::filesystem::create_directories(dir_ + "/dev/textures");
    for (const char* name : {"dev/readme.txt", "dev/textures/test.dds", "settings.ini"}) {
      std::ofstream(dir_ + "/" + name) << name;
    }
  }
  uint64_t WarmupSteps() const override { return 2000; }
  int Iterations() const override { return 3; }

  PassResult Pass(uint64_t limit) override {
    const std::vector<uint32_t>& order = context_.lookupOrder();
    const std::vector<std::string>& names = context_.probeNames();
    const size_t n = static_cast<size_t>(std::min<uint64_t>(limit, order.size()));
    if (overlay_ && VFS::MountDirectory(dir_.c_str(), 1) != 0) Fail("cannot mount " + dir_);
    size_t hits = 0;
    Stopwatch clock;
    for (size_t i = 0; i < n; ++i) hits += found_(names[order[i]].c_str()) ? 1 : 0;
    PassResult r{n, n, 0, clock.Seconds()};
    if (overlay_ && VFS::UnmountPackage(dir_.c_str()) != 0) Fail("cannot unmount " + dir_);
    if (n == order.size() && hits != context_.set().resourceCount()) {
      Fail(name() + ": " + std::to_string(hits) + " names found");
    }
    return r;
  }

 private:
  Context& context_;
  bool (*found_)(const char*);
  bool overlay_;
  std::string dir_;
};

bool Exists(const char* path) { return VFS::FileExist(path); }
bool Stats(const char* path) {
  VFS::StatInfo info;
  return VFS::Stat(path, &info) == VFS::kOk;
}

}  // namespace

void AddLookupSplitCases(Context& context, std::vector<std::unique_ptr<Case>>* cases) {
  static LookupInputs* inputs = new LookupInputs(context);  // shared, lives as long as the cases
  cases->push_back(std::make_unique<NormalizeCase>(context, *inputs));
  cases->push_back(std::make_unique<Md5Case>("md5", nullptr, context, *inputs));
  cases->push_back(std::make_unique<ProbeCase>(context, *inputs));
  cases->push_back(std::make_unique<LibraryLookupCase>(context, "vfs-stat", Stats, false));
  cases->push_back(std::make_unique<LibraryLookupCase>(context, "vfs-overlay", Exists, true));
  for (const Md5Candidate& c : Md5Candidates())
    cases->push_back(std::make_unique<Md5Case>(c.backend, c.digest, context, *inputs));
}

}  // namespace bench
