// cases_store.cc - W6: 1,000 AddFile calls into a package of 1,000 files and into one of 100,000,
// at each durability level (the default, kDurabilityFull, under the plain backend names), and at
// the default level inside one batch; W6d: 1,000 DelFile calls of stored files spread over the
// package, in each of the two (every file of the smaller one), at the default level.
//
// Every pass stores into a fresh copy of the package, made (and registered through InitVFS)
// outside the timed part; the adds are the same in both. The library prints a line on standard
// output after every add: it goes to /dev/null meanwhile, so that it does not fill the report.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "cases.h"
#include "data_layout.h"
#include "synthetic_set.h"
#include "vfs.h"

namespace bench {

namespace {

// Copies `package` to the scratch package and registers it through InitVFS, outside the timed part.
void FreshScratch(Context& context, const std::string& package) {
  UseVfs(context, VfsState::kNone);
  std::error_code error;
  std::filesystem::copy_file(package, context.layout().scratchPackage(),
                             std::filesystem::copy_options::overwrite_existing, error);
  if (error) Fail("cannot copy " + package + ": " + error.message());
  if (chdir(context.layout().scratchWork().c_str()) != 0) Fail("cannot enter scratch/work");
  if (VFS::InitVFS() != 1) Fail("InitVFS did not open the scratch package");
  NoteVfs(VfsState::kScratch);
}

class StoreCase : public Case {
 public:
  StoreCase(Context& context, const std::string& backend, std::string package, int level,
            bool batch)
      : Case("add", backend, "add"),
        context_(context),
        package_(std::move(package)),
        level_(level),
        batch_(batch) {
    for (uint32_t i = 0; i < kAdds; ++i) {
      names_.push_back(AddedName(i));
      sources_.push_back(context.layout().addSources() + "/" + std::to_string(i) + ".dat");
    }
  }

  PassResult Pass(uint64_t limit) override {
    FreshScratch(context_, package_);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(limit, names_.size()));
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDOUT_FILENO);
    close(null);
    int failed = 0;
    const int before = VFS::GetDurability();
    VFS::SetDurability(level_);
    Stopwatch clock;
    if (batch_) VFS::BeginBatch();
    for (size_t i = 0; i < n; ++i) {
      if (VFS::AddFile(names_[i].c_str(), sources_[i].c_str(), nullptr) != 0) ++failed;
    }
    if (batch_ && VFS::EndBatch() != 0) ++failed;
    PassResult r{n, n, 0, clock.Seconds()};
    VFS::SetDurability(before);
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    if (failed != 0) Fail(name() + ": " + std::to_string(failed) + " adds failed");
    return r;
  }

 private:
  Context& context_;
  std::string package_;  // the template that every pass copies
  std::vector<std::string> names_, sources_;
  int level_;
  bool batch_;
};

class DeleteCase : public Case {
 public:
  static constexpr uint32_t kDeletes = 1000;

  DeleteCase(Context& context, const char* backend, std::string package, uint32_t files,
             bool listDir)
      : Case("delete", backend, "delete"), context_(context), package_(std::move(package)) {
    // Every (files / kDeletes)-th stored name, in the order they were added: the deletes reach
    // blocks all along the index chain.
    const std::vector<std::string> stored = SyntheticNames(files, listDir, context.set().seed());
    for (size_t i = 0; i < stored.size() && names_.size() < kDeletes; i += files / kDeletes) {
      names_.push_back(stored[i]);
    }
  }

  PassResult Pass(uint64_t limit) override {
    FreshScratch(context_, package_);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(limit, names_.size()));
    int failed = 0;
    Stopwatch clock;
    for (size_t i = 0; i < n; ++i) {
      if (VFS::DelFile(names_[i].c_str(), nullptr) != 0) ++failed;
    }
    PassResult r{n, n, 0, clock.Seconds()};
    if (failed != 0) Fail(name() + ": " + std::to_string(failed) + " deletes failed");
    return r;
  }

 private:
  Context& context_;
  std::string package_;  // the template that every pass copies
  std::vector<std::string> names_;
};

}  // namespace

void AddStoreCases(Context& context, std::vector<std::unique_ptr<Case>>* cases) {
  struct Variant {
    const char* suffix;
    int level;
    bool batch;
  };
  const Variant variants[] = {{"", VFS::kDurabilityFull, false},
                              {"-batch", VFS::kDurabilityFull, true},
                              {"-ordered", VFS::kDurabilityOrdered, false},
                              {"-none", VFS::kDurabilityNone, false}};
  for (const Variant& v : variants) {
    cases->push_back(std::make_unique<StoreCase>(context, std::string("vfs-into-1k") + v.suffix,
                                                 context.layout().smallPackage(), v.level,
                                                 v.batch));
    cases->push_back(std::make_unique<StoreCase>(context, std::string("vfs-into-100k") + v.suffix,
                                                 context.layout().largePackage(), v.level,
                                                 v.batch));
  }
  cases->push_back(std::make_unique<DeleteCase>(
      context, "vfs-from-1k", context.layout().smallPackage(), kSmallPackageFiles, false));
  cases->push_back(std::make_unique<DeleteCase>(
      context, "vfs-from-100k", context.layout().largePackage(), kLargePackageFiles, true));
}

}  // namespace bench
