// facts.h - the figures of a run that are counted rather than timed: the shape of the data set,
// the sizes of its forms on disk, and the memory the in-memory index takes per entry.
#ifndef VFS_BENCH_FACTS_H_
#define VFS_BENCH_FACTS_H_

#include <string>

#include "context.h"

namespace bench {

// Writes them as one JSON object to `path`.
void WriteFacts(const Context& context, const std::string& path);

}  // namespace bench

#endif  // VFS_BENCH_FACTS_H_
