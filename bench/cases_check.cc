// cases_check.cc - W12: the check of every stored file's bytes against its content hash
// (`paktool check --data`) over the whole package, on 1, 4 and 8 threads, page cache warm (every
// pass reads the same package, and the first pass of each repetition runs untimed).
#include <string>

#include "cases.h"
#include "format/inspect.h"

namespace bench {

namespace {

class DataCheckCase : public Case {
 public:
  DataCheckCase(Context& context, unsigned threads)
      : Case("data_check", "vfs-" + std::to_string(threads) + "t", "byte"),
        package_(context.layout().package()),
        threads_(threads) {}

  uint64_t WarmupSteps() const override { return 1; }

  PassResult Pass(uint64_t limit) override {
    Stopwatch clock;
    const VFS::DataCheck check = VFS::CheckStoredData(package_, threads_);
    const double seconds = clock.Seconds();
    if (!check.opened || check.checked == 0 || !check.mismatched.empty() ||
        !check.unreadable.empty()) {
      Fail(name() + ": the package's stored bytes did not check out");
    }
    (void)limit;
    return PassResult{1, check.bytes, check.bytes, seconds};
  }

 private:
  std::string package_;
  unsigned threads_;
};

}  // namespace

void AddDataCheckCases(Context& context, std::vector<std::unique_ptr<Case>>* cases) {
  for (unsigned threads : {1u, 4u, 8u}) {
    cases->push_back(std::make_unique<DataCheckCase>(context, threads));
  }
}

}  // namespace bench
