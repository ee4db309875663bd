// cases_load.cc - W10: a level load, 10,000 named small files of the game's package read through
// one LoadBatch into the host's buffers, by 1, 2, 4 and 8 of the library's threads; W10c the same
// with the package's pages evicted before each pass, against a loop that reads the same files
// one pread after the other from the blob (evicted as well).
//
// The timed part is the caller's: LoadBatch, the wait for every completion and CloseLoadBatch.
// Besides the wall time each pass measures the CPU time of the calling thread (which sleeps while
// the pool reads), reported per request.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cases.h"
#include "page_buffer.h"
#include "vfs.h"

namespace bench {

namespace {

constexpr size_t kLevelFiles = 10000;

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The cold cases' copy of `path`, made once.
std::string ColdCopy(const Context& context, const std::string& path, const std::string& name) {
  const std::string copy = context.layout().Path("w10c/" + name);
  std::error_code error;
  std::filesystem::create_directories(context.layout().Path("w10c/resources"), error);
  if (!std::filesystem::exists(copy)) {
    std::filesystem::copy_file(path, copy + ".part",
                               std::filesystem::copy_options::overwrite_existing, error);
    if (!error) std::filesystem::rename(copy + ".part", copy, error);
    if (error) Fail("cannot copy " + path + ": " + error.message());
  }
  return copy;
}

// Drops the file's pages from the page cache, so that the next reads go to the device.
void Evict(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open " + path + " to evict it");
  fdatasync(fd);
  if (posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) Fail("cannot evict " + path);
  close(fd);
}

// The level's files: the first 10,000 of W2s's shuffled small files, each with its place in one
// buffer of the host's.
class Level {
 public:
  explicit Level(const Context& context) {
    const std::vector<uint32_t>& order = context.smallOrder();
    if (order.size() < kLevelFiles)
      Fail("level_load: fewer than 10,000 small files in the data set");
    files_.assign(order.begin(), order.begin() + kLevelFiles);
    for (uint32_t i : files_) {
      offsets_.push_back(bytes_);
      bytes_ += context.file(i).size;
    }
    buffer_ = std::make_unique<PageBuffer>(bytes_);
    std::fill(buffer_->data(), buffer_->data() + bytes_, 0);  // faulted in before any pass
  }
  const std::vector<uint32_t>& files() const { return files_; }
  uint64_t bytes() const { return bytes_; }
  uint8_t* at(size_t n) const { return buffer_->data() + offsets_[n]; }
  // The result of a pass over the first `n` files that read `bytes` (the whole level must read
  // every byte of it) in `seconds`, `cpuSeconds` of them on the calling thread.
  PassResult Finished(const std::string& name, uint64_t n, uint64_t bytes, double seconds,
                      double cpuSeconds) const {
    CheckBytesRead(name, n == kLevelFiles, bytes, bytes_);
    PassResult r{n, n, bytes, seconds};
    r.callerSeconds = cpuSeconds;
    return r;
  }

 private:
  std::vector<uint32_t> files_;
  std::vector<uint64_t> offsets_;
  uint64_t bytes_ = 0;
  std::unique_ptr<PageBuffer> buffer_;
};

class LevelLoadCase : public Case {
 public:
  LevelLoadCase(Context& context, int workers, bool cold)
      : Case(cold ? "level_load_cold" : "level_load", "vfs-" + std::to_string(workers) + "w",
             "file"),
        context_(context),
        workers_(workers),
        cold_(cold) {}

  void Setup() override {
    if (cold_) {
      // The copy alone is registered; the next case that needs the game's package opens it again.
      package_ = ColdCopy(context_, context_.layout().package(), "resources/game.pak");
      UseVfs(context_, VfsState::kNone);
      if (VFS::MountPackage(package_.c_str(), 0) != VFS::kOk) Fail("cannot mount " + package_);
      NoteVfs(VfsState::kScratch);
    } else {
      UseVfs(context_, VfsState::kGame);
    }
    if (!VFS::SetLoadWorkers(workers_)) Fail(name() + ": cannot set the workers");
    if (level_ == nullptr) {
      level_ = std::make_unique<Level>(context_);
      for (size_t n = 0; n < kLevelFiles; ++n) {
        const DataFile& f = context_.file(level_->files()[n]);
        requests_.push_back(
            VFS::LoadRequest{f.name.c_str(), nullptr, level_->at(n), f.size, 0, nullptr});
      }
    }
  }
  int Iterations() const override { return cold_ ? 1 : 5; }

  PassResult Pass(uint64_t limit) override {
    const uint64_t n = std::min<uint64_t>(limit, kLevelFiles);
    if (cold_) Evict(package_);
    const double cpu = ThreadCpuSeconds();
    Stopwatch clock;
    VFS::BatchLoad* batch = VFS::LoadBatch(requests_.data(), n, nullptr, nullptr);
    if (batch == nullptr) Fail(name() + ": LoadBatch refused");
    VFS::WaitLoadBatch(batch, -1);
    uint64_t bytes = 0;
    for (uint64_t i = 0; i < n; ++i) {
      VFS::LoadResult result{};
      if (!VFS::GetLoadResult(batch, i, &result) || result.result != VFS::kOk) {
        Fail(name() + ": " + requests_[i].path + " did not load");
      }
      bytes += result.size;
    }
    VFS::CloseLoadBatch(batch);
    return level_->Finished(name(), n, bytes, clock.Seconds(), ThreadCpuSeconds() - cpu);
  }

 private:
  Context& context_;
  int workers_;
  bool cold_;
  std::string package_;  // W10c: the copy it reads
  std::unique_ptr<Level> level_;
  std::vector<VFS::LoadRequest> requests_;
};

// The same files read one at a time with pread from the blob, found through its offset table.
class PreadLoopCase : public Case {
 public:
  PreadLoopCase(Context& context, bool cold)
      : Case(cold ? "level_load_cold" : "level_load", "pread-loop", "file"),
        context_(context),
        cold_(cold) {}
  ~PreadLoopCase() override {
    if (fd_ >= 0) close(fd_);
  }

  void Setup() override {
    if (level_ == nullptr) level_ = std::make_unique<Level>(context_);
    if (fd_ < 0) {
      blob_ =
          cold_ ? ColdCopy(context_, context_.layout().blob(), "blob") : context_.layout().blob();
      fd_ = open(blob_.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd_ < 0) Fail("cannot open " + blob_);
  }
  int Iterations() const override { return cold_ ? 1 : 5; }

  PassResult Pass(uint64_t limit) override {
    const uint64_t n = std::min<uint64_t>(limit, kLevelFiles);
    if (cold_) Evict(blob_);
    const double cpu = ThreadCpuSeconds();
    Stopwatch clock;
    uint64_t bytes = 0;
    for (uint64_t i = 0; i < n; ++i) {
      const DataFile& f =
          context_.file(context_.table().find(context_.file(level_->files()[i]).name)->second);
      const ssize_t got = pread(fd_, level_->at(i), f.size, static_cast<off_t>(f.offset));
      if (got > 0) bytes += static_cast<uint64_t>(got);
    }
    return level_->Finished(name(), n, bytes, clock.Seconds(), ThreadCpuSeconds() - cpu);
  }

 private:
  Context& context_;
  bool cold_;
  std::string blob_;
  int fd_ = -1;
  std::unique_ptr<Level> level_;
};

}  // namespace

void AddLoadCases(Context& context, std::vector<std::unique_ptr<Case>>* cases) {
  for (int workers : {1, 2, 4, 8}) {
    cases->push_back(std::make_unique<LevelLoadCase>(context, workers, false));
  }
  cases->push_back(std::make_unique<PreadLoopCase>(context, false));
  cases->push_back(std::make_unique<LevelLoadCase>(context, 8, true));
  cases->push_back(std::make_unique<PreadLoopCase>(context, true));
}

}  // namespace bench
