// backend_check.h - the untimed check before the timed runs: every backend must find exactly the
// names of the data set and deliver every file's bytes as the blob holds them. It also pulls every
// form of the data into the page cache, so that no timed pass waits for the disk.
#ifndef VFS_BENCH_BACKEND_CHECK_H_
#define VFS_BENCH_BACKEND_CHECK_H_

#include "cases.h"

namespace bench {

// Stops the run at the first difference.
void CheckBackends(const Context& context, const Suite& suite);

}  // namespace bench

#endif  // VFS_BENCH_BACKEND_CHECK_H_
