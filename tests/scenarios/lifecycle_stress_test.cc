// lifecycle_stress_test.cc - every export of vfs.h called from several threads while one more
// thread shuts the library down, starts it again, and mounts and unmounts packages under them.
//
// Each call either completes or fails with one of its codes; none may touch freed memory (the
// sanitizer builds catch that) or hand out foreign bytes: every stored file holds a pattern made
// from its name, and what a call reads is checked against it. A handle becomes invalid at
// ShutdownVFS, so a worker keeps its handles only between two shutdowns: it takes a handle only
// while no shutdown is waiting, and the lifecycle thread shuts down once the handles are closed.
// The calls that take no handle race with the shutdown as they come.
//
// The run is seeded and bounded: VFS_STRESS_SEED picks the seed (default 1), VFS_STRESS_SCALE
// multiplies the number of lifecycle steps (default 1); it also ends after a few seconds per unit
// of scale. With VFS_ROBUSTNESS_FIGURES set it writes, per export, how many calls completed and
// how many failed with a code, and a summary line.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/package_builder.h"
#include "support/robustness_fixture.h"
#include "support/test_env.h"
#include "vfs.h"

namespace vfs_test {
namespace {

constexpr int kWorkers = 4;
constexpr int kLifecycleSteps = 2000;  // at scale 1
constexpr auto kTimePerScale = std::chrono::seconds(3);

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 10);
}

// The bytes of the stored file `name`: a pattern no other name gives, `size` bytes long.
std::string Pattern(const std::string& name, size_t size) {
  std::string bytes;
  bytes.reserve(size);
  while (bytes.size() < size) bytes += name + ";";
  bytes.resize(size);
  return bytes;
}

struct Stored {
  const char* name;  // as stored
  size_t size;
};
// In a.pak (the package directory) and b.pak (mounted from elsewhere); both hold "d\shared.txt".
constexpr Stored kInA[] = {
    {"d\\a.txt", 300}, {"d\\b.txt", 5000}, {"d\\pic.tga", 700}, {"d\\shared.txt", 90}};
constexpr Stored kInB[] = {{"d\\x.txt", 2000}, {"d\\shared.txt", 90}};
const char* const kNames[] = {"d/a.txt", "d/b.txt", "d/pic.tga", "d/shared.txt", "d/x.txt"};
constexpr char kMounted[] = "../extra/b.pak";
constexpr char kInitialized[] = "../resources/a.pak";

// Per export: calls that completed (kOk, or an answer that is no failure) and calls that failed
// with a code. Counted by the workers, each into its own table.
struct Tally {
  std::map<std::string, std::pair<uint64_t, uint64_t>> calls;
  void Count(const char* call, bool completed) {
    auto& entry = calls[call];
    (completed ? entry.first : entry.second) += 1;
  }
};

class LifecycleStressTest : public VfsTest {
 protected:
  void SetUp() override {
    VfsTest::SetUp();
    PackageBuilder a;
    for (const Stored& s : kInA) a.File(s.name, Pattern(s.name, s.size));
    a.WriteTo(Resource("a.pak"));
    std::filesystem::create_directories("../extra");
    PackageBuilder b;
    for (const Stored& s : kInB) b.File(s.name, Pattern(s.name, s.size));
    b.WriteTo(kMounted);
    VFS::SetAddMessage(false);
  }
  void TearDown() override {
    VFS::SetAddMessage(true);
    VFS::SetOutputDir(nullptr);
    VfsTest::TearDown();
  }
};

// The stored name of a host path ("d/a.txt" -> "d\a.txt").
std::string StoredName(const std::string& path) {
  std::string name = path;
  for (char& c : name) c = c == '/' ? '\\' : c;
  return name;
}

// What the stored file `path` holds, in whichever package: the pattern of its stored name.
std::string Expected(const std::string& path, size_t size) {
  return Pattern(StoredName(path), size);
}

// The shared state of one run.
struct StressRun {
  std::atomic<bool> stop{false};
  std::atomic<bool> shutdownWanted{false};
  // Held shared by a worker for as long as it has a handle open; exclusive around ShutdownVFS.
  std::shared_mutex handles;
  std::atomic<uint64_t> foreignBytes{0};
  std::mutex failuresMutex;
  std::vector<std::string> failures;
  void Fail(const std::string& what) {
    std::lock_guard<std::mutex> lock(failuresMutex);
    if (failures.size() < 20) failures.push_back(what);
  }
  // A read that returned bytes of another file (or none of its own).
  void Foreign(const std::string& what) {
    foreignBytes.fetch_add(1);
    Fail(what);
  }
};

// Reads a FILE to its end.
std::string Drain(FILE* stream) {
  std::string data;
  char buffer[512];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, stream)) > 0;)
    data.append(buffer, got);
  return data;
}

// One worker's calls on a handle that it holds: every reading call of the handle in turn.
void UseHandle(VFS::IFile* file, const std::string& path, StressRun* run, Tally* tally,
               std::mt19937* rng) {
  const uint32_t size = file->GetSize();
  const std::string want = Expected(path, size);
  std::string got(size, '\0');
  const unsigned int read = VFS::Hfread(got.data(), 1, size, file);
  tally->Count("Hfread", read == size);
  if (read != size || got != want) run->Foreign("Hfread of " + path + " read other bytes");
  tally->Count("Hfeof", VFS::Hfeof(file) == 1);
  const unsigned int at = size != 0 ? (*rng)() % size : 0;
  const int sought = VFS::Hfseek(file, at, SEEK_SET);
  tally->Count("Hfseek", sought == 0);
  tally->Count("Hftell", VFS::Hftell(file) == static_cast<int>(at));
  const int c = VFS::Hfgetc(file);
  tally->Count("Hfgetc", at < size ? c == static_cast<unsigned char>(want[at]) : c == EOF);
  if (at < size && c != static_cast<unsigned char>(want[at])) run->Foreign("Hfgetc of " + path);
  char line[64];
  VFS::Hfseek(file, 0, SEEK_SET);
  const char* text = VFS::Hfgets(line, sizeof line, file);
  tally->Count("Hfgets", text != nullptr && want.compare(0, std::strlen(line), line) == 0);
  tally->Count("IFile::GetFileTime", (file->GetFileTime(), true));
  tally->Count("IFile::GetStreamOffset", (file->GetStreamOffset(), true));
  tally->Count("IFile::SyncPosition", file->SyncPosition() >= 0);
  tally->Count("IFile::GetName", StoredName(path) == file->GetName());
  if ((*rng)() % 8 == 0) {
    // The package's stream (or a copy of an image) as it stands: the host seeks for itself.
    FILE* host = file->GetStdFile();
    tally->Count("IFile::GetStdFile", host != nullptr);
    const bool copied = path.find(".tga") != std::string::npos;
    if (host != nullptr && copied) {
      std::rewind(host);
      if (Drain(host) != want) run->Foreign("GetStdFile copy of " + path + " holds other bytes");
    }
  }
}

// One call of a worker, chosen at random; it closes every handle it opens.
void WorkerStep(int worker, StressRun* run, Tally* tally, std::mt19937* rng) {
  const std::string path = kNames[(*rng)() % (sizeof kNames / sizeof kNames[0])];
  const std::string own = "d/t" + std::to_string(worker) + ".txt";
  switch ((*rng)() % 12) {
    case 0: {
      FILE* stream = VFS::OpenStdStream(path.c_str(), nullptr);
      tally->Count("OpenStdStream", stream != nullptr);
      if (stream == nullptr) break;
      std::fseek(stream, 0, SEEK_END);
      const long size = std::ftell(stream);
      std::rewind(stream);
      if (size < 0 || Drain(stream) != Expected(path, static_cast<size_t>(size))) {
        run->Foreign("OpenStdStream of " + path + " read other bytes");
      }
      std::fclose(stream);
      break;
    }
    case 1:
      tally->Count("FileExist", VFS::FileExist(path.c_str()));
      break;
    case 2: {
      // Handles only between two shutdowns: none is taken while one waits.
      if (run->shutdownWanted.load()) break;
      std::shared_lock<std::shared_mutex> holding(run->handles);
      VFS::IFile* file = VFS::Hfopen(path.c_str(), "rb", nullptr);
      tally->Count("Hfopen", file != nullptr);
      if (file == nullptr) break;
      UseHandle(file, path, run, tally, rng);
      tally->Count("Hfclose", VFS::Hfclose(file) == 0);
      break;
    }
    case 3: {
      if (run->shutdownWanted.load()) break;
      std::shared_lock<std::shared_mutex> holding(run->handles);
      VFS::IFile* file = VFS::FindFileInDir("d/", (*rng)() % 2 ? "txt" : nullptr, nullptr);
      tally->Count("FindFileInDir", file != nullptr);
      for (int n = 0; file != nullptr && n < 16; ++n) {
        const std::string name = file->GetName();
        if (name.rfind("d\\", 0) != 0) run->Fail("listed " + name + " in d/");
        file = VFS::FindNextFileInDir(file, nullptr);
        tally->Count("FindNextFileInDir", file != nullptr);
      }
      if (file != nullptr) file->CloseRef(&file);
      break;
    }
    case 4: {
      const int code = VFS::AddFile(own.c_str(), nullptr, nullptr);
      tally->Count("AddFile", code == VFS::kOk);
      break;
    }
    case 5: {
      const int code = VFS::DelFile(own.c_str(), nullptr);
      tally->Count("DelFile", code == VFS::kOk);
      break;
    }
    case 6: {
      const int code = VFS::MountPackage(kMounted, static_cast<int>((*rng)() % 3));
      tally->Count("MountPackage", code == VFS::kOk);
      break;
    }
    case 7: {
      // A package is named for Hfopen too: it is registered if it is not.
      if (run->shutdownWanted.load()) break;
      std::shared_lock<std::shared_mutex> holding(run->handles);
      VFS::IFile* file = VFS::Hfopen("d/x.txt", "rb", kMounted);
      tally->Count("Hfopen", file != nullptr);
      if (file != nullptr) {
        UseHandle(file, "d/x.txt", run, tally, rng);
        file->Close();
      }
      break;
    }
    case 8:
      tally->Count("FindFileInDir", VFS::FindFileInDir("none/", nullptr, kMounted) != nullptr);
      break;
    case 9: {
      const char* dir = VFS::GetPackageDir();
      tally->Count("GetPackageDir", dir != nullptr && std::strlen(dir) > 0);
      tally->Count("SetPackageDir", VFS::SetPackageDir("../resources/") == VFS::kOk);
      break;
    }
    case 10: {
      const int code = VFS::LastError();
      tally->Count("LastError", true);
      tally->Count("ErrorText", std::strlen(VFS::ErrorText(code)) > 0);
      tally->Count("LastErrorMessage", VFS::LastErrorMessage() != nullptr);
      tally->Count("GetVersion", std::strcmp(VFS::GetVersion(), "") != 0);
      tally->Count("CreateIFile", VFS::CreateIFile("d/a.txt", "rb", nullptr) == nullptr);
      tally->Count("Hfscanf", VFS::Hfscanf(nullptr, "%d") == 0);
      VFS::SetAddMessage(false);
      tally->Count("SetAddMessage", true);
      tally->Count("SetOutputDir", VFS::SetOutputDir(nullptr) == VFS::kOk);
      break;
    }
    case 11: {
      // InitVFS and UnmountPackage from a worker too, beside the lifecycle thread's.
      if ((*rng)() % 2) {
        tally->Count("InitVFS", VFS::InitVFS() > 0);
      } else {
        const int code = VFS::UnmountPackage(kMounted);
        tally->Count("UnmountPackage", code == VFS::kOk);
      }
      break;
    }
  }
}

TEST_F(LifecycleStressTest, EveryExportAgainstShutdownInitMountAndUnmount) {
  const uint64_t seed = EnvNumber("VFS_STRESS_SEED", 1);
  const uint64_t scale = EnvNumber("VFS_STRESS_SCALE", 1);
  SCOPED_TRACE("VFS_STRESS_SEED=" + std::to_string(seed));
  std::filesystem::create_directories("d");
  for (int w = 0; w < kWorkers; ++w) {
    const std::string own = "d/t" + std::to_string(w) + ".txt";
    WriteLocalFile(own, Pattern(StoredName(own), 100 + 37 * w));
  }
  ASSERT_EQ(VFS::InitVFS(), 1);

  StressRun run;
  std::vector<Tally> tallies(kWorkers);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([w, seed, &run, &tallies] {
      std::mt19937 rng(static_cast<uint32_t>(seed * 7919 + w));
      while (!run.stop.load()) WorkerStep(w, &run, &tallies[w], &rng);
    });
  }

  std::map<std::string, uint64_t> steps;
  std::mt19937 rng(static_cast<uint32_t>(seed));
  const auto deadline = std::chrono::steady_clock::now() + kTimePerScale * scale;
  const uint64_t budget = kLifecycleSteps * scale;
  for (uint64_t i = 0; i < budget && std::chrono::steady_clock::now() < deadline; ++i) {
    switch (rng() % 6) {
      case 0: {
        run.shutdownWanted.store(true);
        {
          std::unique_lock<std::shared_mutex> noHandles(run.handles);
          VFS::ShutdownVFS();
        }
        run.shutdownWanted.store(false);
        ++steps["ShutdownVFS"];
        break;
      }
      case 1:
        VFS::InitVFS();
        ++steps["InitVFS"];
        break;
      case 2:
        VFS::MountPackage(kMounted, static_cast<int>(rng() % 3) - 1);
        ++steps["MountPackage"];
        break;
      case 3:
        VFS::UnmountPackage(kMounted);
        ++steps["UnmountPackage"];
        break;
      case 4:
        VFS::UnmountPackage(kInitialized);
        ++steps["UnmountPackage"];
        break;
      case 5:
        VFS::MountPackage(kInitialized, 0);
        ++steps["MountPackage"];
        break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 500));
  }
  run.stop.store(true);
  for (std::thread& t : workers) t.join();

  for (const std::string& failure : run.failures) ADD_FAILURE() << failure;
  EXPECT_EQ(run.foreignBytes.load(), 0u);
  Tally all;
  for (const Tally& t : tallies) {
    for (const auto& [call, counts] : t.calls) {
      all.calls[call].first += counts.first;
      all.calls[call].second += counts.second;
    }
  }
  uint64_t total = 0;
  for (const auto& [call, counts] : all.calls) {
    total += counts.first + counts.second;
    RecordFigure("lifecycle call=\"" + call + "\" completed=" + std::to_string(counts.first) +
                 " failed=" + std::to_string(counts.second));
  }
  std::string summary = "lifecyclesummary seed=" + std::to_string(seed) +
                        " workers=" + std::to_string(kWorkers) + " calls=" + std::to_string(total) +
                        " foreign=" + std::to_string(run.foreignBytes.load());
  for (const auto& [call, n] : steps) summary += " " + call + "=" + std::to_string(n);
  RecordFigure(summary);
  VFS::ShutdownVFS();
}

}  // namespace
}  // namespace vfs_test
