// cases_list.cc - W8: FindFileInDir and FindNextFileInDir over a stored directory of 10,000 files
// (in the package of 100,000 entries); for comparison, readdir over the same directory of loose
// files and PhysFS's enumeration of it in a stored zip. The library's walk opens a handle on every
// file (it reads each record), the others only list names; its Enumerate lists names, sizes and
// times (it reads each record too, without a handle) and the subdirectories.
#include <dirent.h>
#include <physfs.h>

#include <algorithm>
#include <cstring>

#include "cases.h"
#include "vfs.h"

namespace bench {

namespace {

enum class ListBackend { kVfs, kEnumerate, kReaddir, kPhysfs };

class ListCase : public Case {
 public:
  ListCase(Context& context, ListBackend backend, const char* name)
      : Case("dir_listing", name, "entry"),
        context_(context),
        backend_(backend),
        physfsDir_(std::string(kPhysfsListMount) + "/" + kListDir) {
    physfsDir_.pop_back();  // without kListDir's trailing '/'
  }

  void Setup() override {
    if (backend_ == ListBackend::kVfs || backend_ == ListBackend::kEnumerate) {
      UseVfs(context_, VfsState::kStartup);
    }
    if (backend_ == ListBackend::kPhysfs) UsePhysfs(context_, PhysfsState::kList);
  }
  // The library loads a package's directory tree on the first listing.
  uint64_t WarmupSteps() const override { return kAllSteps; }
  int Iterations() const override { return 3; }

  PassResult Pass(uint64_t limit) override {
    const uint64_t n = std::min<uint64_t>(limit, kListDirFiles);
    uint64_t listed = 0;
    Stopwatch clock;
    if (n > 0) listed = List(n);
    PassResult r{listed, listed, 0, clock.Seconds()};
    if (listed != n) Fail(name() + ": listed " + std::to_string(listed));
    return r;
  }

 private:
  struct Enumeration {
    uint64_t limit;
    uint64_t listed;
  };
  static int CountEntry(const VFS::EntryInfo*, void* data) {
    Enumeration* e = static_cast<Enumeration*>(data);
    return ++e->listed < e->limit ? 0 : 1;
  }
  static PHYSFS_EnumerateCallbackResult Count(void* data, const char*, const char*) {
    Enumeration* e = static_cast<Enumeration*>(data);
    return ++e->listed < e->limit ? PHYSFS_ENUM_OK : PHYSFS_ENUM_STOP;
  }

  uint64_t List(uint64_t limit) {
    uint64_t listed = 0;
    switch (backend_) {
      case ListBackend::kVfs: {
        VFS::IFile* f = VFS::FindFileInDir(kListDir, nullptr, nullptr);
        while (f != nullptr) {
          if (++listed == limit) {
            VFS::Hfclose(f);  // stopped early: the last handle is the host's to close
            break;
          }
          f = VFS::FindNextFileInDir(f, nullptr);
        }
        return listed;
      }
      case ListBackend::kEnumerate: {
        Enumeration e{limit, 0};
        if (VFS::Enumerate(kListDir, CountEntry, &e) != VFS::kOk) return 0;
        return e.listed;
      }
      case ListBackend::kReaddir: {
        std::string dir = context_.layout().listLoose() + "/" + kListDir;
        DIR* d = opendir(dir.c_str());
        if (d == nullptr) return 0;
        while (listed < limit) {
          dirent* e = readdir(d);
          if (e == nullptr) break;
          if (e->d_name[0] != '.') ++listed;
        }
        closedir(d);
        return listed;
      }
      case ListBackend::kPhysfs: {
        Enumeration e{limit, 0};
        PHYSFS_enumerate(physfsDir_.c_str(), Count, &e);
        return e.listed;
      }
    }
    return listed;
  }

  Context& context_;
  ListBackend backend_;
  std::string physfsDir_;  // W8's directory where PhysFS has W8's zip mounted
};

}  // namespace

void AddListCases(Context& context, std::vector<std::unique_ptr<Case>>* cases) {
  cases->push_back(std::make_unique<ListCase>(context, ListBackend::kVfs, "vfs"));
  cases->push_back(std::make_unique<ListCase>(context, ListBackend::kEnumerate, "vfs-enumerate"));
  cases->push_back(std::make_unique<ListCase>(context, ListBackend::kReaddir, "readdir"));
  cases->push_back(std::make_unique<ListCase>(context, ListBackend::kPhysfs, "physfs"));
}

}  // namespace bench
