// cmd_patch.cc - paktool diff and apply: a patch from one package to another, applied in place.
#include <cstdio>

#include "options.h"
#include "tool.h"
#include "vfs.h"

namespace paktool {

namespace {

// The library's refusal as the tool reports it: 1 for what the patch or the package refuses, 2
// for usage and I/O.
int Report(const std::string& what, int code) {
  // Success prints nothing, so diff and apply are silent when they work.
  if (code == VFS::kOk) return kOk;
  // The text belongs to the library's latest failure, so call Report directly on the result, with
  // no other library call in between.
  Error(what, VFS::LastErrorMessage());
  // A code not named here counts as a usage or I/O error, so a new kind of refusal in the library
  // must be added to this list to exit with 1.
  return code == VFS::kPatchWrongBase || code == VFS::kNotAPatch || code == VFS::kInUseElsewhere
             ? kProblem
             : kUsage;
}

}  // namespace

// Opens nothing itself: MakePatch gets the three file names and its code goes through Report. The
// message names PATCH, also when OLD or NEW is what failed.
int CmdDiff(const Args& args) {
  static const char kUsageText[] =
      "usage: paktool diff OLD NEW -o PATCH\n"
      "Writes PATCH, a package holding the files that NEW adds or changes against OLD and a\n"
      "manifest of the content each name holds before and after (and the names deleted), for\n"
      "'paktool apply'. Exits with 2 when a package cannot be read or the patch written.\n";
  if (WantsHelp(args)) {
    std::fputs(kUsageText, stdout);
    return kOk;
  }
  ParsedArgs parsed;
  // -o has no default, and a missing one is a usage error like a wrong number of packages.
  if (!Parse(args, {{"-o", true}}, &parsed) || parsed.operands.size() != 2 || !parsed.Has("-o") ||
      parsed.Has("--json")) {
    std::fputs(kUsageText, stderr);
    return kUsage;
  }
  const std::string patch = parsed.Value("-o");
  VFS::SetAddMessage(false);
  // The strings from PackageFile are temporaries that live until the whole expression ends, so
  // their c_str() pointers hold for the length of the call.
  return Report(
      patch, VFS::MakePatch(PackageFile(parsed.operands[0]).c_str(),
                            PackageFile(parsed.operands[1]).c_str(), PackageFile(patch).c_str()));
}

// The order of the operands matters: the first is the package that is changed in place, the second
// is the patch. Failures are reported under TARGET.
int CmdApply(const Args& args) {
  static const char kUsageText[] =
      "usage: paktool apply TARGET PATCH\n"
      "Applies PATCH (from 'paktool diff') to the package TARGET in place, once every name of the\n"
      "patch holds its old or its new content there; writes only the names not yet new. A run\n"
      "that was stopped is finished by running it again. Exits with 1 when TARGET is not what the\n"
      "patch was made against (nothing is written) or PATCH is no patch, 2 on an I/O error.\n";
  if (WantsHelp(args)) {
    std::fputs(kUsageText, stdout);
    return kOk;
  }
  ParsedArgs parsed;
  if (!Parse(args, {}, &parsed) || parsed.operands.size() != 2 || parsed.Has("--json")) {
    std::fputs(kUsageText, stderr);
    return kUsage;
  }
  VFS::SetAddMessage(false);
  return Report(parsed.operands[0], VFS::ApplyPatch(PackageFile(parsed.operands[0]).c_str(),
                                                    PackageFile(parsed.operands[1]).c_str()));
}

}  // namespace paktool
