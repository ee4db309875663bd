// paktool - makes, inspects, checks and edits package files from the command line.
#include <cstdio>
#include <cstring>

#include "tool.h"

namespace {

struct Command {
  const char* name;
  int (*run)(const paktool::Args&);
  const char* summary;
};

const Command kCommands[] = {
    {"create", paktool::CmdCreate,
     "create PAK [--prefix PREFIX] [--force]   write a new, empty package"},
    {"add", paktool::CmdAdd,
     "add PAK PATH [SOURCE] | add PAK -r LOCALDIR [--as DIR]   store files"},
    {"rm", paktool::CmdRm, "rm PAK PATH...                           delete stored files"},
    {"ls", paktool::CmdLs, "ls PAK [DIR] [-r] [-l]                   list a stored directory"},
    {"cat", paktool::CmdCat,
     "cat PAK PATH                             write a stored file to stdout"},
    {"extract", paktool::CmdExtract,
     "extract PAK [DIR] -o OUTDIR              copy stored files out"},
    {"info", paktool::CmdInfo, "info PAK                                 header, counts and space"},
    {"check", paktool::CmdCheck, "check PAK...                             verify every link rule"},
};

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: paktool COMMAND [ARGS]\n"
               "Makes, inspects, checks and edits package (.pak) files.\n\ncommands:\n");
  for (const Command& c : kCommands) std::fprintf(out, "  %s\n", c.summary);
  std::fprintf(out,
               "\n'paktool COMMAND --help' describes one command.\n"
               "exit status: 0 ok, 1 the package has problems or the thing asked for is absent,\n"
               "2 usage or I/O error.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage(stderr);
    return paktool::kUsage;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
      std::strcmp(argv[1], "help") == 0) {
    Usage(stdout);
    return paktool::kOk;
  }
  paktool::Args args(argv + 2, argv + argc);
  for (const Command& c : kCommands) {
    if (std::strcmp(argv[1], c.name) == 0) return c.run(args);
  }
  paktool::Error(argv[1], "unknown command (see 'paktool --help')");
  return paktool::kUsage;
}
