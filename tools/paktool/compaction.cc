// compaction.cc - the copy is made through the library's own add, file by file, so that it has
// the layout every add gives; the proof reads both packages afresh.
#include "compaction.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "adder.h"
#include "format/inspect.h"
#include "listing.h"
#include "local_files.h"
#include "new_package.h"
#include "progress.h"
#include "quiet_stdout.h"
#include "stored_name.h"
#include "temp_file.h"
#include "tool.h"
#include "vfs.h"

namespace paktool {

namespace fs = std::filesystem;

namespace {

// The tags of the temporary files beside a package: its copy and the spool of one stored file.
const char kCopyTag[] = "compact";
const char kSpoolTag[] = "compact-data";

// Whether `name` is "." + stem + "." + tag + "-" and six letters or digits.
bool IsTemporaryOf(const std::string& name, const std::string& stem, const std::string& tag) {
  const std::string head = "." + stem + "." + tag + "-";
  if (name.size() != head.size() + 6 || name.compare(0, head.size(), head) != 0) return false;
  return std::all_of(name.begin() + head.size(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Rewrites a package by copying its stored files and directories into a new file and swapping that
// in by a rename. Compact drives the order: verify the original, create two temporary files, fill
// the copy through CopyInto, shut the library down, verify the copy, reopen both and compare them
// with Difference, then sync and rename. TempFile removes its file on an early return, so the
// failure paths do not delete it themselves. One spool file carries the bytes of each stored file
// in turn, because StoreFile takes its source as a local path.
CompactResult Refused(const std::string& why) { return {CompactResult::kRefused, why, 0, 0}; }
CompactResult IoError(const std::string& why) { return {CompactResult::kIoError, why, 0, 0}; }

// Goes on after a short write: 10 bytes of which 4 were taken leave a second write of 6 at data +
// 4. A result of 0 counts as failure, so the loop cannot spin without progress.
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
std::optional<std::string> ReadStored(const Registered& package, uint32_t recordOffset) {
  VFS::IFile* f = OpenRecord(package, recordOffset);
  if (f == nullptr) return std::nullopt;
  std::string data(f->GetSize(), '\0');
  unsigned int got =
      data.empty() ? 0 : VFS::Hfread(&data[0], 1, static_cast<unsigned>(data.size()), f);
  VFS::Hfclose(f);
  if (got != data.size()) return std::nullopt;
  return data;
}

// Copies every stored file and directory of `from` into `to`, the files of each directory from
// the last of its list to the first, so that the copy lists them in the same order.
std::optional<std::string> CopyInto(const Registered& from, const std::string& fromKey,
                                    const Registered& to, const std::string& spool) {
  std::vector<StoredFile> files = FilesBelow(from, fromKey, "");
  std::reverse(files.begin(), files.end());
  Progress progress(files.size(), TotalBytes(files), "copy ");
  QuietStdout quiet;
  for (const StoredFile& f : files) {
    FileStep step(progress, f.size);
    std::optional<std::string> data = ReadStored(from, f.recordOffset);
    if (!data) return Printed(f.name) + ": its data cannot be read (run check)";
    int fd = open(spool.c_str(), O_WRONLY | O_TRUNC | kOpenFlags);
    bool written = fd >= 0 && WriteAll(fd, data->data(), data->size());
    if (fd >= 0 && close(fd) != 0) written = false;
    if (!written) return spool + ": " + std::strerror(errno);
    const std::string path = RootPrefix(to) + f.name;
    int rc = StoreLocalFile(to, path, spool);
    if (rc != VFS::kOk)
      return Printed(f.name) + ": cannot be stored in the copy (code " + std::to_string(rc) + ")";
    if (!SetRecordTime(to, path, f.fileTime)) return Printed(f.name) + ": its time cannot be set";
  }
  // Directories that hold no file, directly or below, exist only as nodes.
  std::set<std::string> have = DirectoryNames(to);
  for (const std::string& dir : DirectoryNames(from)) {
    if (have.count(dir) == 0 && !EnsureDirectory(to, dir))
      return Printed(dir) + ": cannot be created";
  }
  return std::nullopt;
}

// Why the copy does not hold what the original holds, or nullopt when it does.
std::optional<std::string> Difference(const Registered& original, const std::string& originalKey,
                                      const Registered& copy, const std::string& copyKey) {
  if (RootPrefix(original) != RootPrefix(copy)) return "the root prefix differs";
  if (DirectoryNames(original) != DirectoryNames(copy)) return "the directories differ";
  std::vector<StoredFile> a = FilesBelow(original, originalKey, "");
  std::vector<StoredFile> b = FilesBelow(copy, copyKey, "");
  if (a.size() != b.size()) return "the number of files differs";
  if (a.size() != IndexedFiles(original) || b.size() != IndexedFiles(copy))
    return "the index and the directory lists disagree";
  Progress progress(a.size(), TotalBytes(a), "proof");
  for (size_t i = 0; i < a.size(); ++i) {
    FileStep step(progress, a[i].size);
    if (a[i].name != b[i].name || a[i].size != b[i].size || a[i].fileTime != b[i].fileTime)
      return Printed(a[i].name) + ": its name, size or time differs in the copy";
    if (ReadStored(original, a[i].recordOffset) != ReadStored(copy, b[i].recordOffset))
      return Printed(a[i].name) + ": its bytes differ in the copy";
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> RemoveCompactLeftovers(const std::string& pak) {
  std::vector<std::string> removed;
  std::error_code ec;
  const fs::path target = fs::canonical(PackageFile(pak), ec);
  if (ec) return removed;
  const fs::path dir = target.parent_path();
  const std::string stem = target.filename().string();
  // Earlier versions named the spool "." + stem + ".data.compact-" + six; that is also the copy
  // of a package named stem + ".data", so it is taken only when no such file lies beside.
  const bool oldSpool = !fs::exists(dir / (stem + ".data"), ec);
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!IsTemporaryOf(name, stem, kCopyTag) && !IsTemporaryOf(name, stem, kSpoolTag) &&
        !(oldSpool && IsTemporaryOf(name, stem + ".data", kCopyTag))) {
      continue;
    }
    std::error_code gone;
    if (it->is_regular_file(gone) && fs::remove(it->path(), gone)) removed.push_back(name);
  }
  return removed;
}

void ReportLeftoversRemoved(const std::string& pak, const std::vector<std::string>& removed) {
  for (const std::string& name : removed)
    Warn(pak, "removed " + name + ", left beside it by a compact that did not finish");
}

uint64_t CompactedSize(uint64_t files, uint64_t dataBytes, uint64_t dirs) {
  const uint64_t blockBytes =
      sizeof(VFS::IndexBlock) + uint64_t{VFS::kNewIndexBlockCapacity} * sizeof(VFS::IndexEntry);
  const uint64_t cap = VFS::kNewIndexBlockCapacity;
  uint64_t extraBlocks = files > cap ? (files - cap + cap - 1) / cap : 0;
  return VFS::EmptyPackageBytes("").size() + extraBlocks * blockBytes +
         (dirs > 1 ? dirs - 1 : 0) * sizeof(VFS::DirNode) + files * VFS::kSlotOverhead + dataBytes;
}

CompactResult Compact(const std::string& pak) {
  const std::string file = Absolute(pak);
  // The original is held exclusively from before it is verified until it has been replaced: no
  // other process has it open meanwhile, so nothing it reads or writes is lost with the swap.
  PackageHold hold(pak, Access::kEdit);
  if (hold.refused()) return {CompactResult::kInUse, "", 0, 0};
  if (hold.locked()) ReportLeftoversRemoved(pak, RemoveCompactLeftovers(pak));
  // The copy replaces the file itself: a symbolic link is followed to the file it names, so that
  // the copy is made beside that file, the rename lands on it and the link stays a link.
  std::error_code ec;
  const std::string target = fs::canonical(file, ec).string();
  if (ec) return IoError(ec.message());
  LocalInfo st, atTarget;
  if (!Inspect(file, true, &st) || !Inspect(target, false, &atTarget))
    return IoError(std::strerror(errno));
  if (st.device != atTarget.device || st.inode != atTarget.inode)
    return Refused("the link was changed while it was followed");
  // A rename over one of several names would part that name from the others, which would keep
  // the old package.
  if (st.links > 1) {
    return Refused("the file has " + std::to_string(st.links) +
                   " hard links, and the compacted copy would replace only this one (compact a "
                   "copy, or remove the other links first)");
  }
  // What an interrupted write left behind is read as the library reads it (a record that no
  // entry names is no file), so the copy holds none of it.
  if (VFS::HasDamage(VFS::VerifyPackage(file)))
    return Refused(
        "the package has problems (see 'paktool check'); only a sound package is copied");
  int status = kOk;
  std::optional<Registered> original = OpenPackage(pak, Access::kHeld, &status);
  if (!original) return IoError("cannot be opened");

  const fs::path where = fs::path(target).parent_path();
  const std::string stem = fs::path(target).filename().string();
  TempFile copyFile(where.string(), stem, kCopyTag);
  TempFile spool(where.string(), stem, kSpoolTag);
  if (copyFile.fd() < 0 || spool.fd() < 0)
    return IoError("no temporary file beside it: " + std::string(std::strerror(errno)));
  spool.CloseFd();
  if (!WriteEmptyPackage(copyFile.fd(), RootPrefix(*original)) ||
      !SetPermissions(copyFile.fd(), st.permissions)) {
    return IoError(copyFile.path() + ": " + std::strerror(errno));
  }
  copyFile.CloseFd();

  std::optional<Registered> copy = RegisterCopy(copyFile.path());
  if (!copy) return IoError("the copy cannot be opened");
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
  if (!original) return IoError("cannot be opened again");
  copy = RegisterCopy(copyFile.path());
  if (!copy) {
    VFS::ShutdownVFS();
    return IoError("the copy cannot be opened again");
  }
  std::optional<std::string> diff = Difference(*original, file, *copy, copyFile.path());
  uint64_t after = PackageSize(*copy);
  VFS::ShutdownVFS();
  if (diff) return Refused("the copy does not hold the same files: " + *diff);

  if (!SyncPath(copyFile.path())) return IoError(copyFile.path() + ": " + std::strerror(errno));
#if defined(_WIN32)
  // Windows refuses to rename over a file that is open, so the hold goes just before the rename:
  // a process that opens the original in between reads the old package, and one that edits it
  // then has its change replaced by the copy.
  hold.Release();
#endif
  if (!RenameOver(copyFile.path(), target))
    return IoError(std::string("cannot replace it: ") + std::strerror(errno));
  copyFile.Keep();
  SyncPath(where.string());
  return {CompactResult::kDone, "", st.size, after};
}

}  // namespace paktool
