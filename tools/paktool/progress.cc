// progress.cc - drawing the bar (files and bytes, rate, ETA) on standard error.
#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "tool.h"

namespace paktool {

namespace {
// A bar stands on the current line of standard error, with no line end after it.
bool g_barOnLine = false;
}  // namespace

void BreakProgressLine() {
  if (!g_barOnLine) return;
  std::fputc('\n', stderr);
  g_barOnLine = false;
}

std::string SizeText(double bytes) {
  const char* units[] = {"B", "KiB", "MiB", "GiB"};
  int u = 0;
  // 1536 bytes become 1.5 KiB. GiB is the last unit, so larger sizes just get a larger number:
  // 2048 GiB.
  while (bytes >= 1024 && u < 3) {
    bytes /= 1024;
    ++u;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, u == 0 ? "%.0f %s" : "%.1f %s", bytes, units[u]);
  return buf;
}

// The bar is drawn only on a terminal at normal verbosity. lastDraw_ copies start_, which works
// because start_ is declared before it.
Progress::Progress(uint64_t totalFiles, uint64_t totalBytes, std::string label)
    : totalFiles_(totalFiles),
      totalBytes_(totalBytes),
      label_(label.empty() ? label : label + " "),
      terminal_(isatty(STDERR_FILENO) == 1 && CurrentVerbosity() == Verbosity::kNormal),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

double Progress::Elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Progress::Step(uint64_t bytes) {
  ++files_;
  bytes_ += bytes;
  auto now = std::chrono::steady_clock::now();
  // Redraws at most about every 100 ms, so many small files are not slowed by the terminal. The
  // last file is drawn regardless, leaving the bar at its final count.
  if (terminal_ && (now - lastDraw_ > std::chrono::milliseconds(100) || files_ == totalFiles_)) {
    lastDraw_ = now;
    Draw();
  }
}

void Progress::Draw() {
  const int width = 30;
  // Progress goes by bytes, or by files when there are no bytes to count; with neither, the bar is
  // full. Half done fills 15 of the 30 cells.
  double done = totalBytes_ ? static_cast<double>(bytes_) / totalBytes_
                            : (totalFiles_ ? static_cast<double>(files_) / totalFiles_ : 1.0);
  int fill = static_cast<int>(done * width);
  double elapsed = Elapsed();
  double rate = elapsed > 0 ? bytes_ / elapsed : 0;
  double eta = rate > 0 ? (totalBytes_ - bytes_) / rate : 0;
  // The carriage return draws over the previous bar, and with no line end the cursor stays on that
  // line. g_barOnLine records this for BreakProgressLine.
  std::fprintf(stderr, "\r%s[%s%s] %llu/%llu files  %s/%s  %s/s  ETA %d:%02d ", label_.c_str(),
               std::string(fill, '#').c_str(), std::string(width - fill, ' ').c_str(),
               static_cast<unsigned long long>(files_),
               static_cast<unsigned long long>(totalFiles_), SizeText(bytes_).c_str(),
               SizeText(totalBytes_).c_str(), SizeText(rate).c_str(), static_cast<int>(eta) / 60,
               static_cast<int>(eta) % 60);
  std::fflush(stderr);
  g_barOnLine = true;
}

Progress::~Progress() {
  if (!finished_) Finish();
}

double Progress::Finish() {
  // Just the first call ends the line; a later one still returns the time since the start.
  if (!finished_) BreakProgressLine();
  finished_ = true;
  return Elapsed();
}

}  // namespace paktool
