// progress.h - progress of a long add: a bar on a terminal (never with -q), nothing otherwise.
#ifndef VFS_TOOLS_PAKTOOL_PROGRESS_H_
#define VFS_TOOLS_PAKTOOL_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <string>

namespace paktool {

// `bytes` for people: "512 B", "1.5 KiB", "3.2 MiB".
std::string SizeText(double bytes);

class Progress {
 public:
  Progress(uint64_t totalFiles, uint64_t totalBytes);
  // One more file of `bytes` bytes is done.
  void Step(uint64_t bytes);
  // Ends the bar; returns the seconds since the start.
  double Finish();

 private:
  void Draw();
  double Elapsed() const;

  uint64_t totalFiles_, totalBytes_;
  uint64_t files_ = 0, bytes_ = 0;
  bool terminal_;
  std::chrono::steady_clock::time_point start_, lastDraw_;
};

}  // namespace paktool

#endif  // VFS_TOOLS_PAKTOOL_PROGRESS_H_
