// round_trip_test.cc - random sequences of adds, replacements and deletes on one package, checked
// after every step against a model: the checker finds nothing, every stored file reads back, every
// directory lists its files newest first, and all of it again after ShutdownVFS and InitVFS.
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "package/package.h"
#include "support/package_builder.h"
#include "support/stored_files.h"
#include "support/test_env.h"
#include "support/verify_assert.h"
#include "vfs.h"
#include "vfs/manager.h"

namespace vfs_test {
namespace {

// Each seed drives one package and one in-memory Model side by side. A step calls AddFile or
// DelFile, makes the same change in the Model once the call has returned 0, and then ExpectHolds
// compares the two. The Model keys its names without kPrefix, which is put in front for each VFS
// call.
const char kPackage[] = "../resources/a.pak";
const char kPrefix[] = "root\\";

// What the package must hold.
struct Model {
  std::map<std::string, std::string> files;              // stored name -> contents
  // A directory stays here with an empty list after its last file goes, so its listing is still
  // checked and must then be empty.
  std::map<std::string, std::vector<std::string>> dirs;  // directory -> names, newest first

  static std::string DirOf(const std::string& name) { return name.substr(0, name.rfind('\\') + 1); }
  void Store(const std::string& name, const std::string& data) {
    // Dropping the old entry first keeps the name from being listed twice and moves a replaced
    // file to the front, as if newly added.
    Remove(name);
    files[name] = data;
    // The directory and every directory above it exist from now on.
    for (size_t i = name.find('\\'); i != std::string::npos; i = name.find('\\', i + 1)) {
      // The lookup alone creates an empty list and leaves an existing one as it is: "a\b\5" makes
      // "a\" and then "a\b\".
      dirs[name.substr(0, i + 1)];
    }
    auto& list = dirs[DirOf(name)];
    list.insert(list.begin(), name);
  }
  void Remove(const std::string& name) {
    // An unknown name must stop here, since erasing the end iterator below would be undefined.
    if (files.erase(name) == 0) return;
    auto& list = dirs[DirOf(name)];
    list.erase(std::find(list.begin(), list.end(), name));
  }
};

class RoundTripTest : public VfsTest {
 protected:
  void ExpectHolds(const Model& model, const std::string& when) {
    ASSERT_TRUE(PackageIsSound(kPackage)) << when;
    for (const auto& [name, data] : model.files) {
      ASSERT_EQ(ReadStored(kPrefix + name), data) << when << ": " << name;
    }
    for (const auto& [dir, names] : model.dirs) {
      ASSERT_EQ(ListStored(kPrefix + dir), names) << when << ": " << dir;
    }
    // Reading the known names cannot reveal a surplus index entry; comparing the counts does.
    ASSERT_EQ(VFS::GetManager()->FindPackage(kPackage)->index().size(), model.files.size()) << when;
  }
};

TEST_F(RoundTripTest, RandomAddsReplacementsAndDeletesKeepThePackageSound) {
  const std::vector<std::string> dirs = {"a\\", "a\\b\\", "a\\b\\c\\",
                                         "d\\", "d\\e\\", "f\\g\\h\\"};
  // pick(3) adds 0 to 2 bytes to these, so 1331 yields 1331 to 1333.
  const std::vector<uint32_t> sizes = {0, 1, 100, 1024, 1331, 1332, 2000, 5000, 8192, 9000, 20000};
  for (uint32_t seed : {1u, 2u, 3u}) {
    std::mt19937 random(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    Model model;
    PackageBuilder builder("Root\\");
    // Six directories with eight names each plus the two seed files allow 50 names, far beyond
    // four index places.
    builder.IndexCapacity(4).FreeDirNode().FreeDirNode().FreeSlot(3000);
    for (const char* name : {"a\\seed", "d\\seed"}) {
      builder.File(name, name);
      model.Store(name, name);
    }
    builder.WriteTo(kPackage);
    ASSERT_EQ(VFS::InitVFS(), 1);
    ExpectHolds(model, "start");

    for (int step = 1; step <= 250; ++step) {
      const std::string name = dirs[pick(dirs.size())] + std::to_string(pick(8));
      const std::string when = "seed " + std::to_string(seed) + " step " + std::to_string(step);
      // With no files left a store is forced, because pick(0) would divide by zero.
      if (pick(10) < 6 || model.files.empty()) {
        std::string data(sizes[pick(sizes.size())] + pick(3), '\0');
        for (char& c : data) c = static_cast<char>(random());
        WriteLocalFile("src.bin", data);
        ASSERT_EQ(VFS::AddFile((kPrefix + name).c_str(), "src.bin", nullptr), 0) << when;
        model.Store(name, data);
      } else {
        auto it = model.files.begin();
        std::advance(it, pick(model.files.size()));
        // A copy is needed because Remove erases the map node that the iterator points to.
        const std::string victim = it->first;
        ASSERT_EQ(VFS::DelFile((kPrefix + victim).c_str(), nullptr), 0) << when;
        model.Remove(victim);
        ASSERT_FALSE(VFS::FileExist((kPrefix + victim).c_str())) << when;
      }
      ExpectHolds(model, when);
      if (step % 25 == 0) {
        VFS::ShutdownVFS();
        ASSERT_EQ(VFS::InitVFS(), 1);
        ExpectHolds(model, when + " after a restart");
      }
    }
    VFS::ShutdownVFS();
  }
}

}  // namespace
}  // namespace vfs_test
