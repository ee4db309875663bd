// debug_output_test.cc - the debug channel: silent unless VFS_DEBUG is set, captured by a sink.
#include "platform/debug_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace vfs_test {
namespace {

// A lambda sink gathers texts in a local vector while standard error is captured around the first
// two calls, so one run checks both outputs.
TEST(DebugOutputTest, SinkCapturesAndVfsDebugSwitchesStderrOn) {
  std::vector<std::string> seen;
  VFS::platform::SetDebugSink([&](const std::string& text) { seen.push_back(text); });
  unsetenv("VFS_DEBUG");
  testing::internal::CaptureStderr();
  VFS::platform::DebugOutput("quiet\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // The variable changes between two calls of one process, so a value remembered from the first
  // call would fail here.
  setenv("VFS_DEBUG", "1", 1);
  testing::internal::CaptureStderr();
  VFS::platform::DebugOutput("loud\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "loud\n");
  unsetenv("VFS_DEBUG");

  // The lambda refers to the local vector, so it must be gone before the test returns.
  VFS::platform::SetDebugSink(nullptr);
  VFS::platform::DebugOutput("unseen\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"quiet\n", "loud\n"}));
}

}  // namespace
}  // namespace vfs_test
