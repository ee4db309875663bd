// cases_startup.cc - W7: InitVFS on a package of 100,000 entries, against reading the bytes of its
// index blocks alone (open, one pread per block along the chain from 240, close).
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "cases.h"
#include "format/records.h"
#include "vfs.h"

namespace bench {

namespace {

class InitCase : public Case {
 public:
  explicit InitCase(Context& context)
      : Case("startup", "vfs-InitVFS", "start-up"), context_(context) {}

  PassResult Pass(uint64_t limit) override {
    UseVfs(context_, VfsState::kNone);
    if (chdir(context_.layout().startupWork().c_str()) != 0) Fail("cannot enter w7/work");
    if (limit == 0) return PassResult{};
    Stopwatch clock;
    int opened = VFS::InitVFS();
    PassResult r{1, 1, 0, clock.Seconds()};
    if (opened != 1) Fail("InitVFS did not open the package of 100,000 entries");
    NoteVfs(VfsState::kStartup);
    return r;
  }

 private:
  Context& context_;
};

class IndexBytesCase : public Case {
 public:
  explicit IndexBytesCase(Context& context)
      : Case("startup", "index-bytes", "start-up"), context_(context) {}

  PassResult Pass(uint64_t limit) override {
    if (limit == 0) return PassResult{};
    constexpr size_t kBlock =
        sizeof(VFS::IndexBlock) + VFS::kNewIndexBlockCapacity * sizeof(VFS::IndexEntry);
    const std::string& path = context_.layout().startupPackage();
    std::vector<uint8_t>& buffer = buffer_;
    buffer.resize(kBlock);
    uint64_t bytes = 0, entries = 0;
    Stopwatch clock;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    for (uint32_t at = VFS::kIndexStart; fd >= 0 && at != 0;) {
      if (pread(fd, buffer.data(), kBlock, at) != static_cast<ssize_t>(kBlock)) break;
      VFS::IndexBlock head;
      std::memcpy(&head, buffer.data(), sizeof head);
      bytes += kBlock;
      entries += head.count;
      at = head.next;
    }
    if (fd >= 0) close(fd);
    PassResult r{1, 1, bytes, clock.Seconds()};
    if (entries != kLargePackageFiles)
      Fail(name() + ": the chain holds " + std::to_string(entries));
    return r;
  }

 private:
  Context& context_;
  std::vector<uint8_t> buffer_;
};

}  // namespace

void AddStartupCases(Context& context, std::vector<std::unique_ptr<Case>>* cases) {
  cases->push_back(std::make_unique<InitCase>(context));
  cases->push_back(std::make_unique<IndexBytesCase>(context));
}

}  // namespace bench
