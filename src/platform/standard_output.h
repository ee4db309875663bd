// standard_output.h - the process's standard output, for the one line a finished add prints.
#ifndef VFS_PLATFORM_STANDARD_OUTPUT_H_
#define VFS_PLATFORM_STANDARD_OUTPUT_H_

namespace VFS::platform {

// Writes `text` to standard output as it is (no newline is added).
void StandardOutput(const char* text);

// With `on` false, StandardOutput writes nothing; on by default.
void SetStandardOutputEnabled(bool on);

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_STANDARD_OUTPUT_H_
