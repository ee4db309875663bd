// handle_pool_test.cc - the active list and the pool: hand-out order, last closed first reused,
// releasing once, destruction through the interface, and the fixed order of the interface's slots.
#include "handle/handle_pool.h"

#include <cstring>
#include <vector>

#include "handle/cvfile.h"
#include "support/package_builder.h"
#include "support/test_env.h"
#include "vfs.h"
#include "vfs/manager.h"

namespace vfs_test {
namespace {

using VFS::CVFile;
using VFS::HandlePool;
using VFS::IFile;

TEST(HandlePoolTest, ReusesTheLastClosedHandleFirst) {
  HandlePool pool;
  CVFile* a = pool.Acquire();
  CVFile* b = pool.Acquire();
  CVFile* c = pool.Acquire();
  EXPECT_EQ(pool.active(), (std::vector<CVFile*>{a, b, c}));
  EXPECT_TRUE(a->inUse() && b->inUse() && c->inUse());

  b->Close();
  c->Close();
  c->Close();       // a second close pools nothing more
  pool.Release(b);  // not active any more: nothing changes
  EXPECT_EQ(pool.active(), (std::vector<CVFile*>{a}));
  EXPECT_EQ(pool.pooled(), (std::vector<CVFile*>{b, c}));
  EXPECT_FALSE(b->inUse());

  EXPECT_EQ(pool.Acquire(), c);
  EXPECT_EQ(pool.Acquire(), b);
  CVFile* d = pool.Acquire();
  EXPECT_TRUE(d != a && d != b && d != c);
  EXPECT_EQ(pool.active(), (std::vector<CVFile*>{a, c, b, d}));
  EXPECT_TRUE(pool.pooled().empty());
}

TEST(HandlePoolTest, DestroyingAHandleTakesItOffBothLists) {
  HandlePool pool;
  CVFile* a = pool.Acquire();
  CVFile* b = pool.Acquire();
  CVFile* c = pool.Acquire();
  b->Close();
  delete static_cast<IFile*>(b);  // pooled
  delete static_cast<IFile*>(a);  // active
  EXPECT_EQ(pool.active(), (std::vector<CVFile*>{c}));
  EXPECT_TRUE(pool.pooled().empty());
  CVFile* d = pool.Acquire();  // a new handle, never a destroyed one
  EXPECT_EQ(pool.active(), (std::vector<CVFile*>{c, d}));
  // The pool's own destruction frees c and d (the sanitizer build reports leaks).
}

TEST(HandlePoolTest, DestroyAllFreesActiveAndPooledHandles) {
  HandlePool pool;
  for (int i = 0; i < 5; ++i) pool.Acquire();
  pool.active()[1]->Close();
  pool.active()[2]->Close();
  pool.DestroyAll();
  EXPECT_TRUE(pool.active().empty());
  EXPECT_TRUE(pool.pooled().empty());
}

// Many handles released in an order that is neither the hand-out order nor its reverse, some
// destroyed while pooled: the active list keeps the hand-out order of the rest, the pool hands
// back the last closed first, and destroyed handles never come back.
TEST(HandlePoolTest, OrderHoldsForManyHandlesReleasedOutOfOrder) {
  constexpr size_t kHandles = 100000;
  HandlePool pool;
  std::vector<CVFile*> handed;
  for (size_t i = 0; i < kHandles; ++i) handed.push_back(pool.Acquire());
  // Every third handle is closed, from the middle outwards.
  std::vector<CVFile*> closed;
  for (size_t step = 0; step < kHandles / 2; step += 3) {
    for (size_t i : {kHandles / 2 + step, kHandles / 2 - 1 - step}) {
      handed[i]->Close();
      closed.push_back(handed[i]);
      handed[i] = nullptr;
    }
  }
  std::vector<CVFile*> stillActive;
  for (CVFile* h : handed) {
    if (h != nullptr) stillActive.push_back(h);
  }
  EXPECT_EQ(pool.active(), stillActive);
  EXPECT_EQ(pool.pooled(), closed);
  // Destroying pooled handles (every other one) takes them out of the reuse order.
  std::vector<CVFile*> kept;
  for (size_t i = 0; i < closed.size(); ++i) {
    if (i % 2 == 0) {
      delete static_cast<IFile*>(closed[i]);
    } else {
      kept.push_back(closed[i]);
    }
  }
  EXPECT_EQ(pool.pooled(), kept);
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) ASSERT_EQ(pool.Acquire(), *it);
  EXPECT_TRUE(pool.pooled().empty());
  // The pool's destruction frees the rest, active ones from the front (leaks show in the sanitizer
  // build).
}

class HandleReuseTest : public VfsTest {};

TEST_F(HandleReuseTest, HfopenHandsOutTheMostRecentlyClosedHandle) {
  PackageBuilder().File("a\\x", "xx").File("a\\y", "yy").WriteTo(Resource("a.pak"));
  ASSERT_EQ(VFS::InitVFS(), 1);
  IFile* x = VFS::Hfopen("a\\x", "rb", nullptr);
  IFile* y = VFS::Hfopen("a\\y", "rb", nullptr);
  ASSERT_TRUE(x && y && x != y);
  VFS::Hfclose(x);
  VFS::Hfclose(y);
  // The same addresses come back, as different files.
  IFile* first = VFS::Hfopen("a\\x", "rb", nullptr);
  IFile* second = VFS::Hfopen("a\\x", "rb", nullptr);
  EXPECT_EQ(first, y);
  EXPECT_EQ(second, x);
  EXPECT_STREQ(first->GetName(), "a\\x");
  EXPECT_EQ(VFS::Hfgetc(first), 'x');
  // A lookup that finds nothing takes no handle off the pool.
  VFS::Hfclose(second);
  EXPECT_EQ(VFS::Hfopen("a\\missing", "rb", nullptr), nullptr);
  EXPECT_EQ(VFS::GetManager()->pool().pooled(), (std::vector<CVFile*>{static_cast<CVFile*>(x)}));
  // Shutting down with handles active and pooled frees them all (leaks show in the sanitizer
  // build); the next start begins with an empty pool.
  VFS::ShutdownVFS();
  EXPECT_TRUE(VFS::GetManager()->pool().active().empty());
  EXPECT_TRUE(VFS::GetManager()->pool().pooled().empty());
}

#if defined(__x86_64__)
// The interface's virtual functions sit in fixed slots: a host compiled against another build of
// vfs.h calls them by slot number. Under the x86-64 C++ ABI a pointer to a virtual member function
// holds 1 + the byte offset of its slot; the destructor takes the first two entries.
template <typename F>
uintptr_t SlotOf(F member) {
  uintptr_t raw[2];
  static_assert(sizeof(member) == sizeof(raw));
  std::memcpy(raw, &member, sizeof raw);
  return (raw[0] - 1) / sizeof(void*) - 1;  // 1 = GetStdFile, as in the table of slots
}

TEST(IFileTest, SlotsKeepTheirFixedOrder) {
  EXPECT_EQ(SlotOf(&IFile::GetStdFile), 1u);
  EXPECT_EQ(SlotOf(&IFile::Read), 2u);
  EXPECT_EQ(SlotOf(&IFile::GetSize), 3u);
  EXPECT_EQ(SlotOf(&IFile::GetFileTime), 4u);
  EXPECT_EQ(SlotOf(&IFile::GetStreamOffset), 5u);
  EXPECT_EQ(SlotOf(&IFile::Tell), 6u);
  EXPECT_EQ(SlotOf(&IFile::Seek), 7u);
  EXPECT_EQ(SlotOf(&IFile::CloseRef), 8u);
  EXPECT_EQ(SlotOf(&IFile::Eof), 9u);
  EXPECT_EQ(SlotOf(&IFile::Gets), 10u);
  EXPECT_EQ(SlotOf(&IFile::Getc), 11u);
  EXPECT_EQ(SlotOf(&IFile::Close), 12u);
  EXPECT_EQ(SlotOf(&IFile::SyncPosition), 13u);
  EXPECT_EQ(SlotOf(&IFile::GetName), 14u);
}
#endif

}  // namespace
}  // namespace vfs_test
