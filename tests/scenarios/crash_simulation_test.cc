// crash_simulation_test.cc - the package file as a crash would leave it after every flushed write
// of an add, a replacement and a delete, opened again as if the process had died there.
//
// A flush hook of the test Env copies the package file after every flush while the call runs; every write is
// flushed at once, so each copy is one state a crash can leave behind (a crash between a write and
// its flush leaves the state before it). Each state is then put back and opened afresh: the package
// must open, every other stored file must read back intact, and the file being written must hold
// its old bytes, its new bytes or be absent. What VerifyPackage finds there is recorded, since some
// states leave a link dangling by the order of the writes. Then the host goes on: it reads and
// lists everything, adds into an existing and into a new directory, deletes another file and
// retries the interrupted call; none of that may crash, hang or cost a stored file, and it all
// holds after one more restart.
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "format/records.h"
#include "format/verify.h"
#include "support/flush_recorder.h"
#include "support/robustness_fixture.h"
#include "support/stored_files.h"
#include "support/test_env.h"
#include "vfs.h"

namespace vfs_test {
namespace {

const char kPackage[] = "../resources/a.pak";

// Names the records of the fixture package, to say where a write landed.
class RegionNames {
 public:
  RegionNames(const PackageImage& image, const Layout& layout) : size_(image.size()) {
    Add(0, sizeof(VFS::PackageHeader), "header");
    const uint32_t places = layout.indexBlock + sizeof(VFS::IndexBlock);
    Add(layout.indexBlock, places, "index block head at 240");
    Add(places, places + image.Get<VFS::IndexBlock>(layout.indexBlock).capacity * 24,
        "index places at 240");
    for (const auto& [name, at] : layout.dirs) {
      Add(at, at + sizeof(VFS::DirNode), "DirNode \"" + name + "\"");
    }
    for (const auto& [name, at] : layout.files) {
      const uint32_t capacity = image.Get<VFS::SpaceBlock>(at + 228).capacity;
      Add(at, at + 228, "FileRecord of " + name);
      Add(at + 228, at + 308, "SpaceBlock of " + name);
      Add(at + 308, at + 308 + capacity, "data of " + name);
    }
    for (uint32_t at : layout.freeSlots) {
      const uint32_t capacity = image.Get<VFS::SpaceBlock>(at).capacity;
      Add(at, at + sizeof(VFS::SpaceBlock), "free node at " + std::to_string(at));
      Add(at + sizeof(VFS::SpaceBlock), at + 308 + capacity,
          "inside the free slot at " + std::to_string(at));
    }
    for (uint32_t at : layout.freeDirs) {
      Add(at, at + sizeof(VFS::DirNode), "spare DirNode at " + std::to_string(at));
    }
  }

  // What changed from `before` to `after`: the regions of the changed bytes, and what grew.
  std::string Describe(const PackageImage& before, const PackageImage& after) const {
    std::vector<std::string> parts;
    const std::vector<uint8_t>& a = before.bytes();
    const std::vector<uint8_t>& b = after.bytes();
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common;) {
      if (a[i] == b[i]) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < common && a[end] != b[end]) ++end;
      const std::string name = NameOf(static_cast<uint32_t>(i));
      if (parts.empty() || parts.back() != name) parts.push_back(name);
      i = end;
    }
    if (b.size() > a.size()) {
      const uint32_t grown = static_cast<uint32_t>(b.size() - a.size());
      std::string what = grown == 228    ? "FileRecord"
                         : grown == 80   ? "SpaceBlock"
                         : grown == 236  ? "DirNode"
                         : grown == 76   ? "IndexBlock head"
                         : grown == 1536 ? "64 index places"
                                         : std::to_string(grown) + " data bytes";
      parts.push_back(what + " appended at " + std::to_string(a.size()));
    }
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : " + ") + part;
    return text;
  }

 private:
  struct Region {
    uint32_t start, end;
    std::string name;
  };
  void Add(uint32_t start, uint32_t end, std::string name) {
    regions_.push_back({start, end, std::move(name)});
  }
  std::string NameOf(uint32_t at) const {
    for (const Region& r : regions_) {
      if (at >= r.start && at < r.end) return r.name;
    }
    return at >= size_ ? "bytes appended earlier at " + std::to_string(at)
                       : "bytes at " + std::to_string(at);
  }
  uint32_t size_;
  std::vector<Region> regions_;
};

// The distinct rules VerifyPackage finds, each with its record kind, joined by "; ".
std::string Findings(const std::vector<VFS::Violation>& found) {
  std::set<std::string> rules;
  for (const VFS::Violation& v : found) {
    // Offsets in the rule text vary between states; the record kind and the sentence's start say
    // which link dangles.
    std::string rule = v.rule;
    size_t digit = rule.find_first_of("0123456789");
    if (digit != std::string::npos) rule = rule.substr(0, digit) + "...";
    rules.insert(v.what + ": " + rule);
  }
  std::string text;
  for (const std::string& r : rules) text += (text.empty() ? "" : "; ") + r;
  return text;
}

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"')
      out += '\'';
    else if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  return out + "\"";
}

class CrashSimulationTest : public VfsTest {
 protected:
  // Every stored file of `expected` reads back as it holds it (nullopt: not stored). Returns the
  // number of files that do not.
  int ExpectStored(const std::map<std::string, std::optional<std::string>>& expected,
                   const std::string& where) {
    int wrong = 0;
    for (const auto& [name, bytes] : expected) {
      ::testing::AssertionResult same = SameContent(ReadStored(name), bytes);
      if (!same) ++wrong;
      EXPECT_TRUE(same) << where << ": " << name;
    }
    return wrong;
  }
};

TEST_F(CrashSimulationTest, EveryCrashPointLosesNoOtherStoredFile) {
  Layout layout;
  const PackageImage image = RobustnessPackage(&layout);
  const RegionNames regions(image, layout);
  WriteLocalFile("later.bin", "written after the crash");
  WriteLocalFile("later2.bin", std::string(3000, 'L'));
  WriteLocalFile("tiny.bin", "t");
  int allPoints = 0;
  for (const WritingCall& call : WritingCalls()) {
    image.WriteTo(kPackage);
    ASSERT_EQ(VFS::InitVFS(), 1);
    std::vector<PackageImage> states;
    int flushes = 0;
    {
      FlushRecorder recorder(kPackage, image);
      ASSERT_EQ(call.call(), 0) << call.name;
      states = recorder.states();
      flushes = recorder.flushes();
    }
    VFS::ShutdownVFS();
    ASSERT_EQ(states.back().bytes(), PackageImage::ReadFrom(kPackage).bytes());
    ASSERT_GT(states.size(), 2u) << call.name;

    // A neighbour of the target in its directory, or a file elsewhere, to delete afterwards.
    const std::string neighbour = call.name == "delete" ? "c\\keep3.txt" : "a\\keep1.txt";
    int dangling = 0;
    for (size_t i = 1; i < states.size(); ++i) {
      const std::string where = call.name + ", crash after state " + std::to_string(i) + " of " +
                                std::to_string(states.size() - 1);
      const std::string wrote = regions.Describe(states[i - 1], states[i]);
      states[i].WriteTo(kPackage);
      ASSERT_EQ(VFS::InitVFS(), 1) << where << ": the package does not open";

      std::map<std::string, std::optional<std::string>> expected;
      for (const std::string& name : OthersThan(call.target)) {
        expected[name] = RobustnessFiles().at(name);
      }
      int lost = ExpectStored(expected, where);
      const std::optional<std::string> target = ReadStored(call.target);
      EXPECT_TRUE(!target || target == call.before || target == call.after)
          << where << ": the target holds other bytes";
      const char* targetState = !target ? "absent" : target == call.after ? "new" : "old";
      const std::vector<VFS::Violation> found = VFS::VerifyPackage(kPackage);
      if (!found.empty()) ++dangling;

      // The host goes on with this package.
      for (const std::string& dir : RobustnessDirs()) {
        EXPECT_LT(ListStored(dir).size(), 10000u) << where << ": listing " << dir;
        for (VFS::IFile* f = VFS::FindFileInDir(dir.c_str(), "txt", nullptr); f != nullptr;
             f = VFS::FindNextFileInDir(f, "txt")) {
        }
      }
      EXPECT_EQ(VFS::AddFile("c\\later.txt", "later.bin", nullptr), 0) << where;
      EXPECT_EQ(VFS::AddFile("f\\g\\later2.txt", "later2.bin", nullptr), 0) << where;
      EXPECT_EQ(VFS::DelFile(neighbour.c_str(), nullptr), 0) << where;
      EXPECT_EQ(call.call(), call.after || target ? 0 : 1) << where << ": the retried call";
      // A small file takes the first free slot there is: one that a stale link left on the
      // free-slot list while a file lives in it would be written over.
      EXPECT_EQ(VFS::AddFile("c\\tiny.txt", "tiny.bin", nullptr), 0) << where;
      expected.erase(neighbour);
      expected["c\\later.txt"] = std::string("written after the crash");
      expected["f\\g\\later2.txt"] = std::string(3000, 'L');
      expected[call.target] = call.after;
      expected["c\\tiny.txt"] = std::string("t");
      lost += ExpectStored(expected, where + ", after going on");
      VFS::ShutdownVFS();
      ASSERT_EQ(VFS::InitVFS(), 1) << where << ": the package no longer opens after going on";
      lost += ExpectStored(expected, where + ", after going on and a restart");
      for (const auto& [name, bytes] : expected) {
        if (!bytes) continue;
        const std::string dir = name.substr(0, name.rfind('\\') + 1);
        std::vector<std::string> listed = ListStored(dir);
        const bool isListed = std::find(listed.begin(), listed.end(), name) != listed.end();
        if (!isListed) ++lost;
        EXPECT_TRUE(isListed) << where << ", after going on: " << name << " is not listed";
      }
      const std::vector<VFS::Violation> later = VFS::VerifyPackage(kPackage);
      // Whatever link a crash left dangling, going on never puts a free slot over a stored file.
      for (const VFS::Violation& v : later) {
        EXPECT_EQ(v.rule.find("overlaps"), std::string::npos)
            << where << ", after going on: " << VFS::DescribeViolation(v);
      }
      VFS::ShutdownVFS();

      RecordFigure("crash call=" + Quote(call.name) + " point=" + std::to_string(i) +
                   " points=" + std::to_string(states.size() - 1) + " wrote=" + Quote(wrote) +
                   " target=" + targetState + " findings=" + Quote(Findings(found)) +
                   " later_findings=" + Quote(Findings(later)) + " lost=" + std::to_string(lost));
    }
    allPoints += static_cast<int>(states.size()) - 1;
    RecordFigure("crashsummary call=" + Quote(call.name) + " flushes=" + std::to_string(flushes) +
                 " points=" + std::to_string(states.size() - 1) +
                 " dangling=" + std::to_string(dangling));
  }
  EXPECT_GT(allPoints, 40);
}

}  // namespace
}  // namespace vfs_test
