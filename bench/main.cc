// main.cc - vfs_bench: prepares the data set, checks every backend, then runs every case as a
// Google Benchmark (bench/run passes --benchmark_enable_random_interleaving, so that the
// repetitions of all cases take turns in one process and a noisy spell hits every backend alike).
//
//   vfs_bench --data=DIR [--seed=N] [--reps=N] [--facts=FILE] [--no-check] [benchmark flags]
//   vfs_bench --data=DIR --prepare           writes the data set and stops
//   vfs_bench --data=DIR --list              the cases, one per line: name, unit
//   vfs_bench --data=DIR --count=CASE --steps=N|all [--warmup=N|all]
//       runs the case's set-up and the first `warmup` steps of a pass (default: all), then the
//       first N steps of another pass, and prints "steps S units U" (bench/syscalls.py runs this
//       twice under perf stat or strace, with N = 0 and with the steps it counts, and takes the
//       difference as the calls of those steps alone)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "backend_check.h"
#include "cases.h"
#include "facts.h"
#include "prepare.h"

namespace {

struct Options {
  std::string data;
  uint64_t seed = 1;
  int reps = 5;
  std::string facts;
  bool check = true;
  bool prepareOnly = false;
  bool list = false;
  std::string count;
  uint64_t steps = bench::kAllSteps;
  uint64_t warmup = bench::kAllSteps;
};

uint64_t StepCount(const char* text) {
  return std::strcmp(text, "all") == 0 ? bench::kAllSteps : std::strtoull(text, nullptr, 10);
}

// Takes this program's flags out of argv, leaving Google Benchmark's.
Options ParseOptions(int* argc, char** argv) {
  Options o;
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char* flag) -> const char* {
      size_t n = std::strlen(flag);
      return arg.compare(0, n, flag) == 0 ? argv[i] + n : nullptr;
    };
    if (const char* v = value("--data=")) {
      o.data = v;
    } else if (const char* v = value("--seed=")) {
      o.seed = std::strtoull(v, nullptr, 10);
    } else if (const char* v = value("--reps=")) {
      o.reps = std::atoi(v);
    } else if (const char* v = value("--facts=")) {
      o.facts = v;
    } else if (const char* v = value("--count=")) {
      o.count = v;
    } else if (const char* v = value("--steps=")) {
      o.steps = StepCount(v);
    } else if (const char* v = value("--warmup=")) {
      o.warmup = StepCount(v);
    } else if (arg == "--no-check") {
      o.check = false;
    } else if (arg == "--prepare") {
      o.prepareOnly = true;
    } else if (arg == "--list") {
      o.list = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  return o;
}

void RunCase(benchmark::State& state, bench::Case* c) {
  c->Setup();
  if (c->WarmupSteps() != 0) c->Pass(c->WarmupSteps());
  bench::PassResult r;
  double worst = 0;
  double writesPerSecond = 0;
  double callerSeconds = 0;
  for (auto _ : state) {
    r = c->Pass(bench::kAllSteps);
    callerSeconds += r.callerSeconds;
    state.SetIterationTime(r.seconds);
    worst = std::max(worst, r.worstSeconds);
    if (r.seconds > 0) writesPerSecond = static_cast<double>(r.writes) / r.seconds;
  }
  state.counters["steps"] = static_cast<double>(r.steps);
  state.counters["units"] = static_cast<double>(r.units);
  state.counters["bytes"] = static_cast<double>(r.bytes);
  if (worst > 0) state.counters["worst_us"] = worst * 1e6;
  if (r.writes > 0) state.counters["writes_per_s"] = writesPerSecond;
  if (callerSeconds > 0 && r.units > 0) {
    state.counters["caller_ns"] = callerSeconds * 1e9 / static_cast<double>(state.iterations()) /
                                  static_cast<double>(r.units);
  }
  state.SetLabel(c->unit());
}

}  // namespace

int main(int argc, char** argv) {
  Options options = ParseOptions(&argc, argv);
  if (options.data.empty()) {
    std::fputs(
        "usage: vfs_bench --data=DIR [--seed=N] [--reps=N] [--facts=FILE] [--no-check]\n"
        "       vfs_bench --data=DIR --prepare | --list\n"
        "       vfs_bench --data=DIR --count=CASE --steps=N|all [--warmup=N|all]\n",
        stderr);
    return 2;
  }
  // The cases change the working directory (the library finds its packages through it); relative
  // paths given on the command line mean the directory the program started in.
  const std::filesystem::path startDir = std::filesystem::current_path();
  bench::Context context((startDir / options.data).string(), options.seed);
  bench::PrepareData(context);
  if (options.prepareOnly) return 0;
  bench::Suite suite(context);

  if (options.list) {
    for (const auto& c : suite.cases())
      std::printf("%s\t%s\n", c->name().c_str(), c->unit().c_str());
    return 0;
  }
  if (!options.count.empty()) {
    bench::Case* c = suite.Find(options.count);
    if (c == nullptr) bench::Fail("no case " + options.count);
    // The counted steps run a second time, so that they meet the state a timed pass meets after
    // the check and the earlier repetitions (PhysFS, say, reads an entry's local header on its
    // first use).
    c->Setup();
    if (options.warmup != 0) c->Pass(options.warmup);
    bench::PassResult r = options.steps == 0 ? bench::PassResult{} : c->Pass(options.steps);
    std::printf("steps %llu units %llu\n", static_cast<unsigned long long>(r.steps),
                static_cast<unsigned long long>(r.units));
    return 0;
  }

  if (options.check) bench::CheckBackends(context, suite);
  if (!options.facts.empty()) bench::WriteFacts(context, (startDir / options.facts).string());
  std::filesystem::current_path(startDir);
  for (const auto& c : suite.cases()) {
    benchmark::RegisterBenchmark(c->name().c_str(), RunCase, c.get())
        ->UseManualTime()
        ->Iterations(c->Iterations())
        ->Repetitions(options.reps)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
