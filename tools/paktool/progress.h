// progress.h - progress of a long add, extract, rm or compact: a bar on a terminal (never with -q),
// nothing otherwise.
#ifndef VFS_TOOLS_PAKTOOL_PROGRESS_H_
#define VFS_TOOLS_PAKTOOL_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <string>

namespace paktool {

// `bytes` for people: "512 B", "1.5 KiB", "3.2 MiB".
std::string SizeText(double bytes);

// Ends the line of a bar that is drawn, so that a message starts on a line of its own (the bar is
// drawn again on a line below at its next step). Error and Warn call it.
void BreakProgressLine();

class Progress {
 public:
  // `label`, when given, stands before the bar ("copy", "proof") for a command with several
  // passes.
  Progress(uint64_t totalFiles, uint64_t totalBytes, std::string label = "");
  // Ends the bar if Finish was not called.
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  // One more file of `bytes` bytes is done.
  void Step(uint64_t bytes);
  // Ends the bar; returns the seconds since the start.
  double Finish();

 private:
  void Draw();
  double Elapsed() const;

  uint64_t totalFiles_, totalBytes_;
  std::string label_;
  uint64_t files_ = 0, bytes_ = 0;
  bool terminal_;
  bool finished_ = false;
  std::chrono::steady_clock::time_point start_, lastDraw_;
};

// Counts one file of `bytes` bytes as done on `progress` when it goes out of scope, however the
// loop body that handles the file is left.
class FileStep {
 public:
  FileStep(Progress& progress, uint64_t bytes) : progress_(progress), bytes_(bytes) {}
  ~FileStep() { progress_.Step(bytes_); }
  FileStep(const FileStep&) = delete;
  FileStep& operator=(const FileStep&) = delete;

 private:
  Progress& progress_;
  uint64_t bytes_;
};

}  // namespace paktool

#endif  // VFS_TOOLS_PAKTOOL_PROGRESS_H_
