// cmd_read.cc - paktool cat and extract: stored files read back through Hfopen and Hfread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "listing.h"
#include "package/entry_key.h"
#include "package/package.h"
#include "tool.h"
#include "vfs.h"

namespace paktool {

namespace {

namespace fs = std::filesystem;

const char kCatUsage[] =
    "usage: paktool cat PAK PATH\n"
    "Writes the stored file PATH to standard output.\n";

const char kExtractUsage[] =
    "usage: paktool extract PAK [DIR] -o OUTDIR\n"
    "Copies every stored file below DIR (default: the root) to OUTDIR, under its stored name with\n"
    "'\\' turned into '/'. Names that would land outside OUTDIR (empty, '.' or '..' parts, drive\n"
    "letters) are refused and reported; nothing is written through a symbolic link.\n";

enum class CopyResult { kOk, kShort, kWriteError };

// Copies the open stored file to `fd`. kShort when the package ends inside the stored data.
CopyResult Copy(VFS::IFile* file, int fd) {
  std::vector<char> buf(1 << 16);
  uint32_t left = file->GetSize();
  while (left > 0) {
    unsigned int want = left < buf.size() ? left : static_cast<unsigned int>(buf.size());
    unsigned int got = VFS::Hfread(buf.data(), 1, want, file);
    if (got == 0) return CopyResult::kShort;
    for (size_t done = 0; done < got;) {
      ssize_t n = write(fd, buf.data() + done, got - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return CopyResult::kWriteError;
      done += static_cast<size_t>(n);
    }
    left -= got;
  }
  return CopyResult::kOk;
}

// Reports a copy that did not complete; returns the exit code it deserves.
int CopyFailure(const std::string& name, CopyResult result) {
  if (result == CopyResult::kShort) {
    Error(name, "damaged: the package ends inside the stored data");
    return kProblem;
  }
  Error(name, std::string("write error: ") + std::strerror(errno));
  return kUsage;
}

// The parts of a stored name, or empty when the name could leave the output directory.
std::vector<std::string> SafeParts(const std::string& name) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t sep = name.find_first_of("\\/", start);
    std::string part =
        name.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
    if (part.empty() || part == "." || part == ".." || part.find(':') != std::string::npos)
      return {};
    parts.push_back(part);
    if (sep == std::string::npos) return parts;
    start = sep + 1;
  }
}

// Creates each directory of `parts` below `outDir` (never following a symbolic link) and opens the
// file. Returns the descriptor, or -1.
int CreateBelow(const std::string& outDir, const std::vector<std::string>& parts,
                std::string* why) {
  int dirFd = open(outDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    *why = std::strerror(errno);
    return -1;
  }
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (mkdirat(dirFd, parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
      *why = std::strerror(errno);
      close(dirFd);
      return -1;
    }
    int next = openat(dirFd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(dirFd);
    if (next < 0) {
      *why = "directory '" + parts[i] + "': " + std::strerror(errno);
      return -1;
    }
    dirFd = next;
  }
  int fd = openat(dirFd, parts.back().c_str(),
                  O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) *why = std::strerror(errno);
  close(dirFd);
  return fd;
}

}  // namespace

int CmdCat(const Args& args) {
  if (WantsHelp(args)) {
    std::fputs(kCatUsage, stdout);
    return kOk;
  }
  if (args.size() != 2) {
    std::fputs(kCatUsage, stderr);
    return kUsage;
  }
  std::string pak = Absolute(args[0]);
  VFS::Package* package = OpenPackage(args[0]);
  if (package == nullptr) return kUsage;
  VFS::IFile* file = VFS::Hfopen(args[1].c_str(), "rb", pak.c_str());
  int rc = kOk;
  if (file == nullptr) {
    Error(args[1], "not stored in " + args[0]);
    rc = kProblem;
  } else if (VFS::MakeEntryKey(file->GetName()) != package->KeyOf(args[1].c_str())) {
    // The index entry leads to a record that is not this file's (or to nothing readable).
    Error(args[1], "damaged: its index entry names a record of another name");
    rc = kProblem;
  } else {
    std::fflush(stdout);
    CopyResult result = Copy(file, STDOUT_FILENO);
    if (result != CopyResult::kOk) rc = CopyFailure(args[1], result);
  }
  if (file != nullptr) VFS::Hfclose(file);
  VFS::ShutdownVFS();
  return rc;
}

int CmdExtract(const Args& args) {
  if (WantsHelp(args)) {
    std::fputs(kExtractUsage, stdout);
    return kOk;
  }
  std::vector<std::string> positional;
  std::string outDir;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o" && i + 1 < args.size()) {
      outDir = args[++i];
    } else {
      positional.push_back(args[i]);
    }
  }
  if (outDir.empty() || positional.empty() || positional.size() > 2) {
    std::fputs(kExtractUsage, stderr);
    return kUsage;
  }
  std::error_code ec;
  fs::create_directories(outDir, ec);
  if (ec) {
    Error(outDir, ec.message());
    return kUsage;
  }
  std::string pak = Absolute(positional[0]);
  VFS::Package* package = OpenPackage(positional[0]);
  if (package == nullptr) return kUsage;
  std::optional<std::string> dir =
      ResolveDirectory(*package, positional.size() == 2 ? positional[1] : "");
  if (!dir) {
    VFS::ShutdownVFS();
    return kProblem;
  }
  int rc = kOk;
  size_t written = 0, refused = 0;
  for (const std::string& d : DirectoryAndBelow(*package, *dir)) {
    for (const StoredFile& f : FilesIn(*package, pak, d)) {
      std::vector<std::string> parts = SafeParts(f.name);
      if (parts.empty()) {
        Error(f.name, "refused: the name would leave " + outDir);
        ++refused;
        rc = std::max(rc, static_cast<int>(kProblem));
        continue;
      }
      std::string why;
      int fd = CreateBelow(outDir, parts, &why);
      if (fd < 0) {
        Error(f.name, "cannot be written: " + why);
        rc = kUsage;  // an I/O error outranks a damaged package
        continue;
      }
      // Open by record: the name may be stored twice, and each copy is extracted as listed.
      VFS::IFile* file = package->OpenRecord(f.recordOffset);
      CopyResult result = file != nullptr ? Copy(file, fd) : CopyResult::kShort;
      if (file != nullptr) VFS::Hfclose(file);
      if (close(fd) != 0 && result == CopyResult::kOk) result = CopyResult::kWriteError;
      if (result != CopyResult::kOk) {
        rc = std::max(rc, CopyFailure(f.name, result));
        continue;
      }
      ++written;
    }
  }
  std::fprintf(stderr, "extracted %zu files", written);
  if (refused) std::fprintf(stderr, ", refused %zu", refused);
  std::fputc('\n', stderr);
  VFS::ShutdownVFS();
  return rc;
}

}  // namespace paktool
