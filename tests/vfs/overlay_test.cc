// overlay_test.cc - a directory of loose files and a package held in memory in the search order:
// what they answer, changes made under a mounted directory (also under an open handle), names
// that normalize the same, writes with an overlay mounted, damaged bytes, and unmounting.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/package_builder.h"
#include "support/test_env.h"
#include "vfs.h"

namespace vfs_test {
namespace {

namespace fs = std::filesystem;

void Write(const std::string& path, const std::string& data) {
  if (fs::path(path).has_parent_path()) fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

// The whole file that the search order (or `package`) opens, or "<none>".
std::string Read(const char* path, const char* package = nullptr) {
  VFS::IFile* f = VFS::Hfopen(path, "rb", package);
  if (f == nullptr) return "<none>";
  std::string data(f->GetSize(), '\0');
  data.resize(VFS::Hfread(data.data(), 1, static_cast<unsigned>(data.size()), f));
  VFS::Hfclose(f);
  return data;
}

std::vector<std::string> Listing(const char* dir) {
  std::vector<std::string> names;
  for (VFS::IFile* f = VFS::FindFileInDir(dir, nullptr, nullptr); f != nullptr;
       f = VFS::FindNextFileInDir(f, nullptr)) {
    names.push_back(f->GetName());
  }
  return names;
}

using Seen = std::tuple<std::string, int, std::string>;  // name, isDirectory, source's leaf

std::vector<Seen> Entries(const char* dir) {
  std::vector<Seen> seen;
  auto collect = [](const VFS::EntryInfo* entry, void* context) {
    const std::string source = entry->source;
    static_cast<std::vector<Seen>*>(context)->emplace_back(
        entry->name, entry->isDirectory, source.substr(source.find_last_of("\\/") + 1));
    return 0;
  };
  EXPECT_EQ(VFS::Enumerate(dir, collect, &seen), VFS::kOk) << dir;
  return seen;
}

class OverlayTest : public VfsTest {
 protected:
  void SetUp() override {
    VfsTest::SetUp();
    VFS::SetAddMessage(false);
    loose_ = root() + "/loose";
    PackageBuilder()
        .File("data\\level.txt", "packed")
        .File("data\\only_pak.txt", "p")
        .WriteTo(Resource("game.pak"));
    Write(loose_ + "/Data/Level.txt", "loose");
    Write(loose_ + "/data/new/x.txt", "x");
    ASSERT_EQ(VFS::InitVFS(), 1);
    ASSERT_EQ(VFS::MountDirectory(loose_.c_str(), 5), VFS::kOk);
  }
  std::string loose_;
};

TEST_F(OverlayTest, LooseFilesComeFirstEverywhere) {
  EXPECT_EQ(Read("DATA/level.txt"), "loose");
  EXPECT_EQ(Read("data/level.txt", Resource("game.pak").c_str()), "packed");
  EXPECT_EQ(Read("data/new/x.txt", loose_.c_str()), "x");
  EXPECT_EQ(Read("data/only_pak.txt", loose_.c_str()), "<none>");
  EXPECT_EQ(VFS::LastError(), VFS::kNotStored);
  EXPECT_TRUE(VFS::FileExist("data\\new\\x.txt"));
  EXPECT_TRUE(VFS::FileExist("data/only_pak.txt"));
  EXPECT_FALSE(VFS::FileExist("data/new"));
  // The overlay's files in byte order, then the package's list (the latest added first).
  EXPECT_EQ(Listing("data/"),
            (std::vector<std::string>{"data\\level.txt", "data\\only_pak.txt", "data\\level.txt"}));
  EXPECT_EQ(Entries("data"),
            (std::vector<Seen>{
                {"level.txt", 0, "loose"}, {"new", 1, "loose"}, {"only_pak.txt", 0, "game.pak"}}));
  EXPECT_EQ(Entries(""), (std::vector<Seen>{{"data", 1, "loose"}}));
  // Mounted again below the package: the listing goes on from the package into the overlay.
  ASSERT_EQ(VFS::MountDirectory(loose_.c_str(), -1), VFS::kOk);
  EXPECT_EQ(Listing("data/"),
            (std::vector<std::string>{"data\\only_pak.txt", "data\\level.txt", "data\\level.txt"}));
  EXPECT_EQ(Read("data/level.txt"), "packed");
  ASSERT_EQ(VFS::MountDirectory(loose_.c_str(), 5), VFS::kOk);
  VFS::StatInfo info{};
  ASSERT_EQ(VFS::Stat("data/level.txt", &info), VFS::kOk);
  EXPECT_EQ(info.size, 5u);
  EXPECT_NE(info.fileTime, 0u);
  EXPECT_EQ(std::string(info.source).substr(std::string(info.source).size() - 5), "loose");
  // A loose file's handle reads as a stored file's does.
  VFS::IFile* f = VFS::Hfopen("data/level.txt", "rb", nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(VFS::Hfgetc(f), 'l');
  EXPECT_EQ(VFS::Hfseek(f, static_cast<unsigned>(-1), SEEK_END), 0);
  char line[8];
  EXPECT_STREQ(VFS::Hfgets(line, sizeof line, f), "e");
  EXPECT_EQ(VFS::Hfeof(f), 1);
  EXPECT_EQ(VFS::Hfseek(f, 6, SEEK_SET), -1);
  FILE* own = f->GetStdFile();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(VFS::Hfclose(f), 0);
  FILE* stream = VFS::OpenStdStream("data/level.txt", nullptr);
  ASSERT_NE(stream, nullptr);
  char text[16] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, stream), 5u);
  EXPECT_STREQ(text, "loose");
  std::fclose(stream);
}

TEST_F(OverlayTest, ChangesAreSeenByTheNextOpenAndAnOpenHandleKeepsItsFile) {
  Write(loose_ + "/data/added.txt", "added");
  EXPECT_EQ(Read("data/added.txt"), "added");
  EXPECT_TRUE(VFS::FileExist("data/added.txt"));
  Write(loose_ + "/Data/Level.txt", "changed!");
  EXPECT_EQ(Read("data/level.txt"), "changed!");
  VFS::StatInfo info{};
  ASSERT_EQ(VFS::Stat("data/level.txt", &info), VFS::kOk);
  EXPECT_EQ(info.size, 8u);

  VFS::IFile* f = VFS::Hfopen("data/added.txt", "rb", nullptr);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(fs::remove(loose_ + "/data/added.txt"));  // Windows too: opened with delete sharing
  char data[8] = {};
  EXPECT_EQ(VFS::Hfread(data, 1, sizeof data, f), 5u);
  EXPECT_STREQ(data, "added");
  VFS::Hfclose(f);
  EXPECT_EQ(Read("data/added.txt"), "<none>");
  EXPECT_FALSE(VFS::FileExist("data/added.txt"));
  // The loose copy gone, the package's answers again.
  ASSERT_TRUE(fs::remove(loose_ + "/Data/Level.txt"));
  EXPECT_EQ(Read("data/level.txt"), "packed");
}

// FileExist asks no system call: it sees an added file once the watch thread took the report in.
TEST_F(OverlayTest, FileExistSeesAnAddOnceTheSystemReportsIt) {
  Write(loose_ + "/data/late/new.bin", "n");
  bool seen = false;
  for (int waited = 0; waited < 5000 && !seen; waited += 10) {
    seen = VFS::FileExist("data/late/new.bin");
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(seen);
}

// Lookups, opens and listings on other threads while files come and go under the directory: each
// sees a whole snapshot, and the file that stays is always found.
TEST_F(OverlayTest, ThreadsReadWhileFilesComeAndGo) {
  std::atomic<bool> stop{false};
  std::atomic<int> misses{0};
  auto reader = [&] {
    while (!stop.load()) {
      if (Read("data/level.txt") != "loose") ++misses;
      if (!VFS::FileExist("data/new/x.txt")) ++misses;
      Entries("data");
      Listing("data/");
    }
  };
  std::thread a(reader), b(reader);
  for (int i = 0; i < 50; ++i) {
    const std::string name = loose_ + "/data/churn" + std::to_string(i % 5) + ".txt";
    Write(name, "c");
    if (i % 2 == 1) fs::remove(name);
  }
  stop = true;
  a.join();
  b.join();
  EXPECT_EQ(misses.load(), 0);
}

TEST_F(OverlayTest, TwoNamesThatNormalizeTheSame) {
  Write(loose_ + "/data/Twin.txt", "upper");
  Write(loose_ + "/data/twin.txt", "lower");
  // Where the file system tells case both are there, and the first in byte order is seen; where
  // it does not, the second write went into the first file.
  const bool oneFile = fs::exists(loose_ + "/data/TWIN.TXT");
  EXPECT_EQ(Read("data/twin.txt"), oneFile ? "lower" : "upper");
  int twins = 0;
  for (const Seen& seen : Entries("data")) twins += std::get<0>(seen) == "twin.txt" ? 1 : 0;
  EXPECT_EQ(twins, 1);
}

TEST_F(OverlayTest, WritesGoToPackagesOnlyAndTheOverlayKeepsShadowing) {
  Write(root() + "/src.txt", "stored");
  const auto before = fs::last_write_time(loose_ + "/Data/Level.txt");
  EXPECT_EQ(VFS::AddFile("data/level.txt", (root() + "/src.txt").c_str(), nullptr), VFS::kOk);
  EXPECT_EQ(VFS::AddFile("data/new/y.txt", (root() + "/src.txt").c_str(), nullptr), VFS::kOk);
  EXPECT_EQ(Read("data/level.txt"), "loose");
  EXPECT_EQ(Read("data/level.txt", Resource("game.pak").c_str()), "stored");
  EXPECT_EQ(Read("data/new/y.txt", Resource("game.pak").c_str()), "stored");
  EXPECT_FALSE(fs::exists(loose_ + "/data/new/y.txt"));
  EXPECT_EQ(fs::last_write_time(loose_ + "/Data/Level.txt"), before);
  EXPECT_EQ(VFS::DelFile("data/level.txt", nullptr), VFS::kOk);
  EXPECT_EQ(Read("data/level.txt"), "loose");
  EXPECT_EQ(Read("data/level.txt", Resource("game.pak").c_str()), "<none>");
  EXPECT_TRUE(fs::exists(loose_ + "/Data/Level.txt"));
}

TEST_F(OverlayTest, UnmountWaitsForTheLastHandle) {
  VFS::IFile* f = VFS::Hfopen("data/level.txt", "rb", nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(VFS::UnmountPackage(loose_.c_str()), VFS::kInUse);
  EXPECT_EQ(Read("data/level.txt"), "loose");
  VFS::Hfclose(f);
  EXPECT_EQ(VFS::UnmountPackage((loose_ + "/").c_str()), VFS::kOk);
  EXPECT_EQ(VFS::Hfclose(f), 0);  // a closed handle stays harmless
  EXPECT_EQ(Read("data/level.txt"), "packed");
  EXPECT_FALSE(VFS::FileExist("data/new/x.txt"));
  EXPECT_EQ(VFS::UnmountPackage(loose_.c_str()), VFS::kNoPackage);
}

TEST_F(OverlayTest, MountRefusals) {
  Write(root() + "/plain.txt", "x");
  struct Case {
    const char* dir;
    int code;
  };
  const std::string missing = root() + "/missing";
  const std::string file = root() + "/plain.txt";
  const Case cases[] = {{nullptr, VFS::kBadName},
                        {"", VFS::kBadName},
                        {missing.c_str(), VFS::kNoPackage},
                        {file.c_str(), VFS::kNotAPackage}};
  for (const Case& c : cases) {
    EXPECT_EQ(VFS::MountDirectory(c.dir, 1), c.code) << (c.dir ? c.dir : "(null)");
    EXPECT_EQ(VFS::LastError(), c.code);
  }
  // A package file is still refused as a package when it is a directory.
  EXPECT_EQ(VFS::MountPackage(loose_.c_str(), 1), VFS::kNotAPackage);
}

class MemoryMountTest : public VfsTest {};

TEST_F(MemoryMountTest, ReadsAndRefusesWrites) {
  const std::vector<uint8_t> bytes =
      PackageBuilder().File("inner\\a.txt", "alpha").Dir("inner\\sub\\").Build().bytes();
  const std::vector<uint8_t> kept = bytes;
  ASSERT_EQ(VFS::MountMemory(bytes.data(), bytes.size(), "outer/inner.pak", 2), VFS::kOk);
  EXPECT_EQ(Read("inner/a.txt"), "alpha");
  EXPECT_EQ(Read("inner/a.txt", "OUTER\\inner.pak"), "alpha");
  EXPECT_EQ(Entries("inner"),
            (std::vector<Seen>{{"a.txt", 0, "inner.pak"}, {"sub", 1, "inner.pak"}}));
  VFS::StatInfo info{};
  ASSERT_EQ(VFS::Stat("inner/a.txt", &info), VFS::kOk);
  EXPECT_STREQ(info.source, "outer\\inner.pak");
  FILE* stream = VFS::OpenStdStream("inner/a.txt", nullptr);
  ASSERT_NE(stream, nullptr);
  char text[8] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, stream), 5u);
  std::fclose(stream);
  Write("src.txt", "new");
  EXPECT_EQ(VFS::AddFile("inner/b.txt", "src.txt", nullptr), VFS::kNotWritable);
  EXPECT_EQ(VFS::DelFile("inner/a.txt", nullptr), VFS::kNotWritable);
  EXPECT_EQ(bytes, kept);
  EXPECT_EQ(Read("inner/a.txt"), "alpha");
  EXPECT_EQ(VFS::MountMemory(bytes.data(), bytes.size(), "outer/inner.pak", 2), VFS::kBadName);
  VFS::IFile* f = VFS::Hfopen("inner/a.txt", "rb", nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetStdFile(), nullptr);  // bytes in memory have no shared stream
  EXPECT_EQ(VFS::UnmountPackage("outer/inner.pak"), VFS::kInUse);
  VFS::Hfclose(f);
  EXPECT_EQ(VFS::UnmountPackage("outer/inner.pak"), VFS::kOk);
  EXPECT_FALSE(VFS::FileExist("inner/a.txt"));
}

// Damaged bytes are refused, or mount and answer as a damaged package file does; a read never
// leaves the bytes (the address sanitizer build sees to that: each image is a buffer of its own).
TEST_F(MemoryMountTest, DamagedBytesAreRefusedOrReadSafely) {
  PackageImage image = PackageBuilder().File("d\\a.txt", "alpha").File("d\\b.txt", "beta").Build();
  PackageImage badVersion = image;
  PackageHeader header = badVersion.header();
  header.version = 7;
  badVersion.SetHeader(header);
  EXPECT_EQ(VFS::MountMemory(badVersion.bytes().data(), badVersion.size(), "v.pak", 0),
            VFS::kNotAPackage);
  EXPECT_EQ(VFS::MountMemory(image.bytes().data(), 239, "short.pak", 0), VFS::kNotAPackage);
  EXPECT_EQ(VFS::MountMemory(nullptr, 0, "empty.pak", 0), VFS::kNotAPackage);
  EXPECT_EQ(VFS::MountMemory(nullptr, 10, "null.pak", 0), VFS::kBadName);
  EXPECT_EQ(VFS::MountMemory(image.bytes().data(), image.size(), nullptr, 0), VFS::kBadName);
  // Cut short anywhere past the header, or with one byte changed anywhere (every 7th byte, each
  // to a value that turns offsets into far places).
  std::vector<std::vector<uint8_t>> damaged;
  for (uint32_t cut = 240; cut < image.size(); cut += 37) {
    damaged.emplace_back(image.bytes().begin(), image.bytes().begin() + cut);
  }
  for (uint32_t at = 0; at < image.size(); at += 7) {
    damaged.push_back(image.bytes());
    damaged.back()[at] ^= 0xF7;
  }
  for (const std::vector<uint8_t>& part : damaged) {
    const uint32_t cut = static_cast<uint32_t>(part.size());
    if (VFS::MountMemory(part.data(), part.size(), "cut.pak", 0) != VFS::kOk) {
      EXPECT_EQ(VFS::LastError(), VFS::kNotAPackage);
      continue;
    }
    // What is read comes from the bytes: never more than they hold, and for a cut a part of the
    // stored data or nothing.
    for (const char* name : {"d/a.txt", "d/b.txt"}) {
      const std::string got = Read(name);
      EXPECT_LE(got.size(), part.size()) << cut << " " << name;
      if (part.size() < image.size()) {
        EXPECT_TRUE(got == "<none>" || std::string("alphabeta").find(got) != std::string::npos)
            << cut << " " << name << " " << got;
      }
    }
    Listing("d/");
    VFS::Enumerate(
        "", [](const VFS::EntryInfo*, void*) { return 0; }, nullptr);
    VFS::StatInfo info{};
    VFS::Stat("d/a.txt", &info);
    ASSERT_EQ(VFS::UnmountPackage("cut.pak"), VFS::kOk);
  }
}

}  // namespace
}  // namespace vfs_test
