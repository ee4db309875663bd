// verify_reads.cc - the switch of verify_reads.h.
#include "handle/verify_reads.h"

#include <atomic>

namespace VFS {

namespace {
std::atomic<bool> verifyReads{false};
}  // namespace

void SetVerifyReadsOn(bool on) { verifyReads.store(on, std::memory_order_relaxed); }

bool VerifyReadsOn() { return verifyReads.load(std::memory_order_relaxed); }

}  // namespace VFS
