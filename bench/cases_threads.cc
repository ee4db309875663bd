// cases_threads.cc - W9: W2s's files read by 1, 2, 4 and 8 threads at once, each thread opening,
// reading whole and closing its own share of them, for every backend that reads (the library on
// its one package shared by all threads, loose files, PhysFS, pread and memcpy from the blob).
//
// The threads are made once and wait between passes; a pass releases them together and is timed
// from the release to the end of the last share, so it measures the throughput of all of them
// together. Each thread reads into a destination buffer of its own.
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cases.h"

namespace bench {

namespace {

constexpr int kThreadCounts[] = {1, 2, 4, 8};
constexpr int kMostThreads = 8;

// A fixed crew of threads that run one job at a time: job(k) on threads 0 .. n - 1 at once.
class Crew {
 public:
  explicit Crew(int size) {
    for (int k = 0; k < size; ++k) threads_.emplace_back([this, k] { Work(k); });
  }
  ~Crew() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    start_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  // Runs the job on the first n threads and returns when every one of them has finished: the
  // seconds from their release to the last one's end.
  double Run(int n, const std::function<void(int)>& job) {
    std::unique_lock<std::mutex> lock(mu_);
    job_ = &job;
    active_ = n;
    remaining_ = n;
    ++generation_;
    Stopwatch clock;
    start_.notify_all();
    done_.wait(lock, [this] { return remaining_ == 0; });
    double seconds = clock.Seconds();
    job_ = nullptr;
    return seconds;
  }

 private:
  void Work(int k) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      start_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      if (k >= active_) continue;
      const std::function<void(int)>* job = job_;
      lock.unlock();
      (*job)(k);
      lock.lock();
      if (--remaining_ == 0) done_.notify_one();
    }
  }

  std::mutex mu_;
  std::condition_variable start_, done_;
  std::vector<std::thread> threads_;
  const std::function<void(int)>* job_ = nullptr;
  uint64_t generation_ = 0;
  int active_ = 0;
  int remaining_ = 0;
  bool stop_ = false;
};

// One thread's destination buffer and its count, a cache line apart from the others'.
struct alignas(64) Share {
  explicit Share(size_t bytes) : buffer(bytes) {}
  PageBuffer buffer;
  uint64_t bytes = 0;
};

class ThreadedReadCase : public Case {
 public:
  ThreadedReadCase(Context& context, Reader* reader, int threads, std::shared_ptr<Crew> crew)
      : Case("W9", std::string(reader->name()) + "-" + std::to_string(threads) + "t", "file"),
        context_(context),
        reader_(reader),
        threads_(threads),
        crew_(std::move(crew)),
        expectedBytes_(context.BytesOf(context.smallOrder())) {}

  void Setup() override {
    reader_->Prepare();
    if (!shares_.empty()) return;
    uint64_t largest = 1;
    for (uint32_t i : context_.smallOrder()) largest = std::max(largest, context_.file(i).size);
    for (int k = 0; k < threads_; ++k)
      shares_.push_back(std::make_unique<Share>(static_cast<size_t>(largest)));
  }
  uint64_t WarmupSteps() const override { return 500; }
  int Iterations() const override { return 3; }

  PassResult Pass(uint64_t limit) override {
    const std::vector<uint32_t>& order = context_.smallOrder();
    const size_t n = static_cast<size_t>(std::min<uint64_t>(limit, order.size()));
    // Thread k reads files [n * k / T, n * (k + 1) / T) of the order.
    const std::function<void(int)> job = [&](int k) {
      Share& share = *shares_[k];
      const size_t begin = n * k / threads_, end = n * (k + 1) / threads_;
      uint64_t bytes = 0;
      for (size_t i = begin; i < end; ++i)
        bytes += reader_->ReadWhole(order[i], share.buffer.data());
      share.bytes = bytes;
    };
    const double seconds = crew_->Run(threads_, job);
    uint64_t bytes = 0;
    for (const auto& share : shares_) bytes += share->bytes;
    PassResult r{n, n, bytes, seconds};
    CheckBytesRead(name(), n == order.size(), bytes, expectedBytes_);
    return r;
  }

 private:
  Context& context_;
  Reader* reader_;
  int threads_;
  std::shared_ptr<Crew> crew_;
  uint64_t expectedBytes_;
  std::vector<std::unique_ptr<Share>> shares_;
};

}  // namespace

void AddThreadCases(Context& context, const std::vector<std::unique_ptr<Reader>>& readers,
                    std::vector<std::unique_ptr<Case>>* cases) {
  auto crew = std::make_shared<Crew>(kMostThreads);
  for (const auto& reader : readers) {
    if (!reader->CanRead()) continue;
    for (int threads : kThreadCounts) {
      cases->push_back(std::make_unique<ThreadedReadCase>(context, reader.get(), threads, crew));
    }
  }
}

}  // namespace bench
