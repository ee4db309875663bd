// context.cc - the shared data set and the switching of the libraries' process-wide state.
#include "context.h"

#include <physfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "vfs.h"

namespace bench {

namespace {

// Derives the probe names, visiting orders and name table from one seed, then tracks what the two
// process-wide libraries currently hold. The constructor generates the set first, because the
// buffer size and the orders all come from it. UseVfs and UsePhysfs compare the wanted state with
// a file-level variable and return at once when it is already current. Code that opens a package
// itself therefore has to call NoteVfs, or the next UseVfs decides from a stale value. A set-up
// that fails goes through Fail, which exits with status 2.
size_t LargestResource(const DataSet& set) {
  uint64_t largest = 0;
  for (size_t i = 0; i < set.resourceCount(); ++i) largest = std::max(largest, set.files()[i].size);
  return static_cast<size_t>(largest);
}

std::vector<uint32_t> Iota(size_t n) {
  std::vector<uint32_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint32_t>(i);
  return v;
}

VfsState g_vfs = VfsState::kNone;
PhysfsState g_physfs = PhysfsState::kNone;

}  // namespace

Context::Context(const std::string& dataRoot, uint64_t seed)
    : set_(DataSet::Generate(seed)),
      layout_(dataRoot, seed),
      whole_(LargestResource(set_)),
      chunk_(64 * 1024) {
  const size_t n = set_.resourceCount();
  for (size_t i = 0; i < n; ++i) probeNames_.push_back(set_.files()[i].name);
  for (size_t i = 0; i < n; ++i) probeNames_.push_back(MissName(set_.files()[i].name));
  // The keys are views into the names that set_ owns, so they hold only while that vector stays
  // unchanged. The loop covers files(), not just the resources, so the 256 MiB file has an entry
  // although it is no probe.
  for (size_t i = 0; i < set_.files().size(); ++i) table_[set_.files()[i].name] = i;

  // One generator feeds both shuffles in turn, so swapping them or drawing a number in between
  // changes the orders for a given seed.
  Rng rng(seed ^ 0x0bde5eed);
  lookupOrder_ = Iota(2 * n);
  Shuffle(lookupOrder_, rng);
  allOrder_ = Iota(n);
  Shuffle(allOrder_, rng);
  // Filtering the shuffled list keeps its relative order. A file of 4096 bytes enters both lists,
  // one of 4097 only smallOrder_.
  for (uint32_t i : allOrder_) {
    if (set_.files()[i].size <= kSmallLimit) smallOrder_.push_back(i);
    if (set_.files()[i].size <= kTinyLimit) tinyOrder_.push_back(i);
  }
}

uint64_t Context::BytesOf(const std::vector<uint32_t>& order) const {
  uint64_t bytes = 0;
  for (uint32_t i : order) bytes += set_.files()[i].size;
  return bytes;
}

void UseVfs(const Context& context, VfsState state) {
  if (g_vfs == state) return;
  VFS::ShutdownVFS();
  g_vfs = VfsState::kNone;
  if (state == VfsState::kNone) return;
  const std::string work = state == VfsState::kGame          ? context.layout().work()
                           : state == VfsState::kHugeStartup ? context.layout().hugeStartupWork()
                                                             : context.layout().startupWork();
  // InitVFS finds its package through the working directory, so this must come first. The process
  // stays in that directory afterwards.
  if (chdir(work.c_str()) != 0) Fail("cannot enter " + work);
  if (VFS::InitVFS() != 1) Fail("InitVFS did not open the package for " + work);
  g_vfs = state;
}

void NoteVfs(VfsState state) { g_vfs = state; }

void UsePhysfs(const Context& context, PhysfsState state) {
  if (g_physfs == state) return;
  if (!PHYSFS_isInit() && !PHYSFS_init(nullptr)) Fail("PHYSFS_init failed");
  // The game's zip stays mounted once it is: PhysFS finds where an entry's data starts on its
  // first use, and a fresh mount would make a timed pass pay for that again.
  auto mount = [](const std::string& zip, const char* at) {
    if (!PHYSFS_mount(zip.c_str(), at, 1)) {
      Fail("PhysFS cannot mount " + zip + ": " + PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
    }
  };
  // The first call mounts the game's zip whichever state is asked for, so kNone to kList mounts
  // both zips.
  if (g_physfs == PhysfsState::kNone) mount(context.layout().zip(), nullptr);
  if (g_physfs == PhysfsState::kList) PHYSFS_unmount(context.layout().listZip().c_str());
  if (state == PhysfsState::kList) mount(context.layout().listZip(), kPhysfsListMount);
  // A request for kNone is recorded as kGame because the zip is still mounted; storing kNone would
  // make the next change of state mount it again.
  g_physfs = state == PhysfsState::kNone ? PhysfsState::kGame : state;
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "vfs_bench: %s\n", what.c_str());
  std::exit(2);
}

void CheckBytesRead(const std::string& name, bool whole, uint64_t bytes, uint64_t expected) {
  if (whole && bytes != expected) {
    Fail(name + ": read " + std::to_string(bytes) + " bytes, expected " + std::to_string(expected));
  }
}

}  // namespace bench
