// flush_recorder.cc - the flush hook that copies the package file after every flush.
#include "support/flush_recorder.h"

#include "support/hooked_env.h"

namespace vfs_test {

FlushRecorder::FlushRecorder(const std::string& path, const PackageImage& initial)
    : states_{initial} {
  TestEnv().SetFlushHook([this, path] {
    ++flushes_;
    PackageImage now = PackageImage::ReadFrom(path);
    if (now.bytes() != states_.back().bytes()) states_.push_back(std::move(now));
  });
}

FlushRecorder::~FlushRecorder() { TestEnv().SetFlushHook(nullptr); }

}  // namespace vfs_test
