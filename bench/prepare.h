// prepare.h - writes the data set once, in every form the backends read, under the data
// directory; a later run finds the stamps and writes nothing.
#ifndef VFS_BENCH_PREPARE_H_
#define VFS_BENCH_PREPARE_H_

#include "context.h"

namespace bench {

// Writes whatever is missing: the blob and the loose tree, the package (a fresh empty package,
// then one AddFile per file, in name order as `paktool add -r` stores a tree), the stored zip
// (`zip -0`), W6's sources and packages, W7's package and W8's directory. Stops the run when a
// step fails.
void PrepareData(const Context& context);

}  // namespace bench

#endif  // VFS_BENCH_PREPARE_H_
