// read_cache.cc - the kept spans of a package and the File that reads through them.
#include "edit/read_cache.h"

#include <algorithm>
#include <cstring>

namespace VFS {

bool ReadCache::Find(uint64_t offset, void* buffer, size_t size) {
  auto it = spans_.find(offset);
  if (it == spans_.end() || it->second.bytes.size() < size) return false;
  std::memcpy(buffer, it->second.bytes.data(), size);
  return true;
}

void ReadCache::Keep(uint64_t offset, const void* data, size_t size) {
  if (size == 0 || size > kMaxSpan) return;
  // Spans that overlap this one but start elsewhere take its bytes too (NoteWrite), so no two
  // copies of a byte disagree.
  NoteWrite(offset, data, size);
}

void ReadCache::NoteWrite(uint64_t offset, const void* data, size_t size) {
  if (size == 0) return;
  const uint64_t end = offset + size;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // No span is longer than kMaxSpan: one that starts further back cannot reach `offset`.
  for (auto it = spans_.lower_bound(offset >= kMaxSpan ? offset - kMaxSpan : 0);
       it != spans_.end() && it->first < end; ++it) {
    const uint64_t at = it->first;
    Span& span = it->second;
    const uint64_t spanEnd = at + span.bytes.size();
    if (spanEnd <= offset) continue;
    const uint64_t from = std::max(at, offset);
    const uint64_t to = std::min(spanEnd, end);
    std::memcpy(span.bytes.data() + (from - at), bytes + (from - offset), to - from);
  }
  if (size > kMaxSpan) return;
  auto [it, added] = spans_.try_emplace(offset);
  Span& kept = it->second;
  if (kept.bytes.size() < size) kept.bytes.assign(bytes, bytes + size);  // a longer one has them
  if (!added) return;
  // The oldest kept span goes first.
  order_.push_back(offset);
  while (spans_.size() > kMaxSpans && !order_.empty()) {
    spans_.erase(order_.front());
    order_.pop_front();
  }
}

bool CachedReads::ReadAt(uint64_t offset, void* buffer, size_t size, size_t* got) {
  platform::File* file = file_();
  if (!usable_()) {
    cache_->Forget();
    return file->ReadAt(offset, buffer, size, got);
  }
  // The file's position ends where the read would have left it: after the bytes.
  if (offset + size <= UINT32_MAX && cache_->Find(offset, buffer, size)) {
    *got = size;
    return file->SeekLater(static_cast<uint32_t>(offset + size));
  }
  if (!file->ReadAt(offset, buffer, size, got)) return false;
  if (*got == size) cache_->Keep(offset, buffer, size);
  return true;
}

}  // namespace VFS
