// cmd_read.cc - paktool cat and extract: stored files read back through Hfopen and Hfread.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "file_times.h"
#include "listing.h"
#include "local_files.h"
#include "options.h"
#include "progress.h"
#include "stored_name.h"
#include "tool.h"
#include "vfs.h"

namespace paktool {

namespace {

namespace fs = std::filesystem;

const char kCatUsage[] =
    "usage: paktool cat PAK PATH\n"
    "Writes the stored file PATH to standard output.\n";

const char kExtractUsage[] =
    "usage: paktool extract PAK [NAME|DIR|GLOB]... [-o OUTDIR] [--keep | --overwrite]\n"
    "                       [--include GLOB]... [--exclude GLOB]...\n"
    "Copies stored files to OUTDIR (default: the current directory) under their stored names\n"
    "with '\\' turned into '/', each with its stored modification time. Without NAME every file\n"
    "is copied; NAME picks a stored file, DIR every file below a stored directory, GLOB every\n"
    "file whose name it matches ('*' crosses '/'). An existing file is left alone and reported\n"
    "unless --overwrite replaces it (with a new file renamed over the name, so that a link there\n"
    "is replaced, not written through) or --keep skips it quietly. Names that would land outside\n"
    "OUTDIR (empty, '.' or '..' parts, drives) are refused and reported; nothing is written\n"
    "through a symbolic link. Exits with 1 when a file was refused.\n";

// What extract does when the output name is taken: kRefuse reports it and makes the exit code at
// least 1, kKeep counts it without touching the exit code, kOverwrite lets OutputFile replace it.
enum class Existing { kRefuse, kKeep, kOverwrite };

// kShort is a problem of the package (exit 1), kWriteError one of the output (exit 2); CopyFailure
// makes that choice.
enum class CopyResult { kOk, kShort, kWriteError };

// Copies the open stored file to `fd`. kShort when the package ends inside the stored data.
CopyResult Copy(VFS::IFile* file, int fd) {
  // The file goes through a buffer of 65536 bytes, so memory use does not grow with its size. A
  // file of 150000 bytes is asked for as 65536, 65536 and 18928.
  std::vector<char> buf(1 << 16);
  uint32_t left = file->GetSize();
  while (left > 0) {
    unsigned int want = left < buf.size() ? left : static_cast<unsigned int>(buf.size());
    unsigned int got = VFS::Hfread(buf.data(), 1, want, file);
    // The size is known beforehand, so a read of nothing while bytes are still due means the data
    // ends early. A read that gives less than asked for is no failure: the loop asks for the rest.
    if (got == 0) return CopyResult::kShort;
    // write may take only part of the buffer or be interrupted by a signal; the loop goes on from
    // the first byte not yet written.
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

}  // namespace

// Opens the stored file by name, checks that the record reached is really that file's, and only
// then copies it, so a wrong record puts no bytes on standard output.
int CmdCat(const Args& args) {
  if (WantsHelp(args)) {
    std::fputs(kCatUsage, stdout);
    return kOk;
  }
  ParsedArgs parsed;
  if (!Parse(args, {}, &parsed) || parsed.operands.size() != 2 || parsed.Has("--json")) {
    std::fputs(kCatUsage, stderr);
    return kUsage;
  }
  const Args& operands = parsed.operands;
  std::string pak = Absolute(operands[0]);
  int status = kOk;
  std::optional<Registered> package = OpenPackage(operands[0], Access::kRead, &status);
  if (!package) return status;
  // The absolute path tells Hfopen which package to look in.
  VFS::IFile* file = VFS::Hfopen(operands[1].c_str(), "rb", pak.c_str());
  int rc = kOk;
  if (file == nullptr) {
    Error(operands[1], "not stored in " + operands[0]);
    rc = kProblem;
  } else if (!HoldsStoredFile(*package, operands[1], file)) {
    // The index entry leads to a record that is not this file's (or to nothing readable).
    Error(operands[1], "damaged: its index entry names a record of another name");
    rc = kProblem;
  } else {
    // Copy writes to the descriptor directly, past stdio's buffer; text still waiting there would
    // otherwise come out after the file's bytes.
    std::fflush(stdout);
    CopyResult result = Copy(file, STDOUT_FILENO);
    // Bytes copied before a failure have already gone out; the exit code is what tells a caller
    // that the output is incomplete.
    if (result != CopyResult::kOk) rc = CopyFailure(operands[1], result);
  }
  // The file is null when the name is not stored. It is closed before the library is shut down.
  if (file != nullptr) VFS::Hfclose(file);
  VFS::ShutdownVFS();
  return rc;
}

// Selects the files first, then takes them one by one: name check, output file, copy, time,
// commit. A file that fails is reported and the loop goes on with the next; rc keeps the worst
// code met.
int CmdExtract(const Args& args) {
  if (WantsHelp(args)) {
    std::fputs(kExtractUsage, stdout);
    return kOk;
  }
  ParsedArgs parsed;
  if (!Parse(args,
             {{"-o", true},
              {"--keep", false},
              {"--overwrite", false},
              {"--include", true},
              {"--exclude", true}},
             &parsed) ||
      parsed.operands.empty() || (parsed.Has("--keep") && parsed.Has("--overwrite")) ||
      parsed.Has("--json")) {
    std::fputs(kExtractUsage, stderr);
    return kUsage;
  }
  const std::string outDir = parsed.Value("-o", ".");
  // Parse has been checked above for both options together, so the order of these tests does not
  // matter.
  const Existing existing = parsed.Has("--overwrite") ? Existing::kOverwrite
                            : parsed.Has("--keep")    ? Existing::kKeep
                                                      : Existing::kRefuse;
  const std::string& pakArg = parsed.operands[0];
  std::string pak = Absolute(pakArg);
  int status = kOk;
  std::optional<Registered> package = OpenPackage(pakArg, Access::kRead, &status);
  if (!package) return status;
  std::error_code ec;
  // Runs after the package is open, so a wrong PAK leaves no new directory behind. A directory
  // that already exists is no error.
  fs::create_directories(outDir, ec);
  if (ec) {
    Error(outDir, ec.message());
    VFS::ShutdownVFS();
    return kUsage;
  }
  std::vector<StoredFile> files;
  // The first operand is the package, the rest choose files: "extract p.pak a b" gives the
  // selectors a and b.
  const std::vector<std::string> selectors(parsed.operands.begin() + 1, parsed.operands.end());
  // A failed selection sets the exit code to 1, yet the files that were found are still extracted.
  int rc = SelectFiles(*package, pak, selectors,
                       NameFilter(parsed.All("--include"), parsed.All("--exclude")), &files)
               ? kOk
               : kProblem;
  size_t written = 0, refused = 0, kept = 0;
  Progress progress(files.size(), TotalBytes(files));
  for (const StoredFile& f : files) {
    // Lives until the end of this pass, so its destructor also runs on each continue below.
    FileStep step(progress, f.size);
    // Tested before the name is split and joined to outDir, so a refused name creates nothing.
    if (auto rule = UnsafeNameRule(f.name)) {
      Error(Printed(f.name), "refused: " + *rule + ", so it would not land inside " + outDir);
      ++refused;
      // std::max relies on the exit codes rising with their weight: 0, then 1 for a problem, then
      // 2 for usage and I/O.
      rc = std::max(rc, static_cast<int>(kProblem));
      continue;
    }
    std::string why;
    OutputFile out;
    // "exists" is the one failure of Create that the options decide about; the others fall through
    // to the test of the descriptor below. The text is compared literally, so it must stay the
    // same in OutputFile.
    if (!out.Create(outDir, NameParts(f.name), existing == Existing::kOverwrite, &why) &&
        why == "exists") {
      if (existing == Existing::kKeep) {
        Verbose("kept " + Printed(f.name));
        ++kept;
        continue;
      }
      Error(Printed(f.name), "refused: the file exists in " + outDir +
                                 " (--overwrite replaces it, --keep leaves it quietly)");
      ++refused;
      rc = std::max(rc, static_cast<int>(kProblem));
      continue;
    }
    if (out.fd() < 0) {
      Error(Printed(f.name), "cannot be written: " + why);
      rc = kUsage;  // an I/O error outranks a damaged package
      continue;
    }
    // Open by record: the name may be stored twice, and each copy is extracted as listed.
    VFS::IFile* file = OpenRecord(*package, f.recordOffset);
    // A record that cannot be opened is treated like data cut short and reported as damage.
    CopyResult result = file != nullptr ? Copy(file, out.fd()) : CopyResult::kShort;
    if (file != nullptr) VFS::Hfclose(file);
    // Set after the last write, because writing to the file would change its time again. A stored
    // time of 0 means none, and the file keeps the time of its extraction.
    if (result == CopyResult::kOk && f.fileTime != 0) {
      SetModificationTime(out.fd(), f.fileTime);
    }
    // Reached with kOk only after a whole copy, so a partial file is not committed.
    if (result == CopyResult::kOk && !out.Commit()) result = CopyResult::kWriteError;
    if (result != CopyResult::kOk) {
      rc = std::max(rc, CopyFailure(Printed(f.name), result));
      continue;
    }
    Verbose(Printed(f.name));
    ++written;
  }
  progress.Finish();
  // With 3 written, 1 kept and 2 refused the line reads "extracted 3 files, kept 1 existing,
  // refused 2". Files whose copy failed are in none of the counts, only in the exit code.
  std::string line = "extracted " + std::to_string(written) + (written == 1 ? " file" : " files");
  if (kept) line += ", kept " + std::to_string(kept) + " existing";
  if (refused) line += ", refused " + std::to_string(refused);
  Summary(line);
  VFS::ShutdownVFS();
  return rc;
}

}  // namespace paktool
