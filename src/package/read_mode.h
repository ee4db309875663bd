// read_mode.h - how the handles of a package read its bytes: through the system at absolute
// offsets (one call per read the window does not hold), or by copying them out of a read-only
// mapping of the package, which costs no system call but can fault where a read would fail (a
// package truncated by a process that ignores the locks, a failing device: platform/mapping.h).
// The process-wide default applies to every package opened from then on; Package::MapReads
// changes one package.
#ifndef VFS_PACKAGE_READ_MODE_H_
#define VFS_PACKAGE_READ_MODE_H_

namespace VFS {

enum class ReadModeSetting : int { kPositional = 0, kMapped = 1 };

void SetDefaultReadMode(ReadModeSetting mode);
ReadModeSetting DefaultReadMode();

}  // namespace VFS

#endif  // VFS_PACKAGE_READ_MODE_H_
