// cmd_check.cc - paktool check: runs the package verifier, then the stored-name rules that extract
// applies, and prints every violation.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "compaction.h"
#include "format/inspect.h"
#include "json.h"
#include "leftover_repair.h"
#include "listing.h"
#include "options.h"
#include "stored_name.h"
#include "tool.h"
#include "vfs.h"

namespace paktool {

namespace {

// Checks packages one after another and derives the exit status from what it finds. CmdCheck holds
// a package, tests its header, and lets Judge gather violations and refused names into a Verdict;
// with --data the content check is added to the same Verdict. PrintText or Json then renders it,
// and only after that may Repair run, so the report shows the package as it was before the repair.
// JSON for the whole run is collected in one string and printed at the end, while text goes out
// package by package.
const char kUsageText[] =
    "usage: paktool check [--json] [--repair] [--data [--threads N]] PAK...\n"
    "Verifies every link rule of each package and prints each violation (record, offset, rule),\n"
    "then each stored name that extract would refuse (an empty, '.' or '..' part, a drive).\n"
    "A file that is not a package is reported as such and nothing more. The copy and spool that\n"
    "a compact which did not finish left beside the package are removed (and named on standard\n"
    "error). What a write that was interrupted leaves inside the package (the files read as they\n"
    "should) is marked as a leftover and is no problem; --repair clears it. Exits with 1 when any\n"
    "problem is found, 2 when a file cannot be read or repaired.\n"
    "--data also reads every stored file that keeps a content hash and names each whose bytes do\n"
    "not match it (a problem); files stored without a hash are counted. --threads N reads on N\n"
    "threads (default: the number of processors).\n";

// What the check found out about one package, handed to either printer. When notPackage is set,
// the other fields keep their defaults, because CmdCheck then skips Judge and the data check.
struct Verdict {
  std::string notPackage;  // why the file is not a package; empty when it is one
  std::vector<VFS::Violation> violations;
  std::vector<std::pair<std::string, std::string>> unsafeNames;  // name, rule
  bool dataChecked = false;
  VFS::DataCheck data;
  bool ok() const {
    return notPackage.empty() && !VFS::HasDamage(violations) && unsafeNames.empty() &&
           dataProblems() == 0;
  }
  // A failed open counts as one problem, but only once the data check has run: 2 mismatched and 1
  // unreadable file in an opened package give 3, while a package that would not open, with both
  // lists empty, gives 1.
  size_t dataProblems() const {
    return data.mismatched.size() + data.unreadable.size() + (dataChecked && !data.opened);
  }
  // A violation is either a problem or a leftover, so the subtraction cannot go below zero: 5
  // violations of which 2 are marked as leftovers give 3 problems and 2 leftovers.
  size_t leftovers() const { return violations.size() - problems(); }
  size_t problems() const {
    size_t n = 0;
    for (const VFS::Violation& x : violations) n += x.leftover == VFS::Leftover::kNone ? 1 : 0;
    return n;
  }
};

// Used by the text output alone; Json puts the same violations into a list of their own instead.
const char kLeftoverMark[] = " (left by an interrupted write)";

// Expects a package whose header has passed and which the caller holds. The violations come from
// the verifier, the names from a listing through the library, and a refused name is kept together
// with the rule it breaks.
Verdict Judge(const std::string& pak) {
  Verdict v;
  v.violations = VFS::VerifyPackage(Absolute(pak));
  // The verifier has read the file; the names are read through the library, under the lock the
  // caller holds.
  int status = kOk;
  if (std::optional<Registered> package = OpenPackage(pak, Access::kHeld, &status)) {
    for (const StoredFile& f : FilesBelow(*package, Absolute(pak), "")) {
      if (auto rule = UnsafeNameRule(f.name)) v.unsafeNames.emplace_back(f.name, *rule);
    }
    // The library is shut down here, before the caller's data check or repair goes back to the
    // same file by its path.
    VFS::ShutdownVFS();
  }
  return v;
}

void PrintText(const std::string& pak, const Verdict& v) {
  if (!v.notPackage.empty()) {
    std::printf("%s: %s\n", pak.c_str(), v.notPackage.c_str());
    return;
  }
  for (const VFS::Violation& x : v.violations)
    std::printf("%s: %s%s\n", pak.c_str(), VFS::DescribeViolation(x).c_str(),
                x.leftover == VFS::Leftover::kNone ? "" : kLeftoverMark);
  for (const auto& [name, rule] : v.unsafeNames)
    std::printf("%s: stored name %s: extract refuses it: %s\n", pak.c_str(), Printed(name).c_str(),
                rule.c_str());
  if (v.dataChecked) {
    for (const std::string& name : v.data.mismatched)
      std::printf("%s: stored file %s: its bytes do not match the hash kept when it was stored\n",
                  pak.c_str(), Printed(name).c_str());
    for (const std::string& name : v.data.unreadable)
      std::printf("%s: stored file %s: its bytes cannot be read\n", pak.c_str(),
                  Printed(name).c_str());
    if (!v.data.opened) std::printf("%s: the stored files cannot be read\n", pak.c_str());
    std::printf("%s: data: %" PRIu64 " file%s checked, %" PRIu64 " without a hash, %" PRIu64
                " bytes read\n",
                pak.c_str(), v.data.checked, v.data.checked == 1 ? "" : "s", v.data.unhashed,
                v.data.bytes);
  }
  // Damage, refused names and data problems are added up, leftovers are not: 1 damaged record, 2
  // refused names and 1 leftover end in "3 problems", and the leftover shows only in its marked
  // line above.
  size_t n = v.problems() + v.unsafeNames.size() + v.dataProblems();
  const size_t left = v.leftovers();
  if (n == 0 && left == 0) {
    std::printf("%s: ok\n", pak.c_str());
  } else if (n == 0) {
    std::printf(
        "%s: ok, with %zu leftover%s of an interrupted write ('paktool check --repair' "
        "clears them)\n",
        pak.c_str(), left, left == 1 ? "" : "s");
  } else {
    std::printf("%s: %zu problem%s\n", pak.c_str(), n, n == 1 ? "" : "s");
  }
}

// The object has to end in '}', because Repair inserts its own member just before that last
// character.
std::string Json(const std::string& pak, const Verdict& v) {
  std::string out = "{\"package\":" + JsonString(pak) + ",\"ok\":" + (v.ok() ? "true" : "false");
  if (!v.notPackage.empty()) return out + ",\"not_a_package\":" + JsonString(v.notPackage) + "}";
  auto list = [&v](bool leftovers) {
    std::string items;
    for (const VFS::Violation& x : v.violations) {
      if ((x.leftover != VFS::Leftover::kNone) != leftovers) continue;
      // The first piece is made a std::string because two plain character pointers cannot be
      // joined with +.
      items += std::string(items.empty() ? "" : ",") + "{\"record\":" + JsonString(x.what) +
               ",\"offset\":" + std::to_string(x.offset) + ",\"rule\":" + JsonString(x.rule) + "}";
    }
    return "[" + items + "]";
  };
  // Damage under "problems"; leftovers, when there are any, under "leftovers".
  out += ",\"problems\":" + list(false);
  // A missing key means no leftovers, whereas "problems" is written for a package even when its
  // list is empty.
  if (v.leftovers() != 0) out += ",\"leftovers\":" + list(true);
  out += ",\"unsafe_names\":[";
  for (size_t i = 0; i < v.unsafeNames.size(); ++i) {
    out += std::string(i ? "," : "") + "{\"name\":" + JsonString(Shown(v.unsafeNames[i].first)) +
           ",\"rule\":" + JsonString(v.unsafeNames[i].second) + "}";
  }
  out += "]";
  if (v.dataChecked) {
    auto names = [](const std::vector<std::string>& list) {
      std::string items;
      for (const std::string& name : list)
        items += (items.empty() ? "" : ",") + JsonString(Shown(name));
      return "[" + items + "]";
    };
    out += ",\"data\":{\"checked\":" + std::to_string(v.data.checked) +
           ",\"without_hash\":" + std::to_string(v.data.unhashed) +
           ",\"bytes\":" + std::to_string(v.data.bytes) +
           ",\"mismatched\":" + names(v.data.mismatched) +
           ",\"unreadable\":" + names(v.data.unreadable) + "}";
  }
  return out + "}";
}

// --repair, once the package `pak` has been checked: the outcome goes on a line of its own, or
// into the package's object, which ends `*json`.
void Repair(const std::string& pak, std::string* json, int* rc) {
  const RepairOutcome r = RepairLeftovers(pak);
  // Other outcomes leave the exit status as the check set it; this one replaces even kProblem.
  if (r.status == kUsage) *rc = kUsage;
  if (json != nullptr) {
    json->insert(json->size() - 1, ",\"repair\":" + JsonString(r.line));
  } else {
    std::printf("%s: %s\n", pak.c_str(), r.line.c_str());
  }
}

}  // namespace

// The status never falls during the loop: kProblem is set only over kOk, while kUsage overwrites
// both. A damaged package followed by a missing one ends in kUsage, and so does the opposite
// order. A package that fails does not stop the ones after it.
int CmdCheck(const Args& args) {
  if (WantsHelp(args)) {
    std::fputs(kUsageText, stdout);
    return kOk;
  }
  ParsedArgs parsed;
  if (!Parse(args, {{"--repair", false}, {"--data", false}, {"--threads", true}}, &parsed) ||
      parsed.operands.empty()) {
    std::fputs(kUsageText, stderr);
    return kUsage;
  }
  const bool json = parsed.Has("--json");
  const bool repair = parsed.Has("--repair");
  const bool data = parsed.Has("--data");
  unsigned threads = std::thread::hardware_concurrency();
  if (parsed.Has("--threads")) {
    const std::string text = parsed.Value("--threads");
    char* end = nullptr;
    const unsigned long n = std::strtoul(text.c_str(), &end, 10);
    // The whole text has to be consumed: "8x" stops at 'x' and is refused. "-1" wraps to a huge
    // value and a number too long for the type gives ULONG_MAX, so the upper limit refuses both.
    if (text.empty() || *end != '\0' || n == 0 || n > 1024) {
      Error("--threads", "not a number of threads from 1 to 1024: " + text);
      return kUsage;
    }
    threads = static_cast<unsigned>(n);
  }
  // hardware_concurrency may return 0 when it cannot tell the count.
  if (threads == 0) threads = 1;
  int rc = kOk;
  std::string out;
  for (const std::string& pak : parsed.operands) {
    // No other process changes the package while it is checked, nor opens it while it is
    // repaired.
    PackageHold hold(pak, repair ? Access::kEdit : Access::kRead);
    // With --json, a package skipped here or for an I/O error gets no object in the array.
    if (hold.refused()) {
      if (rc == kOk) rc = kProblem;
      continue;
    }
    bool ioError = false;
    std::optional<std::string> problem = HeaderProblem(Absolute(pak), &ioError);
    if (ioError) {
      // A file that is missing or unreadable is an I/O error, not a damaged package.
      Error(pak, *problem);
      rc = kUsage;
      continue;
    }
    Verdict v;
    if (problem) {
      v.notPackage = *problem;
    } else {
      // No compact of the package runs while the lock is held: what one left is dead.
      if (hold.locked()) ReportLeftoversRemoved(pak, RemoveCompactLeftovers(pak));
      v = Judge(pak);
      if (data) {
        v.dataChecked = true;
        v.data = VFS::CheckStoredData(Absolute(pak), threads);
      }
    }
    if (!v.ok() && rc == kOk) rc = kProblem;
    if (json) {
      out += (out.empty() ? "[" : ",") + Json(pak, v);
    } else {
      PrintText(pak, v);
    }
    // Damage does not prevent the repair step; only a header that failed does.
    if (repair && v.notPackage.empty()) {
      // The repair takes the package exclusively itself.
      hold.Release();
      Repair(pak, json ? &out : nullptr, &rc);
    }
  }
  // Objects were appended with '[' or ',' in front, so only the closing bracket is left to add;
  // when no package produced an object the output is "[]".
  if (json) std::printf("%s]\n", out.empty() ? "[" : out.c_str());
  return rc;
}

}  // namespace paktool
