// load_batch_test.cc - batched loads: every file as Hfopen and Hfread give it, into the host's
// buffers or the library's; the order of starts by priority; cancels; files deleted or replaced
// while a batch runs; ShutdownVFS and UnmountPackage meanwhile; callbacks that call the library.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "support/hooked_env.h"
#include "support/package_builder.h"
#include "support/test_env.h"
#include "vfs.h"

namespace vfs_test {
namespace {

using VFS::LoadRequest;
using VFS::LoadResult;

// Bytes that tell every position apart.
std::string Pattern(size_t size, char seed) {
  std::string data(size, '\0');
  // The step of 7 alone would repeat after 256 bytes, so i / 251 shifts each stretch of 251 bytes
  // by one more. With seed 'e' (101), byte 0 is 101 and byte 1 is 108, while byte 256 is 101 +
  // 1792 + 1, which wraps to 102 and not back to 101.
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(seed + i * 7 + i / 251);
  return data;
}

// What Hfopen and Hfread of the whole file give; nullopt-like "<none>" when it does not open.
std::string ReadWhole(const char* path, const char* package = nullptr) {
  VFS::IFile* file = VFS::Hfopen(path, "rb", package);
  if (file == nullptr) return "<none>";
  std::string data(file->GetSize(), '\0');
  // Cutting the string to the count that Hfread returns makes a short read show up as a difference
  // in length, not as trailing zero bytes. For an empty file &data[0] is the string's terminator,
  // which is still a valid address.
  data.resize(VFS::Hfread(&data[0], 1, static_cast<unsigned>(data.size()), file));
  VFS::Hfclose(file);
  return data;
}

// A null data pointer becomes an empty string, so a failed load and an empty file look alike here;
// callers that care check result.result as well. The bytes are copied and stay valid after the
// batch is closed.
std::string BytesOf(const LoadResult& result) {
  return result.data == nullptr ? std::string()
                                : std::string(static_cast<const char*>(result.data), result.size);
}

LoadRequest Request(const char* path, int priority = 0) {
  // The fields in order are path, package, buffer, capacity, priority and user. A null package
  // means the whole search order, and a null buffer asks for one of the library's.
  return LoadRequest{path, nullptr, nullptr, 0, priority, nullptr};
}

// Holds the pool's one thread inside a callback until Release, so that what the test queues
// meanwhile starts in the pool's own order.
class Blocker {
 public:
  // When the constructor returns, the one thread is known to be inside Hold, so batches loaded
  // afterwards stay queued until Release. The pool is left at one thread; the fixture's TearDown
  // sets it back.
  Blocker() {
    VFS::SetLoadWorkers(1);
    request_ = Request("small.txt");
    batch_ = VFS::LoadBatch(&request_, 1, &Blocker::Hold, this);
    std::unique_lock<std::mutex> lock(mutex_);
    // Hold may run before this thread gets the lock. The predicate on entered_ covers that: a
    // notification sent too early is not missed, because the flag is already set.
    changed_.wait(lock, [this] { return entered_; });
  }
  ~Blocker() {
    // Releasing comes before closing: Hold uses this object's mutex and flags until it returns,
    // and it returns only once released_ is set.
    Release();
    VFS::CloseLoadBatch(batch_);
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  // Runs on the pool's thread, with the Blocker as its context. Setting entered_ frees the
  // constructor; the wait then gives up the mutex, without which neither the constructor nor
  // Release could go on.
  static void Hold(const LoadResult*, void* context) {
    auto* self = static_cast<Blocker*>(context);
    std::unique_lock<std::mutex> lock(self->mutex_);
    self->entered_ = true;
    self->changed_.notify_all();
    self->changed_.wait(lock, [self] { return self->released_; });
  }
  LoadRequest request_;
  VFS::BatchLoad* batch_ = nullptr;
  // Guards entered_ and released_. One condition variable serves both directions, the constructor
  // waiting for the first flag and Hold for the second. Both flags get their initial values before
  // the constructor's body starts the batch, so Hold never meets them unset.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

class LoadBatchTest : public VfsTest {
 protected:
  void SetUp() override {
    VfsTest::SetUp();
    // 16 KiB and more take a second read past the record's; 0 bytes is a file too.
    PackageBuilder()
        .File("empty.txt", "")
        .File("small.txt", "small")
        .File("data\\edge.bin", Pattern(16 * 1024, 'e'))
        .File("data\\big.bin", Pattern(100 * 1000, 'b'))
        .File("gfx\\rock.dds", Pattern(3000, 'r'))
        .WriteTo(Resource("a.pak"));
    // small.txt is in both packages. At equal priority a.pak comes first by path, so a plain
    // request gets "small" (5 bytes), and "b's copy" (8 bytes) comes only when b.pak is named.
    // only_b.txt makes a lookup go on to the second package.
    PackageBuilder()
        .File("only_b.txt", "in b")
        .File("small.txt", "b's copy")
        .WriteTo(Resource("b.pak"));
    ASSERT_EQ(VFS::InitVFS(), 2);
    VFS::SetLoadWorkers(4);
  }
  void TearDown() override {
    // A test that leaves early through an ASSERT skips its own clean-up. Its hook may refer to
    // locals that are gone by now, so it is removed here before anything else is read.
    TestEnv().ClearHooks();
    VFS::SetLoadWorkers(4);
    VfsTest::TearDown();
  }
};

TEST_F(LoadBatchTest, LoadsWhatHfopenAndHfreadGiveIntoEitherBuffer) {
  // The spellings differ from the stored names on purpose: slashes for backslashes, and
  // GFX/Rock.dds for gfx\rock.dds. They must find the same files.
  const std::vector<std::string> names = {"empty.txt",     "small.txt",    "data/edge.bin",
                                          "data\\big.bin", "GFX/Rock.dds", "only_b.txt"};
  for (int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    VFS::SetLoadWorkers(workers);
    // Each name twice: into the library's buffer, then into one of the host's, sized exactly.
    std::vector<std::string> own;
    std::vector<LoadRequest> requests;
    for (const std::string& name : names)
      own.push_back(std::string(ReadWhole(name.c_str()).size(), '?'));
    for (size_t i = 0; i < names.size(); ++i) requests.push_back(Request(names[i].c_str()));
    // The addresses inside own are taken only now that it is full. A push_back after this point
    // could move the strings and leave the requests with stale buffers and user pointers.
    for (size_t i = 0; i < names.size(); ++i) {
      requests.push_back(
          LoadRequest{names[i].c_str(), nullptr, &own[i][0], own[i].size(), 0, &own[i]});
    }
    VFS::BatchLoad* batch = VFS::LoadBatch(requests.data(), requests.size(), nullptr, nullptr);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(VFS::WaitLoadBatch(batch, -1), 0u);
    // Requests 0 to 5 use the library's buffers and 6 to 11 the host's, so i modulo 6 gives the
    // name. Request 9, for example, is names[3], data\big.bin, loaded into own[3].
    for (size_t i = 0; i < requests.size(); ++i) {
      LoadResult result{};
      ASSERT_TRUE(VFS::GetLoadResult(batch, i, &result)) << i;
      const std::string& name = names[i % names.size()];
      EXPECT_EQ(result.result, VFS::kOk) << name;
      EXPECT_EQ(result.index, i);
      EXPECT_EQ(BytesOf(result), ReadWhole(name.c_str())) << name;
      if (i >= names.size()) {
        EXPECT_EQ(result.user, &own[i - names.size()]);
        // The result points at the host's own memory, so the bytes were put there directly and not
        // merely offered in a second buffer.
        EXPECT_EQ(result.data, own[i - names.size()].data());
      }
    }
    // NextLoaded hands out each result once.
    std::vector<LoadResult> all(requests.size() + 1);
    // Reading results through GetLoadResult above did not use them up: all 12 are still handed out
    // here, although the array has room for 13. The next call returns 0 at once despite its
    // endless timeout, because nothing is left to wait for.
    EXPECT_EQ(VFS::NextLoaded(batch, all.data(), all.size(), 0), requests.size());
    EXPECT_EQ(VFS::NextLoaded(batch, all.data(), all.size(), -1), 0u);
    EXPECT_EQ(VFS::CloseLoadBatch(batch), VFS::kOk);
  }
}

// A mounted directory takes its place in the search order for batches too: a name it holds reads
// its loose file, whole, as Hfopen and Hfread read it, also when the directory is named.
TEST_F(LoadBatchTest, ANameAMountedDirectoryGivesFirstLoadsItsLooseFile) {
  const std::string loose = root() + "/loose";
  std::filesystem::create_directories(loose + "/data");
  WriteLocalFile(loose + "/small.txt", "loose copy");
  WriteLocalFile(loose + "/data/only_loose.bin", Pattern(20 * 1024, 'l'));
  // Priority 5 puts the directory ahead of both packages, which stand at 0. Its small.txt
  // therefore hides the one in a.pak, while edge.bin and only_b.txt, which it lacks, still come
  // from the packages.
  ASSERT_EQ(VFS::MountDirectory(loose.c_str(), 5), VFS::kOk);
  char tooSmall[4];
  std::vector<LoadRequest> requests = {Request("small.txt"), Request("data/only_loose.bin"),
                                       Request("data/edge.bin"), Request("only_b.txt"),
                                       Request("small.txt"), Request("only_b.txt")};
  // Four bytes cannot hold the 10 of "loose copy". The refused result still reports size 10, which
  // tells the host how large a buffer to bring.
  requests[4].buffer = tooSmall;
  requests[4].capacity = sizeof tooSmall;
  requests[5].package = loose.c_str();  // named: the directory does not hold it
  VFS::BatchLoad* batch = VFS::LoadBatch(requests.data(), requests.size(), nullptr, nullptr);
  ASSERT_NE(batch, nullptr);
  EXPECT_EQ(VFS::WaitLoadBatch(batch, -1), 0u);
  // The first four requests must agree with ReadWhole, which follows the same search order.
  // Requests 4 and 5 are meant to fail and are checked one by one below.
  for (size_t i = 0; i < 4; ++i) {
    LoadResult result{};
    ASSERT_TRUE(VFS::GetLoadResult(batch, i, &result)) << i;
    EXPECT_EQ(result.result, VFS::kOk) << requests[i].path;
    EXPECT_EQ(BytesOf(result), ReadWhole(requests[i].path)) << requests[i].path;
  }
  LoadResult result{};
  ASSERT_TRUE(VFS::GetLoadResult(batch, 0, &result));
  EXPECT_EQ(BytesOf(result), "loose copy");
  ASSERT_TRUE(VFS::GetLoadResult(batch, 4, &result));
  EXPECT_EQ(result.result, VFS::kLoadBufferTooSmall);
  EXPECT_EQ(result.size, 10u);
  ASSERT_TRUE(VFS::GetLoadResult(batch, 5, &result));
  EXPECT_EQ(result.result, VFS::kNotStored);
  EXPECT_EQ(VFS::CloseLoadBatch(batch), VFS::kOk);
}

TEST_F(LoadBatchTest, RefusalsGetTheirCodes) {
  char tiny[4];
  char exact[5];
  // Each row pairs a request with the code and size it must end with. "small" needs 5 bytes: a
  // buffer of 4 is refused but reports 5, and one of exactly 5 is enough, as no terminator is
  // added. A named package is searched alone, so big.bin, held by a.pak, is kNotStored in b.pak,
  // while an unknown package gives kNoPackage. One bad request does not stop the others.
  struct Case {
    LoadRequest request;
    int result;
    uint32_t size;
  } cases[] = {
      {Request("missing.txt"), VFS::kNotStored, 0},
      {Request(""), VFS::kBadName, 0},
      {Request(nullptr), VFS::kBadName, 0},
      {LoadRequest{"small.txt", nullptr, tiny, sizeof tiny, 0, nullptr}, VFS::kLoadBufferTooSmall,
       5},
      {LoadRequest{"small.txt", nullptr, exact, sizeof exact, 0, nullptr}, VFS::kOk, 5},
      {LoadRequest{"small.txt", "../resources/b.pak", nullptr, 0, 0, nullptr}, VFS::kOk, 8},
      {LoadRequest{"data\\big.bin", "../resources/b.pak", nullptr, 0, 0, nullptr}, VFS::kNotStored,
       0},
      {LoadRequest{"small.txt", "../resources/none.pak", nullptr, 0, 0, nullptr}, VFS::kNoPackage,
       0},
  };
  std::vector<LoadRequest> requests;
  for (const Case& c : cases) requests.push_back(c.request);
  VFS::BatchLoad* batch = VFS::LoadBatch(requests.data(), requests.size(), nullptr, nullptr);
  ASSERT_EQ(VFS::WaitLoadBatch(batch, -1), 0u);
  for (size_t i = 0; i < requests.size(); ++i) {
    LoadResult result{};
    ASSERT_TRUE(VFS::GetLoadResult(batch, i, &result));
    EXPECT_EQ(result.result, cases[i].result) << i;
    EXPECT_EQ(result.size, cases[i].size) << i;
  }
  EXPECT_EQ(std::string(tiny, 0), "");
  EXPECT_EQ(std::string(exact, 5), "small");
  VFS::CloseLoadBatch(batch);
  // A null array with a count of 1 makes the whole call fail, with the reason in LastError. A
  // count of 0 is a valid batch that is complete from the start and is closed like the others.
  EXPECT_EQ(VFS::LoadBatch(nullptr, 1, nullptr, nullptr), nullptr);
  EXPECT_EQ(VFS::LastError(), VFS::kBadName);
  VFS::BatchLoad* none = VFS::LoadBatch(nullptr, 0, nullptr, nullptr);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(VFS::WaitLoadBatch(none, -1), 0u);
  VFS::CloseLoadBatch(none);
  EXPECT_FALSE(VFS::SetLoadWorkers(0));
  EXPECT_FALSE(VFS::SetLoadWorkers(65));
  // Both refused counts leave the setting as it was, at the fixture's 4.
  EXPECT_EQ(VFS::GetLoadWorkers(), 4);
}

// The order in which one thread starts the requests, as its callbacks see them.
struct StartLog {
  std::mutex mutex;
  std::vector<std::string> names;
  static void Note(const LoadResult* result, void* context) {
    auto* log = static_cast<StartLog*>(context);
    std::lock_guard<std::mutex> lock(log->mutex);
    // All requests load the same small.txt, so the result's bytes cannot tell them apart; the user
    // pointer carries the label instead.
    log->names.push_back(std::string(static_cast<const char*>(result->user)));
  }
};

TEST_F(LoadBatchTest, OneThreadStartsByPriorityThenArrayOrderThenBatchOrder) {
  StartLog log;
  const char* names[] = {"l0", "h0", "m0", "h1", "l1"};
  const int priorities[] = {0, 9, 5, 9, 0};
  std::vector<LoadRequest> first;
  for (int i = 0; i < 5; ++i) {
    first.push_back(
        LoadRequest{"small.txt", nullptr, nullptr, 0, priorities[i], const_cast<char*>(names[i])});
  }
  std::vector<LoadRequest> second = {
      LoadRequest{"small.txt", nullptr, nullptr, 0, 7, const_cast<char*>("s7")},
      LoadRequest{"small.txt", nullptr, nullptr, 0, 0, const_cast<char*>("s0")}};
  VFS::BatchLoad* a;
  VFS::BatchLoad* b;
  {
    // Both batches must be queued before either starts, or the first request of a could run before
    // the thread has seen h0. The end of this scope lets the thread go.
    Blocker blocker;
    a = VFS::LoadBatch(first.data(), first.size(), &StartLog::Note, &log);
    b = VFS::LoadBatch(second.data(), second.size(), &StartLog::Note, &log);
  }
  // The test relies on these closes to have run every callback, since it then reads log.names
  // without the lock.
  VFS::CloseLoadBatch(a);
  VFS::CloseLoadBatch(b);
  // Priorities 9, 9, 7, 5 come first, so s7 of the second batch overtakes m0 of the first. Among
  // the zeros, l0 and l1 keep their array order and s0 follows, its batch being the later one.
  EXPECT_EQ(log.names, (std::vector<std::string>{"h0", "h1", "s7", "m0", "l0", "l1", "s0"}));
}

TEST_F(LoadBatchTest, CancelledRequestsCompleteWithoutReading) {
  std::vector<LoadRequest> requests(6, Request("small.txt"));
  VFS::BatchLoad* batch;
  VFS::BatchLoad* rest;
  {
    Blocker blocker;
    batch = VFS::LoadBatch(requests.data(), 3, nullptr, nullptr);
    rest = VFS::LoadBatch(requests.data() + 3, 3, nullptr, nullptr);
    EXPECT_EQ(VFS::CancelLoad(batch, 1), VFS::kOk);
    // Index 3 lies inside the requests vector but past this batch's last index, 2; indexes count
    // within the batch.
    EXPECT_EQ(VFS::CancelLoad(batch, 3), VFS::kBadName);
    VFS::CancelLoadBatch(rest);
    // The count of 3 includes request 1, already cancelled: a cancel only marks a queued request,
    // and it completes when the pool's thread gets to it.
    EXPECT_EQ(VFS::WaitLoadBatch(batch, 20), 3u);  // nothing runs while the thread is held
  }
  ASSERT_EQ(VFS::WaitLoadBatch(batch, -1), 0u);
  ASSERT_EQ(VFS::WaitLoadBatch(rest, -1), 0u);
  const int expected[] = {VFS::kOk, VFS::kLoadCancelled, VFS::kOk};
  for (uint64_t i = 0; i < 3; ++i) {
    LoadResult result{};
    ASSERT_TRUE(VFS::GetLoadResult(batch, i, &result));
    EXPECT_EQ(result.result, expected[i]) << i;
    ASSERT_TRUE(VFS::GetLoadResult(rest, i, &result));
    EXPECT_EQ(result.result, VFS::kLoadCancelled);
    EXPECT_EQ(result.data, nullptr);
  }
  EXPECT_EQ(VFS::CancelLoad(batch, 0), VFS::kInUse);  // completed
  VFS::CloseLoadBatch(batch);
  VFS::CloseLoadBatch(rest);
}

TEST_F(LoadBatchTest, FileDeletedOrReplacedMidReadKeepsTheBytesItsLookupFound) {
  // The pool's thread stops before its second read of big.bin (the first brought the record and
  // 16 KiB): the lookup is over and the slot held, no lock of the package is.
  WriteLocalFile("new_big.bin", Pattern(100 * 1000, 'N'));
  WriteLocalFile("new_edge.bin", Pattern(16 * 1024, 'E'));
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace);
    const std::string before = ReadWhole("data\\big.bin");
    std::mutex mutex;
    std::condition_variable changed;
    bool paused = false, go = false;
    std::atomic<int> reads{0};
    const std::thread::id host = std::this_thread::get_id();
    TestEnv().SetFaultHook([&](IoOp op) {
      // The order of the tests matters: host reads are ruled out before ++reads, so only the
      // pool's reads are counted and the second one pauses. Returning false lets the read go on
      // without a fault.
      if (op != IoOp::kRead || std::this_thread::get_id() == host || ++reads != 2) return false;
      std::unique_lock<std::mutex> lock(mutex);
      paused = true;
      changed.notify_all();
      changed.wait(lock, [&] { return go; });
      return false;
    });
    VFS::SetLoadWorkers(1);
    LoadRequest request = Request("data\\big.bin");
    VFS::BatchLoad* batch = VFS::LoadBatch(&request, 1, nullptr, nullptr);
    {
      std::unique_lock<std::mutex> lock(mutex);
      // Only once the hook reports the pause is the lookup known to be over. Changing the file any
      // earlier could let the load find the new state.
      changed.wait(lock, [&] { return paused; });
    }
    if (replace) {
      EXPECT_EQ(VFS::AddFile("data\\big.bin", "new_big.bin", nullptr), VFS::kOk);
    } else {
      EXPECT_EQ(VFS::DelFile("data\\big.bin", nullptr), VFS::kOk);
    }
    // An add that could take the freed place does not: the place is held.
    EXPECT_EQ(VFS::AddFile("data\\new.bin", "new_edge.bin", nullptr), VFS::kOk);
    {
      std::lock_guard<std::mutex> lock(mutex);
      go = true;
      changed.notify_all();
    }
    ASSERT_EQ(VFS::WaitLoadBatch(batch, -1), 0u);
    // The hook refers to this round's locals, so it must go before the round ends.
    TestEnv().ClearHooks();
    LoadResult result{};
    ASSERT_TRUE(VFS::GetLoadResult(batch, 0, &result));
    EXPECT_EQ(result.result, VFS::kOk);
    EXPECT_TRUE(BytesOf(result) == before);
    VFS::CloseLoadBatch(batch);
    // A later batch sees the change.
    VFS::BatchLoad* after = VFS::LoadBatch(&request, 1, nullptr, nullptr);
    ASSERT_EQ(VFS::WaitLoadBatch(after, -1), 0u);
    ASSERT_TRUE(VFS::GetLoadResult(after, 0, &result));
    EXPECT_EQ(result.result, replace ? VFS::kOk : VFS::kNotStored);
    EXPECT_TRUE(BytesOf(result) == (replace ? Pattern(100 * 1000, 'N') : std::string()));
    VFS::CloseLoadBatch(after);
    // The delete round puts the file back, so that the next round has something to replace.
    if (!replace) {
      ASSERT_EQ(VFS::AddFile("data\\big.bin", "new_big.bin", nullptr), VFS::kOk);
    }
    ASSERT_EQ(VFS::DelFile("data\\new.bin", nullptr), VFS::kOk);
  }
}

TEST_F(LoadBatchTest, ShutdownAndUnmountDuringABatch) {
  std::vector<LoadRequest> requests(4, Request("only_b.txt"));
  // Unmount is not refused: what starts after it does not find the package.
  VFS::BatchLoad* batch;
  {
    Blocker blocker;
    batch = VFS::LoadBatch(requests.data(), requests.size(), nullptr, nullptr);
    // The held callback belongs to a load of small.txt, which a.pak answers, so nothing of b.pak
    // is being read at this moment. The four queued requests do their lookup only after the
    // Blocker is gone.
    EXPECT_EQ(VFS::UnmountPackage("../resources/b.pak"), VFS::kOk);
  }
  ASSERT_EQ(VFS::WaitLoadBatch(batch, -1), 0u);
  LoadResult result{};
  ASSERT_TRUE(VFS::GetLoadResult(batch, 0, &result));
  EXPECT_EQ(result.result, VFS::kNotStored);
  VFS::CloseLoadBatch(batch);
  // After a ShutdownVFS the batch reads nothing, also once the library is started again.
  {
    Blocker blocker;
    batch = VFS::LoadBatch(requests.data(), requests.size(), nullptr, nullptr);
    // The callback is still held here and is let go only at the end of the scope, so ShutdownVFS
    // has to return without waiting for it. InitVFS then mounts b.pak again, which shows that the
    // cancelled results below do not come from a missing file.
    VFS::ShutdownVFS();
    ASSERT_EQ(VFS::InitVFS(), 2);
  }
  ASSERT_EQ(VFS::WaitLoadBatch(batch, -1), 0u);
  for (uint64_t i = 0; i < requests.size(); ++i) {
    ASSERT_TRUE(VFS::GetLoadResult(batch, i, &result));
    EXPECT_EQ(result.result, VFS::kLoadCancelled);
  }
  VFS::CloseLoadBatch(batch);
}

TEST_F(LoadBatchTest, ShutdownRacingManyThreadsGivesWholeFilesOrCancels) {
  // The reference copies are read first, as the library is shut down by the time the results are
  // compared.
  const std::string big = ReadWhole("data\\big.bin");
  const std::string rock = ReadWhole("gfx\\rock.dds");
  VFS::SetLoadWorkers(8);
  std::vector<LoadRequest> requests;
  for (int i = 0; i < 400; ++i)
    requests.push_back(Request(i % 2 ? "data\\big.bin" : "gfx\\rock.dds"));
  VFS::BatchLoad* batch = VFS::LoadBatch(requests.data(), requests.size(), nullptr, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  VFS::ShutdownVFS();
  ASSERT_EQ(VFS::WaitLoadBatch(batch, -1), 0u);
  for (uint64_t i = 0; i < requests.size(); ++i) {
    LoadResult result{};
    ASSERT_TRUE(VFS::GetLoadResult(batch, i, &result));
    // How many loads finish before the shutdown differs from run to run, so both outcomes are
    // accepted. What is ruled out is a kOk result with only part of the file, or any other code.
    if (result.result == VFS::kLoadCancelled) continue;
    ASSERT_EQ(result.result, VFS::kOk);
    EXPECT_TRUE(BytesOf(result) == (i % 2 ? big : rock)) << i;
  }
  VFS::CloseLoadBatch(batch);
}

// A callback that reads through the library, loads another batch and closes it from its own
// callback, and closes its own batch.
struct Reentry {
  // Atomic because with three workers several callbacks count at the same time.
  std::atomic<int> agreed{0};
  std::atomic<int> nestedDone{0};
  std::atomic<int> nestedWrong{0};
  std::atomic<VFS::BatchLoad*> self{nullptr};
  LoadRequest nested = Request("small.txt");
  static void Nested(const LoadResult* result, void* context) {
    auto* r = static_cast<Reentry*>(context);
    // Closed at once by its maker, the nested request is cancelled unless it had started.
    const bool right = result->result == VFS::kLoadCancelled ||
                       (result->result == VFS::kOk && BytesOf(*result) == "small");
    if (!right) ++r->nestedWrong;
    // Counted after nestedWrong, so a test that sees all ten nested loads done also sees every
    // wrong one.
    ++r->nestedDone;
  }
  static void Outer(const LoadResult* result, void* context) {
    auto* r = static_cast<Reentry*>(context);
    if (BytesOf(*result) == ReadWhole("gfx\\rock.dds") && VFS::FileExist("gfx\\rock.dds")) {
      ++r->agreed;
    }
    // With one worker, the thread running this callback is the only one that could run the nested
    // load. A wait that really waited would never end, and so the nested batch may still be open
    // when it is closed below.
    VFS::BatchLoad* nested = VFS::LoadBatch(&r->nested, 1, &Reentry::Nested, r);
    EXPECT_LE(VFS::WaitLoadBatch(nested, -1), 1u);  // returns at once: a callback does not wait
    VFS::CloseLoadBatch(nested);
  }
};

TEST_F(LoadBatchTest, CallbacksMayCallTheLibrary) {
  for (int workers : {1, 3}) {
    VFS::SetLoadWorkers(workers);
    Reentry reentry;
    std::vector<LoadRequest> requests(10, Request("gfx\\rock.dds"));
    VFS::BatchLoad* batch =
        VFS::LoadBatch(requests.data(), requests.size(), &Reentry::Outer, &reentry);
    ASSERT_EQ(VFS::WaitLoadBatch(batch, -1), 0u);
    VFS::CloseLoadBatch(batch);
    EXPECT_EQ(reentry.agreed, 10);
    // The nested batches were closed from inside; each still completes and calls back.
    for (int i = 0; i < 1000 && reentry.nestedDone < 10; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(reentry.nestedDone, 10);
    EXPECT_EQ(reentry.nestedWrong, 0);
  }
}

TEST_F(LoadBatchTest, HostThreadsLoadWhileAnotherAddsAndDeletes) {
  const std::string rock = ReadWhole("gfx\\rock.dds");
  const std::string big = ReadWhole("data\\big.bin");
  WriteLocalFile("churn.txt", "churn");
  VFS::SetAddMessage(false);
  VFS::SetLoadWorkers(4);
  std::atomic<bool> stop{false};
  std::thread writer([&stop] {
    while (!stop) {
      VFS::AddFile("gfx\\churn.txt", "churn.txt", nullptr);
      VFS::DelFile("gfx\\churn.txt", nullptr);
    }
  });
  std::vector<std::thread> hosts;
  std::atomic<int> wrong{0};
  // Three threads with 20 rounds of 30 requests make 1800 loads, a third for each name. The big
  // file and the rock must be whole every time, whatever the writer does beside them.
  for (int t = 0; t < 3; ++t) {
    hosts.emplace_back([&] {
      for (int round = 0; round < 20; ++round) {
        std::vector<LoadRequest> requests;
        for (int i = 0; i < 30; ++i) {
          requests.push_back(Request(i % 3 == 0   ? "data\\big.bin"
                                     : i % 3 == 1 ? "gfx\\rock.dds"
                                                  : "gfx\\churn.txt"));
        }
        VFS::BatchLoad* batch = VFS::LoadBatch(requests.data(), requests.size(), nullptr, nullptr);
        std::vector<LoadResult> results(requests.size());
        uint64_t got = 0;
        while (got < results.size()) {
          // One call may return only part of the batch, so the loop goes on from where the last
          // one stopped. Results come as they complete and not in array order, which is why
          // r.index picks the expected content below.
          got += VFS::NextLoaded(batch, results.data() + got, results.size() - got, -1);
        }
        for (const LoadResult& r : results) {
          const uint64_t kind = r.index % 3;
          const bool right = kind == 0   ? BytesOf(r) == big
                             : kind == 1 ? BytesOf(r) == rock
                                         : (r.result == VFS::kNotStored ||
                                            (r.result == VFS::kOk && BytesOf(r) == "churn"));
          if (!right) ++wrong;
        }
        VFS::CloseLoadBatch(batch);
      }
    });
  }
  // The hosts are joined before stop is set, so the writer keeps adding and deleting for as long
  // as any of them loads.
  for (std::thread& host : hosts) host.join();
  stop = true;
  writer.join();
  VFS::SetAddMessage(true);
  EXPECT_EQ(wrong, 0);
}

#if !defined(_WIN32)
TEST_F(LoadBatchTest, AChildMadeByForkLoadsWithThreadsOfItsOwn) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer does not start threads in the child of a threaded process";
#endif
  // The parent's pool runs (and one of its threads is held) when the child is made.
  const std::string rock = ReadWhole("gfx\\rock.dds");
  LoadRequest request = Request("gfx\\rock.dds");
  VFS::BatchLoad* before;
  pid_t child;
  {
    Blocker blocker;
    before = VFS::LoadBatch(&request, 1, nullptr, nullptr);
    // fork copies only the calling thread. The child has the parent's batch in memory but no pool
    // thread to finish it, so its wait must return at once with 1 request open.
    child = fork();
    if (child == 0) {
      // The parent's batch is not waited for here; a new one loads.
      const bool skipped = VFS::WaitLoadBatch(before, -1) == 1;
      VFS::BatchLoad* mine = VFS::LoadBatch(&request, 1, nullptr, nullptr);
      LoadResult result{};
      // The limit of 5000 ends a load that hangs with exit code 1; otherwise the parent's waitpid
      // would block for good.
      const bool loaded = mine != nullptr && VFS::WaitLoadBatch(mine, 5000) == 0 &&
                          VFS::GetLoadResult(mine, 0, &result) && BytesOf(result) == rock;
      // _exit runs no destructors. Blocker's would close a batch whose callback is held on a
      // thread that the child does not have.
      _exit(skipped && loaded ? 0 : 1);
    }
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child ended by a signal fails the first half, one that found a wrong result the second.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The parent's own batch, queued before the fork, still completes once the Blocker is gone.
  EXPECT_EQ(VFS::WaitLoadBatch(before, -1), 0u);
  VFS::CloseLoadBatch(before);
}
#endif

}  // namespace
}  // namespace vfs_test
