// debug_output.h - the debug-output channel for trace texts.
//
// Silent by default; with the environment variable VFS_DEBUG set and not empty each text goes to
// standard error. Tests capture the texts through a sink.
#ifndef VFS_PLATFORM_DEBUG_OUTPUT_H_
#define VFS_PLATFORM_DEBUG_OUTPUT_H_

#include <functional>
#include <string>

namespace VFS::platform {

// Sends one text to the channel.
void DebugOutput(const char* text);

// Test hook: every text also goes to `sink` (an empty function removes it).
void SetDebugSink(std::function<void(const std::string&)> sink);

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_DEBUG_OUTPUT_H_
