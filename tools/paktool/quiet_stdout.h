// quiet_stdout.h - standard output sent to /dev/null for as long as the object lives.
#ifndef VFS_TOOLS_PAKTOOL_QUIET_STDOUT_H_
#define VFS_TOOLS_PAKTOOL_QUIET_STDOUT_H_

namespace paktool {

// The library prints a line on standard output after every add; the tool's own output must not
// carry it. Made once around a run of adds, not per add (four system calls each).
class QuietStdout {
 public:
  QuietStdout();
  ~QuietStdout();
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_;
};

}  // namespace paktool

#endif  // VFS_TOOLS_PAKTOOL_QUIET_STDOUT_H_
