// cases_threads.cc - W9: W2s's files read by 1, 2, 4 and 8 threads at once, each thread opening,
// reading whole and closing its own share of them, for every backend that reads (the library on
// its one package shared by all threads, loose files, PhysFS, pread and memcpy from the blob).
// W9w: the library's 8 threads as in W9, on a package of W2s's files alone, each reading its share
// 20 times over, with and without a ninth thread that adds and deletes a file of 4 KiB in that
// package back to back meanwhile; each reader also times every Hfopen, and the slowest is
// reported.
//
// Each pass runs in a child process of its own, forked with the package open, which makes its crew
// of threads, warms them up, releases them together and is timed from the release to the end of
// the last share; so a pass measures the throughput of all of them together. Each thread reads
// into a destination buffer of its own. The benchmark process itself never has a second thread:
// every other case runs as a single-threaded host does (the C library drops its locks while a
// process has never had a second thread, and the library's handles read through the stream of
// the thread that used them first).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cases.h"
#include "vfs.h"

namespace bench {

namespace {

constexpr int kThreadCounts[] = {1, 2, 4, 8};
// Files each thread reads, untimed, before the timed run of a pass.
constexpr size_t kWarmupFilesPerThread = 32;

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

// What a pass's child process reports through its pipe.
struct ChildResult {
  double seconds;
  uint64_t bytes;
  double worstOpen = 0;  // W9w: the slowest Hfopen, in seconds
  uint64_t writes = 0;   // W9w: the writer's adds and deletes
};

// Runs `run` in a child process and returns what it sent back through a pipe; fails the run
// when the child does not finish well.
ChildResult InChild(const std::string& name, const std::function<ChildResult()>& run) {
  int fds[2];
  if (pipe(fds) != 0) Fail(name + ": pipe failed");
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t child = fork();
  if (child < 0) Fail(name + ": fork failed");
  if (child == 0) {
    close(fds[0]);
    const ChildResult result = run();
    const bool sent = write(fds[1], &result, sizeof(result)) == sizeof(result);
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  ChildResult result{};
  ssize_t got;
  do {
    got = read(fds[0], &result, sizeof(result));
  } while (got < 0 && errno == EINTR);
  close(fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (got != sizeof(result) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Fail(name + ": the pass's process failed");
  }
  return result;
}

class ThreadedReadCase : public Case {
 public:
  ThreadedReadCase(Context& context, Reader* reader, int threads)
      : Case("threaded_read", std::string(reader->name()) + "-" + std::to_string(threads) + "t",
             "file"),
        context_(context),
        reader_(reader),
        threads_(threads),
        expectedBytes_(context.BytesOf(context.smallOrder())) {}

  void Setup() override {
    reader_->Prepare();
    largest_ = 1;
    for (uint32_t i : context_.smallOrder()) largest_ = std::max(largest_, context_.file(i).size);
    // The benchmark's own thread reads a file first, so that in every pass the crew's threads
    // are threads other than the first to use the package (which keeps its stream's position)
    // and never share the stream's descriptor offset with this process.
    PageBuffer buffer(static_cast<size_t>(largest_));
    reader_->ReadWhole(context_.smallOrder().front(), buffer.data());
  }
  uint64_t WarmupSteps() const override { return 500; }
  int Iterations() const override { return 3; }

  PassResult Pass(uint64_t limit) override {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(limit, context_.smallOrder().size()));
    reader_->BeginPass();
    const ChildResult result = InChild(name(), [&] { return RunInChild(n); });
    PassResult r{n, n, result.bytes, result.seconds};
    CheckBytesRead(name(), n == context_.smallOrder().size(), result.bytes, expectedBytes_);
    return r;
  }

 private:
  // The pass in the child: the crew, an untimed warm-up of each thread, then the timed run.
  // Thread k reads files [n * k / T, n * (k + 1) / T) of the order.
  ChildResult RunInChild(size_t n) {
    const std::vector<uint32_t>& order = context_.smallOrder();
    std::vector<std::unique_ptr<Share>> shares;
    for (int k = 0; k < threads_; ++k)
      shares.push_back(std::make_unique<Share>(static_cast<size_t>(largest_)));
    const size_t threads = static_cast<size_t>(threads_);
    const auto read = [&](int k, size_t most) {
      Share& share = *shares[k];
      const size_t begin = n * k / threads, end = n * (k + 1) / threads;
      uint64_t bytes = 0;
      for (size_t i = begin; i < end && i - begin < most; ++i)
        bytes += reader_->ReadWhole(order[i], share.buffer.data());
      share.bytes = bytes;
    };
    Crew crew(threads_);
    const std::function<void(int)> warmup = [&](int k) { read(k, kWarmupFilesPerThread); };
    crew.Run(threads_, warmup);
    const std::function<void(int)> job = [&](int k) { read(k, n); };
    ChildResult result{crew.Run(threads_, job), 0};
    for (const auto& share : shares) result.bytes += share->bytes;
    return result;
  }

  Context& context_;
  Reader* reader_;
  int threads_;
  uint64_t expectedBytes_;
  uint64_t largest_ = 1;
};

// W9w. The pass's child opens the package itself (the parent has none open), so that the writer's
// adds, which need the package to be this process's alone, are not refused. Each backend reads a
// copy of its own, made afresh for every repetition, so that no other process (a count of the
// other backend's calls running at the same time) has it open meanwhile.
class ReadersBesideWriterCase : public Case {
 public:
  static constexpr int kReaders = 8;
  // Each reader reads its share this many times in a pass, so that a pass sees hundreds of writes.
  static constexpr uint64_t kRounds = 20;

  ReadersBesideWriterCase(Context& context, bool writer)
      : Case("read_beside_writer", writer ? "vfs-8t-writer" : "vfs-8t", "file"),
        context_(context),
        writer_(writer),
        expectedBytes_(kRounds * context.BytesOf(context.smallOrder())) {}

  void Setup() override {
    UseVfs(context_, VfsState::kNone);
    const DataLayout& layout = context_.layout();
    std::error_code error;
    std::filesystem::create_directories(Work(), error);
    std::filesystem::create_directories(Dir() + "/resources", error);
    std::filesystem::copy_file(layout.w9wPackage(), Package(),
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) Fail("cannot copy " + layout.w9wPackage() + ": " + error.message());
    largest_ = 1;
    for (uint32_t i : context_.smallOrder()) largest_ = std::max(largest_, context_.file(i).size);
  }
  int Iterations() const override { return 3; }

  PassResult Pass(uint64_t limit) override {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(limit, context_.smallOrder().size()));
    const ChildResult result = InChild(name(), [&] { return RunInChild(n); });
    PassResult r{n * kRounds, n * kRounds, result.bytes, result.seconds};
    r.worstSeconds = result.worstOpen;
    r.writes = result.writes;
    CheckBytesRead(name(), n == context_.smallOrder().size(), result.bytes, expectedBytes_);
    return r;
  }

 private:
  // The backend's own copy of W9w's package, and the working directory beside it.
  std::string Dir() const { return context_.layout().Path("w9w/" + backend()); }
  std::string Package() const { return Dir() + "/resources/small.pak"; }
  std::string Work() const { return Dir() + "/work"; }

  struct alignas(64) ReaderShare {
    explicit ReaderShare(size_t bytes) : buffer(bytes) {}
    PageBuffer buffer;
    uint64_t bytes = 0;
    double worstOpen = 0;
  };

  // Reads the file whole as W9's library reader does, timing its Hfopen.
  static uint64_t ReadTimed(const std::string& path, uint8_t* out, double* worst) {
    const auto start = std::chrono::steady_clock::now();
    VFS::IFile* f = VFS::Hfopen(path.c_str(), "rb", nullptr);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *worst = std::max(*worst, took);
    if (f == nullptr) return 0;
    const uint64_t got = VFS::Hfread(out, 1, f->GetSize(), f);
    VFS::Hfclose(f);
    return got;
  }

  ChildResult RunInChild(size_t n) {
    // The library reports every add on standard output.
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDOUT_FILENO);
    close(null);
    const DataLayout& layout = context_.layout();
    if (chdir(Work().c_str()) != 0 || VFS::InitVFS() != 1)
      Fail(name() + ": cannot open " + Package());
    const std::vector<uint32_t>& order = context_.smallOrder();
    // This thread uses the package first: the crew's threads never keep its stream.
    {
      PageBuffer buffer(static_cast<size_t>(largest_));
      double ignored = 0;
      ReadTimed(context_.file(order.front()).name, buffer.data(), &ignored);
    }
    std::vector<std::unique_ptr<ReaderShare>> shares;
    for (int k = 0; k < kReaders; ++k)
      shares.push_back(std::make_unique<ReaderShare>(static_cast<size_t>(largest_)));
    const auto read = [&](int k, size_t most, uint64_t rounds) {
      ReaderShare& share = *shares[k];
      const size_t begin = n * k / kReaders, end = n * (k + 1) / kReaders;
      uint64_t bytes = 0;
      double worst = 0;
      for (uint64_t round = 0; round < rounds; ++round) {
        for (size_t i = begin; i < end && i - begin < most; ++i)
          bytes += ReadTimed(context_.file(order[i]).name, share.buffer.data(), &worst);
      }
      share.bytes = bytes;
      share.worstOpen = worst;
    };
    Crew crew(kReaders);
    const std::function<void(int)> warmup = [&](int k) { read(k, kWarmupFilesPerThread, 1); };
    crew.Run(kReaders, warmup);

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> writes{0};
    std::atomic<int> failed{0};
    std::thread writer;
    if (writer_) {
      writer = std::thread([&] {
        const std::string source = layout.w9wSource();
        while (!stop.load(std::memory_order_relaxed)) {
          if (VFS::AddFile("w9w/writer.bin", source.c_str(), nullptr) != 0) ++failed;
          if (VFS::DelFile("w9w/writer.bin", nullptr) != 0) ++failed;
          writes.fetch_add(2, std::memory_order_relaxed);
        }
      });
      // The timed run starts with the writer under way.
      while (writes.load() < 2) std::this_thread::yield();
    }
    const std::function<void(int)> job = [&](int k) { read(k, n, kRounds); };
    ChildResult result{crew.Run(kReaders, job), 0};
    const uint64_t writesDuring = writes.load();
    stop = true;
    if (writer.joinable()) writer.join();
    if (failed != 0) Fail(name() + ": " + std::to_string(failed.load()) + " writes failed");
    for (const auto& share : shares) {
      result.bytes += share->bytes;
      result.worstOpen = std::max(result.worstOpen, share->worstOpen);
    }
    result.writes = writer_ ? writesDuring : 0;
    return result;
  }

  Context& context_;
  bool writer_;
  uint64_t expectedBytes_;
  uint64_t largest_ = 1;
};

}  // namespace

void AddThreadCases(Context& context, const std::vector<std::unique_ptr<Reader>>& readers,
                    std::vector<std::unique_ptr<Case>>* cases) {
  for (const auto& reader : readers) {
    if (!reader->CanRead() || !reader->InThreadCases()) continue;
    for (int threads : kThreadCounts) {
      cases->push_back(std::make_unique<ThreadedReadCase>(context, reader.get(), threads));
    }
  }
  for (bool writer : {false, true}) {
    cases->push_back(std::make_unique<ReadersBesideWriterCase>(context, writer));
  }
}

}  // namespace bench
