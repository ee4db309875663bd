// cases.h - one case is one workload on one backend: what a pass does and which part of it is
// timed.
//
// A pass is the workload's whole work once (every lookup of W1, every file of W2, one start-up of
// W7, ...). It is made of steps, the things system calls are counted per (a lookup, a file, an
// add, a listed entry, or the whole pass where the workload reads one file), and it reports units,
// the things times are given per (a lookup, a file, a 64 KiB chunk, a byte, a line, an add, ...).
// Each case times itself, so that set-up that must be redone for every pass (a fresh copy of the
// package W6 stores into) stays out of the figure.
//
// A workload is named by what it does; the names and the short names of earlier reports, which
// bench/report.py shows beside them: lookup (W1), small_read (W2s), whole_read (W2), chunked_read
// (W3), large_read (W4), text_read (W5), add (W6), delete (W6d), startup (W7), dir_listing (W8),
// threaded_read (W9), read_beside_writer (W9w), open_among_handles (W11).
#ifndef VFS_BENCH_CASES_H_
#define VFS_BENCH_CASES_H_

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "context.h"
#include "readers.h"

namespace bench {

constexpr uint64_t kAllSteps = std::numeric_limits<uint64_t>::max();

struct PassResult {
  uint64_t steps = 0;
  uint64_t units = 0;
  uint64_t bytes = 0;  // bytes delivered to the caller, where the workload reads
  double seconds = 0;  // the timed part
  // Where a case times each operation of the pass too: the slowest one, in seconds (0: not
  // timed), and the writes a thread beside them made meanwhile.
  double worstSeconds = 0;
  uint64_t writes = 0;
  // Where a case measures it: the CPU time of the thread that ran the timed part (0: not).
  double callerSeconds = 0;
};

class Case {
 public:
  Case(std::string workload, std::string backend, std::string unit)
      : workload_(std::move(workload)), backend_(std::move(backend)), unit_(std::move(unit)) {}
  virtual ~Case() = default;

  std::string name() const { return workload_ + "/" + backend_; }
  const std::string& workload() const { return workload_; }
  const std::string& backend() const { return backend_; }
  const std::string& unit() const { return unit_; }

  // Untimed, before the passes of each repetition: puts the backend's state in place.
  virtual void Setup() {}
  // Steps run once, untimed, after Setup (caches, pools and lazily loaded tables warm up).
  virtual uint64_t WarmupSteps() const { return 0; }
  // Passes per repetition: enough for a repetition to last well above the clock's resolution.
  virtual int Iterations() const { return 1; }
  // Runs the first `limit` steps of the pass (kAllSteps: all of them); a whole pass checks that
  // the work came out right and stops the run when it did not.
  virtual PassResult Pass(uint64_t limit) = 0;

 private:
  std::string workload_, backend_, unit_;
};

class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// Every backend and every case, in a fixed order.
class Suite {
 public:
  explicit Suite(Context& context);
  const std::vector<std::unique_ptr<Reader>>& readers() const { return readers_; }
  const std::vector<std::unique_ptr<Case>>& cases() const { return cases_; }
  Case* Find(const std::string& name) const;

 private:
  std::vector<std::unique_ptr<Reader>> readers_;
  std::vector<std::unique_ptr<Case>> cases_;
};

// The cases of each workload family (cases_*.cc).
void AddReadCases(Context& context, const std::vector<std::unique_ptr<Reader>>& readers,
                  std::vector<std::unique_ptr<Case>>* cases);                       // W1-W4
// W1's steps apart, and other libraries' MD5.
void AddLookupSplitCases(Context& context, std::vector<std::unique_ptr<Case>>* cases);
void AddTextCases(Context& context, std::vector<std::unique_ptr<Case>>* cases);     // W5
void AddStoreCases(Context& context, std::vector<std::unique_ptr<Case>>* cases);    // W6
void AddStartupCases(Context& context, std::vector<std::unique_ptr<Case>>* cases);  // W7
void AddListCases(Context& context, std::vector<std::unique_ptr<Case>>* cases);     // W8
void AddThreadCases(Context& context, const std::vector<std::unique_ptr<Reader>>& readers,
                    std::vector<std::unique_ptr<Case>>* cases);                     // W9
void AddHandleCases(Context& context, std::vector<std::unique_ptr<Case>>* cases);   // W11
void AddLoadCases(Context& context, std::vector<std::unique_ptr<Case>>* cases);     // W10
void AddDataCheckCases(Context& context, std::vector<std::unique_ptr<Case>>* cases);  // W12

}  // namespace bench

#endif  // VFS_BENCH_CASES_H_
