// damaged_links_test.cc - one damaged 32-bit field and one add or delete: no other stored file is
// touched, and the call either refuses with the package unchanged or writes around the damage.
// Also: a replacement that cannot be written leaves the stored copy as it was, and a replacement
// into another slot writes the bytes that a delete followed by an add writes.
#include <signal.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "format/entry_key.h"
#include "support/image_assert.h"
#include "support/package_builder.h"
#include "support/robustness_fixture.h"
#include "support/stored_files.h"
#include "support/test_env.h"
#include "vfs.h"

namespace vfs_test {
namespace {

const char kPackage[] = "../resources/a.pak";

void PutU32(PackageImage& image, uint32_t offset, uint32_t value) {
  image.Put(offset, &value, sizeof(value));
}

class DamagedLinksTest : public VfsTest {
 protected:
  // a\1 and a\3 stored (300 bytes each, "a\" lists a\3 then a\1), a\2's former slot of 1000
  // bytes between them at the head of the free-slot list, then a free slot of 4000 bytes and two
  // spare directory nodes. The block at 240 has 3 places, 2 of them live.
  PackageImage Fixture() {
    const PackageImage built = PackageBuilder()
                                   .IndexCapacity(3)
                                   .File("a\\1", std::string(300, '1'))
                                   .File("a\\2", std::string(300, '2'), 0, 1000)
                                   .File("a\\3", std::string(300, '3'))
                                   .FreeSlot(4000)
                                   .FreeDirNode()
                                   .FreeDirNode()
                                   .Build(&layout_);
    built.WriteTo(kPackage);
    EXPECT_EQ(VFS::InitVFS(), 1);
    EXPECT_EQ(VFS::DelFile("a\\2", nullptr), 0);
    VFS::ShutdownVFS();
    return PackageImage::ReadFrom(kPackage);
  }

  uint32_t File(const std::string& name) const { return layout_.files.at(name); }
  uint32_t Data(const std::string& name) const { return File(name) + VFS::kSlotOverhead; }
  uint32_t Dir(const std::string& name) const { return layout_.dirs.at(name); }

  // a\1 and a\3 read their bytes, except `target`; now, and after a restart.
  void ExpectOthersKept(const std::string& target, const std::string& where) {
    for (int pass = 0; pass < 2; ++pass) {
      for (const char* name : {"a\\1", "a\\3"}) {
        if (name == target) continue;
        EXPECT_TRUE(SameContent(ReadStored(name), std::string(300, name[2])))
            << where << ": " << name;
      }
      VFS::ShutdownVFS();
      ASSERT_EQ(VFS::InitVFS(), 1) << where;
    }
  }

  Layout layout_;
};

TEST_F(DamagedLinksTest, NoWriteGoesThroughALinkThatDoesNotLeadWhereItClaims) {
  const PackageImage sound = Fixture();
  WriteLocalFile("small.bin", "ten bytes!");
  WriteLocalFile("mid.bin", std::string(1200, 'm'));
  WriteLocalFile("big.bin", std::string(2000, 'b'));
  WriteLocalFile("huge.bin", std::string(5000, 'h'));  // fits no free slot: appended
  WriteLocalFile("empty.bin", "");
  WriteLocalFile("six.bin", std::string(600, 's'));
  // 5000 bytes whose bytes 692 on read as an index block holding an entry for a\1 that names
  // the header: appended as a file's data, they lie 1000 bytes past the package's old end.
  {
    std::string data(5000, 'h');
    IndexBlock head{};
    head.capacity = 1;
    head.count = 1;
    IndexEntry entry{};
    const VFS::EntryKey key = VFS::MakeEntryKey("a\\1");
    std::copy(key.begin(), key.end(), entry.key);
    entry.recordOffset = 8;
    data.replace(1000 - VFS::kSlotOverhead, sizeof(head), reinterpret_cast<const char*>(&head),
                 sizeof(head));
    data.replace(1000 - VFS::kSlotOverhead + sizeof(head), sizeof(entry),
                 reinterpret_cast<const char*>(&entry), sizeof(entry));
    WriteLocalFile("block.bin", data);
  }
  auto add = [](const char* path, const char* source) {
    return [=] { return VFS::AddFile(path, source, nullptr); };
  };
  auto del = [](const char* path) { return [=] { return VFS::DelFile(path, nullptr); }; };
  auto setHeader = [](uint32_t PackageHeader::*field, uint32_t value) {
    return [=](PackageImage& image) {
      PackageHeader header = image.header();
      header.*field = value;
      image.SetHeader(header);
    };
  };
  const uint32_t entry1 = 240 + sizeof(IndexBlock) + offsetof(IndexEntry, recordOffset);
  const uint32_t middle = File("a\\2");  // the free slot between a\1 and a\3
  const uint32_t firstChild = offsetof(DirNode, firstChild);
  const uint32_t count = 240 + offsetof(IndexBlock, count);
  // Past the end of the file, but inside the slot of an appended huge.bin.
  const uint32_t pastEnd = sound.size() + 1000;
  const uint32_t place0 = 240 + sizeof(IndexBlock);
  const uint32_t place1 = place0 + sizeof(IndexEntry);
  const VFS::EntryKey key1 = VFS::MakeEntryKey("a\\1");
  const char* const firstIndexed =
      std::equal(key1.begin(), key1.end(), sound.Get<IndexEntry>(place0).key) ? "a\\1" : "a\\3";

  const struct Case {
    const char* what;
    std::function<void(PackageImage&)> damage;
    std::function<int()> call;
    const char* target;  // the stored name the call deletes or writes, "" for none
    int result;
    bool unchanged;  // the call refuses and the package keeps every byte
    // For an add that succeeds: its name and the bytes it must read, now and after a restart.
    const char* added = "";
    std::string addedBytes = "";
  } cases[] = {
      // An index entry naming another record is no stored copy: nothing is freed or replaced.
      {"a\\1's entry names a\\3's record",
       [&](PackageImage& image) { PutU32(image, entry1, File("a\\3")); }, del("a\\1"), "a\\1", 3,
       true},
      {"a\\1's entry names the index block at 240",
       [&](PackageImage& image) { PutU32(image, entry1, 240); }, del("a\\1"), "a\\1", 3, true},
      {"replacing through an entry that names a\\3's record",
       [&](PackageImage& image) { PutU32(image, entry1, File("a\\3")); }, add("a\\1", "small.bin"),
       "a\\1", 6, true},
      // The free-slot list is a shortcut: damage in it makes the add append, the delete drop it.
      {"freeSpaceHead names a\\3's record", setHeader(&PackageHeader::freeSpaceHead, File("a\\3")),
       add("a\\new", "small.bin"), "", 0, false},
      {"freeSpaceHead lies in a\\1's data",
       setHeader(&PackageHeader::freeSpaceHead, Data("a\\1") + 20), del("a\\3"), "a\\3", 0, false},
      // 1200 bytes fit the claimed capacity of 1400 but run 200 bytes past the slot's real end.
      {"a free slot's capacity reaches over a\\3",
       [&](PackageImage& image) {
         PutU32(image, middle + offsetof(SpaceBlock, capacity), 1000 + 400);
       },
       add("a\\new", "mid.bin"), "", 0, false},
      // Free slots never overlap: the add's data must not go over another node of the list,
      // whose links taking the slot rewrites (the node before it, the node after it). The stale
      // bytes 200 into the middle slot's data read as a small free node.
      {"freeSpaceHead names a node inside the free slot it leads to",
       [&](PackageImage& image) {
         const uint32_t inside = middle + VFS::kSlotOverhead + 200;
         SpaceBlock fake{};
         fake.capacity = 10;
         fake.nextFree = middle;
         image.Put(inside, &fake, sizeof(fake));
         PutU32(image, middle + offsetof(SpaceBlock, prevFree), inside);
         setHeader(&PackageHeader::freeSpaceHead, inside)(image);
       },
       add("a\\new", "six.bin"), "", 0, false, "a\\new", std::string(600, 's')},
      {"a free slot's nextFree names a node inside the slot itself",
       [&](PackageImage& image) {
         const uint32_t inside = middle + VFS::kSlotOverhead + 200;
         SpaceBlock fake{};
         fake.capacity = 10;
         fake.nextFree = image.Get<SpaceBlock>(middle).nextFree;
         fake.prevFree = middle;
         image.Put(inside, &fake, sizeof(fake));
         PutU32(image, middle + offsetof(SpaceBlock, nextFree), inside);
       },
       add("a\\new", "six.bin"), "", 0, false, "a\\new", std::string(600, 's')},
      {"a free slot's nextFree lies in a\\3's data",
       [&](PackageImage& image) {
         PutU32(image, middle + offsetof(SpaceBlock, nextFree), Data("a\\3") + 8);
       },
       add("a\\new", "small.bin"), "", 0, false},
      {"a stored file's capacity reaches over a\\3 (replaced with a larger copy)",
       [&](PackageImage& image) {
         PutU32(image, File("a\\1") + sizeof(FileRecord) + offsetof(SpaceBlock, capacity), 2500);
       },
       add("a\\1", "big.bin"), "a\\1", 0, false},
      {"a stored file's capacity reaches over a\\3 (deleted, then an add)",
       [&](PackageImage& image) {
         PutU32(image, File("a\\1") + sizeof(FileRecord) + offsetof(SpaceBlock, capacity), 2500);
       },
       [] {
         const int deleted = VFS::DelFile("a\\1", nullptr);
         return deleted != 0 ? deleted : VFS::AddFile("a\\new", "big.bin", nullptr);
       },
       "a\\1", 0, false},
      // A stored file reaches as far as its size, whatever a damaged capacity says: a spare node
      // over the file's last data byte is no free space.
      {"a stored file's capacity is cut below its size, a spare node over its last byte",
       [&](PackageImage& image) {
         const uint32_t size = sound.Get<FileRecord>(File("a\\1")).size;
         PutU32(image, File("a\\1") + sizeof(FileRecord) + offsetof(SpaceBlock, capacity),
                size - 1);
         PutU32(image, offsetof(PackageHeader, freeDirHead), Data("a\\1") + size - 1);
       },
       add("b\\new", "small.bin"), "", 0, false, "b\\new", "ten bytes!"},
      // File-list links are not shortcuts: a neighbour that is not what the link claims refuses.
      {"a\\'s firstFile lies in a\\1's data",
       [&](PackageImage& image) { PutU32(image, Dir("a\\") + 16, Data("a\\1") + 8); },
       add("a\\new", "small.bin"), "", 6, true},
      {"a\\3's nextInDir lies in a\\1's data",
       [&](PackageImage& image) {
         PutU32(image, File("a\\3") + offsetof(FileRecord, nextInDir), Data("a\\1") + 8);
       },
       del("a\\3"), "a\\3", 6, true},
      {"a\\1's prevInDir lies in a\\3's data",
       [&](PackageImage& image) {
         PutU32(image, File("a\\1") + offsetof(FileRecord, prevInDir), Data("a\\3") + 8);
       },
       del("a\\1"), "a\\1", 6, true},
      {"a\\3's nextInDir names a record that does not point back",
       [&](PackageImage& image) {
         PutU32(image, File("a\\3") + offsetof(FileRecord, nextInDir), File("a\\3"));
       },
       del("a\\3"), "a\\3", 6, true},
      // The spare directory-node list is a shortcut too: the node is appended instead.
      {"freeDirHead names a\\1's record", setHeader(&PackageHeader::freeDirHead, File("a\\1")),
       add("b\\new", "small.bin"), "", 0, false},
      // One flipped bit in the capacity of the block at 240 (3 -> 131): the second add's place
      // would be the root node right after the block.
      {"the index block's capacity claims more than its extent",
       [&](PackageImage& image) { PutU32(image, 240, 3 | 128); },
       [] {
         const int first = VFS::AddFile("a\\new", "small.bin", nullptr);
         return first != 0 ? first : VFS::AddFile("a\\new2", "small.bin", nullptr);
       },
       "", 6, false},
      // The block at 240 full and its next in a\1's data, where the bytes read as a full block:
      // the new block would be linked by rewriting that "head".
      {"the index chain's next lies in a\\1's data",
       [&](PackageImage& image) {
         PutU32(image, 240 + offsetof(IndexBlock, count), 3);
         PutU32(image, 240 + offsetof(IndexBlock, next), Data("a\\1") + 8);
       },
       add("a\\new", "small.bin"), "", 6, true},
      // The block at 240 full and its next 8 bytes into its own head: the "block" there has a
      // capacity of 248 (the next field itself) and no entries, and its first place would go over
      // the first two entries of the block at 240.
      {"the index chain's next leads into the head of the block at 240",
       [&](PackageImage& image) {
         PutU32(image, count, 3);
         PutU32(image, 240 + offsetof(IndexBlock, next), 248);
       },
       add("a\\new", "small.bin"), "", 6, true},
      // The block at 240 full and its next 76 bytes before the end, where a "block" of 4 places
      // runs past the end: the entry of an appended file would go over that file's record.
      {"the index chain's next names a head that ends at the end of the file",
       [&](PackageImage& image) {
         PutU32(image, count, 3);
         PutU32(image, 240 + offsetof(IndexBlock, next), sound.size() - sizeof(IndexBlock));
         PutU32(image, sound.size() - sizeof(IndexBlock), 4);
       },
       add("a\\new", "huge.bin"), "", 6, true},
      // Directory-tree links are not shortcuts either: a new directory rewrites its parent's
      // first child, which must be a node of the tree.
      // (Its bytes lead on past the end, where a zero "node" named "" stands in for the root.)
      {"the root's firstChild lies in a\\1's data",
       [&](PackageImage& image) { PutU32(image, Dir("") + firstChild, Data("a\\1") + 8); },
       add("b\\new", "small.bin"), "", 5, true},
      {"a\\'s firstChild lies in a\\3's data",
       [&](PackageImage& image) { PutU32(image, Dir("a\\") + firstChild, Data("a\\3") + 40); },
       add("a\\b\\new", "small.bin"), "", 6, true},
      // The block at 240 full and a second block with room at the end. The "node" 8 bytes into
      // the block at 240 runs over its head and its live entries (its name is what the head's
      // reserved bytes hold): a new directory under the root would rewrite its prevSibling,
      // writing it over the index.
      {"the root's firstChild lies in the head of the index block at 240",
       [&](PackageImage& image) {
         PutU32(image, count, 3);
         image.LinkIndexBlock(240, image.AppendIndexBlock(4, {}));
         PutU32(image, Dir("") + firstChild, 248);
         image.Put(248 + offsetof(DirNode, name), "x\\", 3);
       },
       add("b\\new", "small.bin"), "", 6, true},
      {"a\\'s firstChild lies past the end, where the add appends",
       [&](PackageImage& image) { PutU32(image, Dir("a\\") + firstChild, pastEnd); },
       add("a\\b\\new", "huge.bin"), "", 6, true},
      // A link that led past the end before the add names nothing, even once the add has written
      // there: the spare node is not taken, the chain ends where it ended.
      {"freeDirHead lies past the end, where the add appends",
       setHeader(&PackageHeader::freeDirHead, pastEnd), add("b\\new", "huge.bin"), "", 0, false,
       "b\\new", std::string(5000, 'h')},
      {"the full index block's next lies past the end, where the add appends",
       [&](PackageImage& image) {
         PutU32(image, count, 3);
         PutU32(image, 240 + offsetof(IndexBlock, next), pastEnd);
       },
       add("a\\new", "huge.bin"), "", 0, false, "a\\new", std::string(5000, 'h')},
      // The block at 240 with room and its next past the end, where the add appends a file whose
      // data reads there as a block: the next load would follow the link into it.
      {"the index block's next lies past the end, where the add appends, and the block has room",
       [&](PackageImage& image) { PutU32(image, 240 + offsetof(IndexBlock, next), pastEnd); },
       add("a\\new", "block.bin"), "", 6, true},
      // The loader cuts a count above capacity to the places the file holds, so what it reads
      // changes as the file grows: no entry is written or removed by such a chain.
      {"the index block's count is far above its capacity (add)",
       [&](PackageImage& image) { PutU32(image, count, 0x80000000u); }, add("a\\new", "small.bin"),
       "", 6, true},
      {"the index block's count is above its capacity (delete)",
       [&](PackageImage& image) { PutU32(image, count, 0x50aa); }, del("a\\3"), "a\\3", 6, true},
      // The second entry's key also in the stale third place, with the true offset, and its own
      // offset past the end: the loader takes the later copy. Deleting the first file would move
      // that copy in front of the damaged one.
      {"a key twice in the block, the later copy the true one",
       [&](PackageImage& image) {
         PutU32(image, count, 3);
         const IndexEntry second = image.Get<IndexEntry>(place1);
         image.Put(place1 + sizeof(IndexEntry), &second, sizeof(second));
         PutU32(image, place1 + offsetof(IndexEntry, recordOffset), pastEnd);
       },
       del(firstIndexed), firstIndexed, 6, true},
      // A spare directory node is occupied: an empty file "fits" the slot whose capacity reads 0
      // from its bytes, and the new directory would take the node back over the file's record.
      {"freeSpaceHead names the spare directory node",
       setHeader(&PackageHeader::freeSpaceHead, layout_.freeDirs.at(0)), add("b\\new", "empty.bin"),
       "", 0, false, "b\\new", ""},
  };
  for (const Case& c : cases) {
    PackageImage image = sound;
    c.damage(image);
    image.WriteTo(kPackage);
    ASSERT_EQ(VFS::InitVFS(), 1) << c.what;
    EXPECT_EQ(c.call(), c.result) << c.what;
    if (c.unchanged) {
      EXPECT_TRUE(SameBytes(PackageImage::ReadFrom(kPackage), image)) << c.what;
    }
    for (int pass = 0; pass < 2 && *c.added != '\0'; ++pass) {
      EXPECT_TRUE(SameContent(ReadStored(c.added), c.addedBytes)) << c.what << ", pass " << pass;
      // Through its own record, which its directory lists.
      const std::string added = c.added;
      const std::vector<std::string> listed = ListStored(added.substr(0, added.rfind('\\') + 1));
      EXPECT_NE(std::find(listed.begin(), listed.end(), added), listed.end()) << c.what;
      VFS::ShutdownVFS();
      ASSERT_EQ(VFS::InitVFS(), 1) << c.what;
    }
    ExpectOthersKept(c.target, c.what);
    if (c.result == 0 && std::string(c.target) == "a\\1" && VFS::FileExist("a\\1")) {
      EXPECT_TRUE(SameContent(ReadStored("a\\1"), std::string(2000, 'b'))) << c.what;
    }
    VFS::ShutdownVFS();
  }
}

// Two free slots side by side, the first at the head of the list with its capacity of 10 raised
// so that its slot reaches over the second's node: an add of 300 bytes that took it would write
// its data over that node and then the node's prevFree into its data.
TEST_F(DamagedLinksTest, AFreeSlotThatReachesOverTheNextFreeSlotIsNotTaken) {
  Layout layout;
  PackageImage image = PackageBuilder()
                           .File("a\\1", std::string(300, '1'))
                           .FreeSlot(10)
                           .FreeSlot(4000)
                           .Build(&layout);
  const uint32_t first = layout.freeSlots.at(0);
  ASSERT_EQ(layout.freeSlots.at(1), first + VFS::kSlotOverhead + 10);
  PutU32(image, first + offsetof(SpaceBlock, capacity), 10 + VFS::kSlotOverhead + 100);
  image.WriteTo(kPackage);
  WriteLocalFile("new.bin", std::string(300, 'n'));
  ASSERT_EQ(VFS::InitVFS(), 1);
  ASSERT_EQ(VFS::AddFile("a\\new", "new.bin", nullptr), 0);
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_TRUE(SameContent(ReadStored("a\\new"), std::string(300, 'n'))) << "pass " << pass;
    EXPECT_TRUE(SameContent(ReadStored("a\\1"), std::string(300, '1'))) << "pass " << pass;
    VFS::ShutdownVFS();
    ASSERT_EQ(VFS::InitVFS(), 1);
  }
  VFS::ShutdownVFS();
}

// Replacing a\1 (a slot of 300 bytes) with a larger copy puts it elsewhere: into the freed
// middle slot, into the free slot of 4000 (split), or appended.
struct Replacement {
  const char* what;
  size_t size;
};
const Replacement kReplacements[] = {{"into the slot at the head of the list", 600},
                                     {"into a later free slot, split", 1100},
                                     {"appended", 5000},
                                     {"into its own slot", 200}};

TEST_F(DamagedLinksTest, AReplacementIntoAnotherSlotWritesWhatADeleteThenAnAddWrites) {
  const PackageImage fixture = Fixture();
  const PackageBuilder twoFiles =
      PackageBuilder().File("a\\1", std::string(300, '1')).File("a\\3", std::string(300, '3'));
  const struct {
    const char* what;
    PackageImage image;
    std::vector<Replacement> replacements;
  } packages[] = {
      {"fixture", fixture, {std::begin(kReplacements), std::end(kReplacements)}},
      // The appended slot's SpaceBlock keeps what a search from the freed slot would read.
      {"no free slot", twoFiles.Build(), {{"appended", 5000}}},
      {"one small free slot", PackageBuilder(twoFiles).FreeSlot(10).Build(), {{"appended", 5000}}},
  };
  for (const auto& p : packages) {
    for (const Replacement& r : p.replacements) {
      const std::string where = std::string(p.what) + ", " + r.what;
      WriteLocalFile("new.bin", std::string(r.size, 'n'));
      p.image.WriteTo(kPackage);
      ASSERT_EQ(VFS::InitVFS(), 1);
      ASSERT_EQ(VFS::DelFile("a\\1", nullptr), 0);
      ASSERT_EQ(VFS::AddFile("a\\1", "new.bin", nullptr), 0);
      VFS::ShutdownVFS();
      const PackageImage twoCalls = PackageImage::ReadFrom(kPackage);

      p.image.WriteTo(kPackage);
      ASSERT_EQ(VFS::InitVFS(), 1);
      ASSERT_EQ(VFS::AddFile("a\\1", "new.bin", nullptr), 0) << where;
      EXPECT_TRUE(SameBytes(PackageImage::ReadFrom(kPackage), twoCalls)) << where;
      EXPECT_TRUE(SameContent(ReadStored("a\\1"), std::string(r.size, 'n'))) << where;
      VFS::ShutdownVFS();
    }
  }
}

#if !defined(_WIN32)  // a file-size limit (setrlimit) exists only on POSIX
// The file-size limit stops an appended copy half-way through its data (a copy in a free slot or
// in the stored copy's own slot lies inside the file and grows nothing).
TEST_F(DamagedLinksTest, AReplacementThatCannotBeWrittenLeavesTheStoredCopy) {
  const PackageImage sound = Fixture();
  WriteLocalFile("new.bin", std::string(50000, 'n'));
  sound.WriteTo(kPackage);
  ASSERT_EQ(VFS::InitVFS(), 1);
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit limited = old;
  limited.rlim_cur = sound.size() + 20000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const int rc = VFS::AddFile("a\\1", "new.bin", nullptr);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(rc, 6);
  EXPECT_TRUE(SameContent(ReadStored("a\\1"), std::string(300, '1')));
  ExpectOthersKept("", "file-size limit");
  EXPECT_TRUE(SameContent(ReadStored("a\\1"), std::string(300, '1'))) << "after a restart";
  VFS::ShutdownVFS();
}
#endif

}  // namespace
}  // namespace vfs_test
