// paktool - makes, inspects, checks and edits package files from the command line.
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <cstdio>
#include <cstring>
#include <new>

#include "tool.h"

#ifndef PAKTOOL_VERSION
#error "the build passes the project's version as PAKTOOL_VERSION"
#endif

namespace {

// Turns the command line into a call of one command function and returns its result as the exit
// status. main first collects the options that stand before the command, then answers help and
// version requests itself, and otherwise looks the name up in kCommands. The collected options are
// put in front of the command's own arguments, so a command sees a single list. The same table
// feeds Usage, which keeps the help text and the dispatch in step.
struct Command {
  const char* name;
  int (*run)(const paktool::Args&);
  const char* synopsis;
  const char* summary;
};

// Usage prints the rows in this order, and main compares the first field with the word typed. A
// new command needs a row here to be both found and listed.
const Command kCommands[] = {
    {"create", paktool::CmdCreate, "create PAK [--prefix P] [--force] [FILE...]",
     "write a new package, then add FILE..."},
    {"add", paktool::CmdAdd, "add PAK [-r] [--as DIR] [--name NAME] FILE...",
     "store files ('-': standard input)"},
    {"rm", paktool::CmdRm, "rm PAK NAME|DIR|GLOB...", "delete stored files"},
    {"ls", paktool::CmdLs, "ls PAK [DIR] [-r] [-l] [--json]", "list a stored directory"},
    {"cat", paktool::CmdCat, "cat PAK NAME", "write a stored file to standard output"},
    {"extract", paktool::CmdExtract, "extract PAK [NAME|DIR|GLOB...] [-o OUTDIR]",
     "copy stored files out, with their times"},
    {"info", paktool::CmdInfo, "info PAK [--json] [--map FILE.svg]", "header, counts and space"},
    {"check", paktool::CmdCheck, "check PAK... [--json] [--repair] [--data]", "verify every rule"},
    {"compact", paktool::CmdCompact, "compact PAK...", "give dead space back"},
    {"hash", paktool::CmdHash, "hash PAK...", "give stored files without a content hash one"},
    {"diff", paktool::CmdDiff, "diff OLD NEW -o PATCH", "a patch from OLD to NEW"},
    {"apply", paktool::CmdApply, "apply TARGET PATCH", "apply a patch in place"},
};

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: paktool [-q|-v] [--wait SECONDS] COMMAND [ARGS]\n"
               "       paktool --version\n"
               "Makes, inspects, checks and edits package (.pak) files.\n\ncommands:\n");
  // 45 columns hold the longest synopsis, that of add, so the summaries line up.
  for (const Command& c : kCommands) std::fprintf(out, "  %-45s  %s\n", c.synopsis, c.summary);
  std::fprintf(
      out,
      "\ncreate takes add's options; add -r, create, ls, extract and rm take --include GLOB\n"
      "and --exclude GLOB. -q prints only errors, -v one line per file.\n"
      "A package that another process has open is waited for, up to 30 seconds or the\n"
      "--wait SECONDS given (0: not at all): reading needs no process to be changing it,\n"
      "changing it needs no other process to have it open.\n"
      "'paktool COMMAND --help' describes one command.\n"
      "exit status: 0 ok, 1 the package has problems, the thing asked for is absent or a\n"
      "file was refused, 2 usage or I/O error.\n");
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  // Stored bytes leave and arrive as they are, with no line-end translation.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  paktool::Args leading;  // -q, -v and --wait SECONDS may come before the command
  int at = 1;
  while (at < argc) {
    // The 7 is the length of "--wait=", so the joined form counts as one word whatever value
    // follows.
    if (std::strcmp(argv[at], "-q") == 0 || std::strcmp(argv[at], "-v") == 0 ||
        std::strncmp(argv[at], "--wait=", 7) == 0) {
      leading.push_back(argv[at++]);
    } else if (std::strcmp(argv[at], "--wait") == 0 && at + 1 < argc) {
      // Option and value move together, so the value is not taken for the command name. A "--wait"
      // that ends the line fails the test above, becomes the name, and is reported as an unknown
      // option.
      leading.push_back(argv[at++]);
      leading.push_back(argv[at++]);
    } else {
      break;
    }
  }
  if (at >= argc) {
    // With no command the usage text is an error message and goes to standard error; when asked
    // for, it goes to standard output.
    Usage(stderr);
    return paktool::kUsage;
  }
  const char* name = argv[at];
  if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0 ||
      std::strcmp(name, "help") == 0) {
    Usage(stdout);
    return paktool::kOk;
  }
  if (std::strcmp(name, "--version") == 0 || std::strcmp(name, "-V") == 0) {
    std::printf("paktool %s\n", PAKTOOL_VERSION);
    return paktool::kOk;
  }
  paktool::Args args(argv + at + 1, argv + argc);
  // They go in front so that a "--" among the command's arguments cannot turn them into operands.
  // It also lets a later value win under ParsedArgs::Value: with --wait 5 before the command and
  // --wait 9 after it, 9 counts.
  args.insert(args.begin(), leading.begin(), leading.end());
  for (const Command& c : kCommands) {
    if (std::strcmp(name, c.name) != 0) continue;
    // Memory that runs out (a package whose index is too large for this machine) ends the
    // command with a message and the usage-or-I/O-error status, never with an uncaught exception.
    try {
      return c.run(args);
    } catch (const std::bad_alloc&) {
      // Pushes out what the command has already printed, so that it comes before the message.
      std::fflush(stdout);
      paktool::Error(name, "out of memory");
      return paktool::kUsage;
    }
  }
  if (name[0] == '-') {
    paktool::Error(name, "unknown option (see 'paktool --help')");
  } else {
    paktool::Error(name, "unknown command (see 'paktool --help')");
  }
  return paktool::kUsage;
}
