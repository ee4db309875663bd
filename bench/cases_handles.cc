// cases_handles.cc - W11: one Hfopen and Hfclose of a file while 1 or 99,000 other handles stay
// open, each on a file of its own (in the package of 100,000 entries).
//
// An open handle keeps its slot (and the next one of its directory's list) from reuse, so every
// open and close enters and leaves the table of held slots: the two cases together show whether
// that costs more with more handles open. The other handles are opened and closed in each pass,
// outside the timed part; the timed part opens and closes each of the first 1,000 files once.
#include <algorithm>
#include <string>
#include <vector>

#include "cases.h"
#include "synthetic_set.h"
#include "vfs.h"

namespace bench {

namespace {

constexpr uint32_t kTimedFiles = 1000;

class OpenAmongHandlesCase : public Case {
 public:
  OpenAmongHandlesCase(Context& context, const char* backend, uint32_t openHandles)
      : Case("open_among_handles", backend, "open"), context_(context), openHandles_(openHandles) {}

  void Setup() override {
    UseVfs(context_, VfsState::kStartup);
    if (names_.empty()) names_ = SyntheticNames(kLargePackageFiles, true, context_.set().seed());
  }
  int Iterations() const override { return 3; }

  PassResult Pass(uint64_t limit) override {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(limit, kTimedFiles));
    std::vector<VFS::IFile*> held;
    held.reserve(openHandles_);
    for (uint32_t i = 0; i < openHandles_; ++i) {
      VFS::IFile* f = VFS::Hfopen(names_[kTimedFiles + i].c_str(), "rb", nullptr);
      if (f == nullptr) Fail(name() + ": cannot open " + names_[kTimedFiles + i]);
      held.push_back(f);
    }
    uint32_t opened = 0;
    Stopwatch clock;
    for (uint32_t i = 0; i < n; ++i) {
      VFS::IFile* f = VFS::Hfopen(names_[i].c_str(), "rb", nullptr);
      if (f != nullptr) ++opened;
      VFS::Hfclose(f);
    }
    PassResult r{n, n, 0, clock.Seconds()};
    for (VFS::IFile* f : held) VFS::Hfclose(f);
    if (opened != n)
      Fail(name() + ": opened " + std::to_string(opened) + " of " + std::to_string(n));
    return r;
  }

 private:
  Context& context_;
  uint32_t openHandles_;
  std::vector<std::string> names_;
};

}  // namespace

void AddHandleCases(Context& context, std::vector<std::unique_ptr<Case>>* cases) {
  cases->push_back(std::make_unique<OpenAmongHandlesCase>(context, "vfs-1-open", 1));
  cases->push_back(std::make_unique<OpenAmongHandlesCase>(context, "vfs-99k-open",
                                                          kLargePackageFiles - kTimedFiles));
}

}  // namespace bench
