// cmd_rm.cc - paktool rm: deletes stored files through the package's editor.
#include <cstdio>

#include "adder.h"
#include "listing.h"
#include "options.h"
#include "progress.h"
#include "stored_name.h"
#include "tool.h"
#include "vfs.h"

namespace paktool {

// Builds the whole list of files before the first delete, then removes them by name within one
// batch.
int CmdRm(const Args& args) {
  static const char kUsageText[] =
      "usage: paktool rm PAK [NAME|DIR|GLOB]... [--include GLOB]... [--exclude GLOB]...\n"
      "Deletes stored files from PAK: NAME a stored file, DIR every file below a stored "
      "directory,\n"
      "GLOB every file whose name it matches; --include alone picks among every file. Their space\n"
      "is reused by later adds ('paktool compact' gives it back). Exits with 1 when a NAME is not\n"
      "stored.\n";
  if (WantsHelp(args)) {
    std::fputs(kUsageText, stdout);
    return kOk;
  }
  ParsedArgs parsed;
  // PAK alone is refused, since no selector would mean every file. --include must be given for
  // that form; --exclude by itself is not enough.
  if (!Parse(args, {{"--include", true}, {"--exclude", true}}, &parsed) ||
      parsed.operands.empty() || parsed.Has("--json") ||
      (parsed.operands.size() == 1 && !parsed.Has("--include"))) {
    std::fputs(kUsageText, stderr);
    return kUsage;
  }
  std::string pak = Absolute(parsed.operands[0]);
  int status = kOk;
  std::optional<Registered> package = OpenPackage(parsed.operands[0], Access::kEdit, &status);
  if (!package) return status;
  std::vector<StoredFile> files;
  const std::vector<std::string> selectors(parsed.operands.begin() + 1, parsed.operands.end());
  // A NAME that is not found sets the exit code to 1, but the files that were selected are still
  // deleted.
  int rc = SelectFiles(*package, pak, selectors,
                       NameFilter(parsed.All("--include"), parsed.All("--exclude")), &files)
               ? kOk
               : kProblem;
  size_t removed = 0;
  Progress progress(files.size(), TotalBytes(files));
  VFS::BeginBatch();  // one sync at the end puts every delete on the disk
  for (const StoredFile& f : files) {
    FileStep step(progress, f.size);
    int code = RemoveStoredFile(*package, f.name);
    if (code == VFS::kOk) {
      Verbose("removed " + Printed(f.name));
      ++removed;
    } else if (code == VFS::kNotStored) {
      Error(Printed(f.name), "not stored (the index does not hold it; run check)");
      // The loop goes on after this one, as the other files can still be deleted.
      if (rc == kOk) rc = kProblem;
    } else {
      Error(Printed(f.name),
            "the package could not be written (code " + std::to_string(code) + ")");
      rc = kUsage;
      // After a failed write the remaining files are left alone. The loop is left with break, not
      // return, so that EndBatch still closes the batch and syncs the deletes already made.
      break;
    }
  }
  if (VFS::EndBatch() != VFS::kOk) {
    Error(parsed.operands[0], "cannot be synced to the disk");
    // A failed sync outranks whatever the loop found, since the deletes may not be on the disk.
    rc = kUsage;
  }
  progress.Finish();
  Summary("removed " + std::to_string(removed) + (removed == 1 ? " file" : " files"));
  VFS::ShutdownVFS();
  return rc;
}

}  // namespace paktool
