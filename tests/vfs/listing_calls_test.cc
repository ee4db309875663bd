// listing_calls_test.cc - the listing of one registered package as the library holds it: its
// directory map and index count as a snapshot, the index's lookup, a handle's record, and opens by
// record offset that take only the records the package leads to.
#include <fstream>
#include <string>
#include <vector>

#include "support/package_builder.h"
#include "support/test_env.h"
#include "vfs.h"

namespace vfs_test {
namespace {

class ListingCallsTest : public VfsTest {};

std::vector<std::string> Directories(const VFS::PackageListing* listing) {
  std::vector<std::string> dirs;
  for (size_t i = 0; i < VFS::ListedDirectoryCount(listing); ++i)
    dirs.emplace_back(VFS::ListedDirectory(listing, i));
  return dirs;
}

std::string ReadAll(VFS::IFile* file) {
  std::string data(file->GetSize(), '\0');
  if (!data.empty()) VFS::Hfread(&data[0], 1, static_cast<unsigned>(data.size()), file);
  return data;
}

TEST_F(ListingCallsTest, ListsTheDirectoryMapAndIndexAsTheyWereAndLooksUpAsHfopen) {
  Layout layout = PackageBuilder("Game\\")
                      .File("a\\1", "one")
                      .File("a\\b\\2", "two")
                      .Dir("e\\")
                      .WriteTo("p.pak");
  std::ofstream("local.txt") << "new";
  ASSERT_EQ(VFS::MountPackage("p.pak", 0), VFS::kOk);

  VFS::PackageListing* listing = nullptr;
  EXPECT_EQ(VFS::OpenPackageListing("p.pak", nullptr), VFS::kBadName);
  EXPECT_EQ(VFS::OpenPackageListing(nullptr, &listing), VFS::kNoPackage);
  EXPECT_EQ(VFS::OpenPackageListing("other.pak", &listing), VFS::kNoPackage);
  EXPECT_EQ(listing, nullptr);
  ASSERT_EQ(VFS::OpenPackageListing("p.pak", &listing), VFS::kOk);
  EXPECT_STREQ(VFS::ListedRootPrefix(listing), "game\\");
  EXPECT_EQ(Directories(listing), (std::vector<std::string>{"", "a\\", "a\\b\\", "e\\"}));
  EXPECT_EQ(VFS::ListedDirectory(listing, 4), nullptr);
  EXPECT_EQ(VFS::ListedFileCount(listing), 2u);

  unsigned record = 7;
  EXPECT_EQ(VFS::FindListedRecord(listing, "Game/A/1", &record), VFS::kOk);
  EXPECT_EQ(record, layout.files.at("a\\1"));
  VFS::IFile* file = VFS::Hfopen("game/a/b/2", "rb", "p.pak");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(VFS::StoredRecordOf(file), layout.files.at("a\\b\\2"));
  VFS::Hfclose(file);
  EXPECT_EQ(VFS::StoredRecordOf(nullptr), 0u);
  for (const char* missing : {"game/a/3", "", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(VFS::FindListedRecord(listing, missing, &record), VFS::kNotStored);
    EXPECT_EQ(record, 0u);
  }
  EXPECT_EQ(VFS::FindListedRecord(listing, "game/a/1", nullptr), VFS::kBadName);

  // The listing is a snapshot; a new one sees the add, the lookup sees it at once.
  ASSERT_EQ(VFS::AddFile("game/n/3", "local.txt", "p.pak"), VFS::kOk);
  EXPECT_EQ(VFS::ListedFileCount(listing), 2u);
  EXPECT_EQ(VFS::ListedDirectoryCount(listing), 4u);
  EXPECT_EQ(VFS::FindListedRecord(listing, "game/n/3", &record), VFS::kOk);
  VFS::PackageListing* later = nullptr;
  ASSERT_EQ(VFS::OpenPackageListing("p.pak", &later), VFS::kOk);
  EXPECT_EQ(VFS::ListedFileCount(later), 3u);
  EXPECT_EQ(Directories(later), (std::vector<std::string>{"", "a\\", "a\\b\\", "e\\", "n\\"}));
  VFS::ClosePackageListing(later);

  // Once the package is unmounted, a listing of it answers that there is no package.
  ASSERT_EQ(VFS::UnmountPackage("p.pak"), VFS::kOk);
  EXPECT_EQ(VFS::FindListedRecord(listing, "game/a/1", &record), VFS::kNoPackage);
  EXPECT_EQ(VFS::OpenListedRecord(listing, layout.files.at("a\\1")), nullptr);
  EXPECT_EQ(VFS::LastError(), VFS::kNoPackage);
  VFS::ClosePackageListing(listing);
  VFS::ClosePackageListing(nullptr);
}

TEST_F(ListingCallsTest, OpensOnlyTheRecordsThatTheIndexOrASearchLeadsTo) {
  Layout layout = PackageBuilder().File("a\\1", "one").File("a\\2", "two").WriteTo("p.pak");
  std::ofstream("local.txt") << "new";
  ASSERT_EQ(VFS::MountPackage("p.pak", 0), VFS::kOk);
  VFS::PackageListing* listing = nullptr;
  ASSERT_EQ(VFS::OpenPackageListing("p.pak", &listing), VFS::kOk);

  for (const auto& [name, data] : {std::pair<std::string, std::string>{"a\\1", "one"},
                                   std::pair<std::string, std::string>{"a\\2", "two"}}) {
    VFS::IFile* file = VFS::OpenListedRecord(listing, layout.files.at(name));
    ASSERT_NE(file, nullptr) << name;
    EXPECT_EQ(file->GetName(), name);
    EXPECT_EQ(ReadAll(file), data);
    VFS::Hfclose(file);
  }
  // Offsets a host could make up: none, the index block, the middle of a record, a directory node.
  const uint32_t made[] = {0, layout.indexBlock, layout.files.at("a\\1") + 1,
                           layout.dirs.at("a\\")};
  for (uint32_t at : made) {
    EXPECT_EQ(VFS::OpenListedRecord(listing, at), nullptr) << at;
    EXPECT_EQ(VFS::LastError(), VFS::kNotStored) << at;
  }
  EXPECT_EQ(VFS::OpenListedRecord(nullptr, layout.files.at("a\\1")), nullptr);
  EXPECT_EQ(VFS::LastError(), VFS::kBadName);

  // A record stored after the offsets were gathered is one the listing does not take; a new
  // listing takes it.
  ASSERT_EQ(VFS::AddFile("a/3", "local.txt", "p.pak"), VFS::kOk);
  VFS::IFile* added = VFS::Hfopen("a/3", "rb", "p.pak");
  ASSERT_NE(added, nullptr);
  const unsigned at = VFS::StoredRecordOf(added);
  VFS::Hfclose(added);
  EXPECT_EQ(VFS::OpenListedRecord(listing, at), nullptr);
  VFS::ClosePackageListing(listing);
  ASSERT_EQ(VFS::OpenPackageListing("p.pak", &listing), VFS::kOk);
  VFS::IFile* file = VFS::OpenListedRecord(listing, at);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ReadAll(file), "new");
  VFS::Hfclose(file);
  VFS::ClosePackageListing(listing);
}

}  // namespace
}  // namespace vfs_test
