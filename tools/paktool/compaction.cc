// compaction.cc - the copy is made through the library's own add, file by file, so that it has
// the layout every add gives; the proof reads both packages afresh.
#include "compaction.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "file_times.h"
#include "listing.h"
#include "local_files.h"
#include "new_package.h"
#include "package/empty_package.h"
#include "package/package.h"
#include "package/records.h"
#include "package/verify.h"
#include "package/write_result.h"
#include "quiet_stdout.h"
#include "temp_file.h"
#include "tool.h"
#include "vfs.h"
#include "vfs/manager.h"
#include "vfs/handles.h"

namespace paktool {

namespace fs = std::filesystem;

namespace {

CompactResult Refused(const std::string& why) { return {CompactResult::kRefused, why, 0, 0}; }
CompactResult IoError(const std::string& why) { return {CompactResult::kIoError, why, 0, 0}; }

bool WriteAll(int fd, const char* data, size_t size) {
  for (size_t done = 0; done < size;) {
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The bytes of the stored file at `recordOffset`, or nullopt when they cannot be read whole.
std::optional<std::string> ReadStored(VFS::Package& package, uint32_t recordOffset) {
  VFS::IFile* f = VFS::OpenHandleOnRecord(&package, recordOffset);
  if (f == nullptr) return std::nullopt;
  std::string data(f->GetSize(), '\0');
  unsigned int got =
      data.empty() ? 0 : VFS::Hfread(&data[0], 1, static_cast<unsigned>(data.size()), f);
  VFS::Hfclose(f);
  if (got != data.size()) return std::nullopt;
  return data;
}

std::set<std::string> DirNames(VFS::Package& package) {
  package.EnsureDirTree();
  std::set<std::string> names;
  for (const auto& entry : package.dirMap()) names.insert(entry.first);
  return names;
}

// Copies every stored file and directory of `from` into `to`, the files of each directory from
// the last of its list to the first, so that the copy lists them in the same order.
std::optional<std::string> CopyInto(VFS::Package& from, const std::string& fromKey,
                                    VFS::Package& to, const std::string& spool) {
  std::vector<StoredFile> files = FilesBelow(from, fromKey, "");
  std::reverse(files.begin(), files.end());
  QuietStdout quiet;
  for (const StoredFile& f : files) {
    std::optional<std::string> data = ReadStored(from, f.recordOffset);
    if (!data) return f.name + ": its data cannot be read (run check)";
    int fd = open(spool.c_str(), O_WRONLY | O_TRUNC | kOpenFlags);
    bool written = fd >= 0 && WriteAll(fd, data->data(), data->size());
    if (fd >= 0 && close(fd) != 0) written = false;
    if (!written) return spool + ": " + std::strerror(errno);
    const std::string path = to.rootPrefix() + f.name;
    int rc = to.StoreFile(path.c_str(), spool.c_str());
    if (rc != VFS::kWriteOk)
      return f.name + ": cannot be stored in the copy (code " + std::to_string(rc) + ")";
    if (!SetRecordTime(to, path, f.fileTime)) return f.name + ": its time cannot be set";
  }
  // Directories that hold no file, directly or below, exist only as nodes.
  std::set<std::string> have = DirNames(to);
  for (const std::string& dir : DirNames(from)) {
    if (have.count(dir) == 0 && !to.EnsureDirPath(dir)) return dir + ": cannot be created";
  }
  return std::nullopt;
}

// Why the copy does not hold what the original holds, or nullopt when it does.
std::optional<std::string> Difference(VFS::Package& original, const std::string& originalKey,
                                      VFS::Package& copy, const std::string& copyKey) {
  if (original.rootPrefix() != copy.rootPrefix()) return "the root prefix differs";
  if (DirNames(original) != DirNames(copy)) return "the directories differ";
  std::vector<StoredFile> a = FilesBelow(original, originalKey, "");
  std::vector<StoredFile> b = FilesBelow(copy, copyKey, "");
  if (a.size() != b.size()) return "the number of files differs";
  if (a.size() != original.index().size() || b.size() != copy.index().size())
    return "the index and the directory lists disagree";
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].size != b[i].size || a[i].fileTime != b[i].fileTime)
      return a[i].name + ": its name, size or time differs in the copy";
    if (ReadStored(original, a[i].recordOffset) != ReadStored(copy, b[i].recordOffset))
      return a[i].name + ": its bytes differ in the copy";
  }
  return std::nullopt;
}

}  // namespace

uint64_t CompactedSize(uint64_t files, uint64_t dataBytes, uint64_t dirs) {
  const uint64_t blockBytes =
      sizeof(VFS::IndexBlock) + uint64_t{VFS::kNewIndexBlockCapacity} * sizeof(VFS::IndexEntry);
  const uint64_t cap = VFS::kNewIndexBlockCapacity;
  uint64_t extraBlocks = files > cap ? (files - cap + cap - 1) / cap : 0;
  return VFS::EmptyPackageImage("").size() + extraBlocks * blockBytes +
         (dirs > 1 ? dirs - 1 : 0) * sizeof(VFS::DirNode) + files * VFS::kSlotOverhead + dataBytes;
}

CompactResult Compact(const std::string& pak) {
  const std::string file = Absolute(pak);
  LocalInfo st;
  if (!Inspect(file, true, &st)) return IoError(std::strerror(errno));
  // The original is held exclusively from before it is verified until it has been replaced: no
  // other process has it open meanwhile, so nothing it reads or writes is lost with the swap.
  PackageHold hold(pak, Access::kEdit);
  if (hold.refused()) return {CompactResult::kInUse, "", 0, 0};
  if (!VFS::VerifyPackage(file).empty())
    return Refused(
        "the package has problems (see 'paktool check'); only a sound package is copied");
  int status = kOk;
  VFS::Package* original = OpenPackage(pak, Access::kHeld, &status);
  if (original == nullptr) return IoError("cannot be opened");

  const fs::path where = fs::path(file).parent_path();
  TempFile copyFile(where.string(), fs::path(file).filename().string(), "compact");
  TempFile spool(where.string(), fs::path(file).filename().string() + ".data", "compact");
  if (copyFile.fd() < 0 || spool.fd() < 0)
    return IoError("no temporary file beside it: " + std::string(std::strerror(errno)));
  spool.CloseFd();
  if (!WriteEmptyPackage(copyFile.fd(), original->rootPrefix()) ||
      !SetPermissions(copyFile.fd(), st.permissions)) {
    return IoError(copyFile.path() + ": " + std::strerror(errno));
  }
  copyFile.CloseFd();

  VFS::VfsManager* manager = VFS::GetManager();
  if (!manager->RegisterPackage(copyFile.path().c_str()))
    return IoError("the copy cannot be opened");
  VFS::Package* copy = manager->FindPackage(copyFile.path().c_str());
  std::optional<std::string> why;
  {
    DurabilityScope unsynced(VFS::kDurabilityNone);  // the copy is synced whole below
    why = CopyInto(*original, file, *copy, spool.path());
  }
  if (why) {
    VFS::ShutdownVFS();
    return Refused("cannot copy " + *why);
  }
  // The proof reads both files afresh.
  VFS::ShutdownVFS();
  std::vector<VFS::Violation> found = VFS::VerifyPackage(copyFile.path());
  if (!found.empty())
    return Refused("the copy fails the check: " + VFS::DescribeViolation(found[0]));
  original = OpenPackage(pak, Access::kHeld, &status);
  if (original == nullptr) return IoError("cannot be opened again");
  manager = VFS::GetManager();
  if (!manager->RegisterPackage(copyFile.path().c_str())) {
    VFS::ShutdownVFS();
    return IoError("the copy cannot be opened again");
  }
  copy = manager->FindPackage(copyFile.path().c_str());
  std::optional<std::string> diff = Difference(*original, file, *copy, copyFile.path());
  uint64_t after = copy->FileSize();
  VFS::ShutdownVFS();
  if (diff) return Refused("the copy does not hold the same files: " + *diff);

  if (!SyncPath(copyFile.path())) return IoError(copyFile.path() + ": " + std::strerror(errno));
#if defined(_WIN32)
  // Windows refuses to rename over a file that is open, so the hold goes just before the rename:
  // a process that opens the original in between reads the old package, and one that edits it
  // then has its change replaced by the copy.
  hold.Release();
#endif
  if (!RenameOver(copyFile.path(), file))
    return IoError(std::string("cannot replace it: ") + std::strerror(errno));
  copyFile.Keep();
  SyncPath(where.string());
  return {CompactResult::kDone, "", st.size, after};
}

}  // namespace paktool
