// content_hash.cc - the stored files' content hash, on the header-only XXH3 (nothing of it is
// linked at run time: every function is compiled into this file).
#include "format/content_hash.h"

#include <atomic>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace VFS {

namespace {

std::atomic<uint64_t (*)(uint64_t)> digestHook{nullptr};

uint64_t Finish(uint64_t digest) {
  if (uint64_t(*hook)(uint64_t) = digestHook.load(std::memory_order_relaxed)) {
    digest = hook(digest);
  }
  return StoredHashOf(digest);
}

XXH3_state_t* StateOf(void* state) { return static_cast<XXH3_state_t*>(state); }

}  // namespace

ContentHasher::ContentHasher() : state_(XXH3_createState()) { Reset(); }

ContentHasher::~ContentHasher() { XXH3_freeState(StateOf(state_)); }

void ContentHasher::Reset() {
  if (state_ != nullptr) XXH3_64bits_reset(StateOf(state_));
}

void ContentHasher::Update(const void* data, size_t size) {
  if (state_ != nullptr && size != 0) XXH3_64bits_update(StateOf(state_), data, size);
}

uint64_t ContentHasher::StoredValue() const {
  if (state_ == nullptr) return kNoContentHash;
  return Finish(XXH3_64bits_digest(StateOf(state_)));
}

uint64_t StoredHashOfBytes(const void* data, size_t size) {
  return Finish(XXH3_64bits(data, size));
}

void SetContentDigestHookForTesting(uint64_t (*hook)(uint64_t digest)) {
  digestHook.store(hook, std::memory_order_relaxed);
}

}  // namespace VFS
