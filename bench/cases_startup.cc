// cases_startup.cc - W7: InitVFS on a package of 100,000 entries and on one of 1,000,000, each
// against reading the bytes of its index blocks alone (open, one pread per block along the chain
// from 240, close).
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "cases.h"
#include "format/records.h"
#include "vfs.h"

namespace bench {

namespace {

// One of W7's packages: the backend names' suffix, where it lies and what it holds.
struct StartupPackage {
  const char* suffix;  // "" for 100,000 entries, "-1m" for 1,000,000
  VfsState state;
  uint32_t files;
  // Pointers to DataLayout members let this table be constant: the path is worked out when a Pass
  // applies them to its own context's layout.
  std::string (DataLayout::*package)() const;
  std::string (DataLayout::*work)() const;
};

const StartupPackage kStartupPackages[] = {
    {"", VfsState::kStartup, kLargePackageFiles, &DataLayout::startupPackage,
     &DataLayout::startupWork},
    {"-1m", VfsState::kHugeStartup, kHugePackageFiles, &DataLayout::hugeStartupPackage,
     &DataLayout::hugeStartupWork},
};

class InitCase : public Case {
 public:
  InitCase(Context& context, const StartupPackage& package)
      : Case("startup", std::string("vfs-InitVFS") + package.suffix, "start-up"),
        context_(context),
        package_(package) {}

  PassResult Pass(uint64_t limit) override {
    // Leaving the earlier state, entering the directory and building the path all come before the
    // stopwatch, so only InitVFS is timed. They also run when limit is 0.
    UseVfs(context_, VfsState::kNone);
    const std::string work = (context_.layout().*package_.work)();
    if (chdir(work.c_str()) != 0) Fail("cannot enter " + work);
    if (limit == 0) return PassResult{};
    Stopwatch clock;
    int opened = VFS::InitVFS();
    PassResult r{1, 1, 0, clock.Seconds()};
    if (opened != 1) Fail(name() + ": InitVFS did not open the package");
    // InitVFS was called directly rather than through UseVfs, so the new state has to be recorded
    // here, and only once the open has succeeded.
    NoteVfs(package_.state);
    return r;
  }

 private:
  Context& context_;
  const StartupPackage& package_;
};

class IndexBytesCase : public Case {
 public:
  IndexBytesCase(Context& context, const StartupPackage& package)
      : Case("startup", std::string("index-bytes") + package.suffix, "start-up"),
        context_(context),
        package_(package) {}

  PassResult Pass(uint64_t limit) override {
    if (limit == 0) return PassResult{};
    constexpr size_t kBlock =
        sizeof(VFS::IndexBlock) + VFS::kNewIndexBlockCapacity * sizeof(VFS::IndexEntry);
    const std::string path = (context_.layout().*package_.package)();
    // The buffer is a member, sized before the clock starts, so later passes reuse its memory and
    // no pass times the allocation.
    std::vector<uint8_t>& buffer = buffer_;
    buffer.resize(kBlock);
    uint64_t bytes = 0, entries = 0;
    Stopwatch clock;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A next of 0 ends the chain. A failed open skips the loop, leaves entries at 0 and is
    // reported by the count check below.
    for (uint32_t at = VFS::kIndexStart; fd >= 0 && at != 0;) {
      // Every read asks for a block at full capacity, whatever its count says. A short read ends
      // the walk early, which also shows up as a wrong count.
      if (pread(fd, buffer.data(), kBlock, at) != static_cast<ssize_t>(kBlock)) break;
      VFS::IndexBlock head;
      // Copying the head out avoids reading a struct through a byte buffer; the entries behind it
      // are never examined.
      std::memcpy(&head, buffer.data(), sizeof head);
      bytes += kBlock;
      entries += head.count;
      at = head.next;
    }
    if (fd >= 0) close(fd);
    PassResult r{1, 1, bytes, clock.Seconds()};
    if (entries != package_.files) Fail(name() + ": the chain holds " + std::to_string(entries));
    return r;
  }

 private:
  Context& context_;
  const StartupPackage& package_;
  std::vector<uint8_t> buffer_;
};

}  // namespace

void AddStartupCases(Context& context, std::vector<std::unique_ptr<Case>>* cases) {
  // Bound by reference because the cases keep a reference to the table's element; a copy would
  // dangle after each iteration.
  for (const StartupPackage& package : kStartupPackages) {
    cases->push_back(std::make_unique<InitCase>(context, package));
    cases->push_back(std::make_unique<IndexBytesCase>(context, package));
  }
}

}  // namespace bench
