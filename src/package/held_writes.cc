// held_writes.cc - the held images of a batch and the File that reads through them.
#include "package/held_writes.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "format/records.h"

namespace VFS {

void HeldWrites::StartHolding(uint64_t limit) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  holding_ = true;
  // Nothing held yet: the end to hold below is the file's now. Held images keep the end they were
  // taken under, which the file has only grown from since.
  if (ranges_.empty()) limit_ = limit;
  phase_ = LinkPhase::kNone;
}

HeldWrites::Held HeldWrites::Hold(uint64_t offset, const void* data, size_t size,
                                  uint64_t fileEnd) {
  if (size == 0) return Held::kHeld;
  const uint64_t end = offset + size;
  // The header's bytes are its own phase, whichever barrier came before (a new directory writes
  // the header right after the link that makes it part of the tree).
  LinkPhase phase = offset < kHeaderSize ? LinkPhase::kHeader : phase_;
  if (offset >= limit_) {
    phase = LinkPhase::kAppended;
    if (end > fileEnd) {
      const bool overlaps =
          !ranges_.empty() &&
          std::prev(ranges_.end())->first + std::prev(ranges_.end())->second.bytes.size() > offset;
      return offset >= fileEnd && !overlaps ? Held::kDirect : Held::kFlushFirst;
    }
  }
  if (phase == LinkPhase::kNone || (offset < limit_ && end > limit_) ||
      (offset < kHeaderSize && end > kHeaderSize)) {
    return Held::kFlushFirst;
  }
  // The held ranges that the write overlaps, from the last one that begins before it.
  auto first = ranges_.upper_bound(offset);
  if (first != ranges_.begin()) {
    auto before = std::prev(first);
    if (before->first + before->second.bytes.size() > offset) first = before;
  }
  auto last = first;
  uint64_t start = offset;
  uint64_t stop = end;
  for (; last != ranges_.end() && last->first < end; ++last) {
    if (last->second.phase != phase) return Held::kFlushFirst;
    start = std::min(start, last->first);
    stop = std::max<uint64_t>(stop, last->first + last->second.bytes.size());
  }
  size_t replaced = 0;
  for (auto it = first; it != last; ++it) replaced += it->second.bytes.size();
  const size_t grown = static_cast<size_t>(stop - start);
  if (bytes_ - replaced + grown > kMostHeldBytes) return Held::kFlushFirst;

  Range merged;
  merged.phase = phase;
  merged.bytes.resize(grown);
  for (auto it = first; it != last; ++it) {
    std::memcpy(merged.bytes.data() + (it->first - start), it->second.bytes.data(),
                it->second.bytes.size());
  }
  std::memcpy(merged.bytes.data() + (offset - start), data, size);
  std::unique_lock<std::shared_mutex> lock(mutex_);
  ranges_.erase(first, last);
  ranges_.emplace(start, std::move(merged));
  bytes_ = bytes_ - replaced + grown;
  active_.store(true, std::memory_order_release);
  return Held::kHeld;
}

namespace {

// Calls `copy(at, held, n)` for each part of `ranges` that overlaps [offset, offset + size): `n`
// bytes at file offset `at`, which the range holds at `held`.
template <typename Ranges, typename Copy>
void ForEachOverlap(Ranges& ranges, uint64_t offset, size_t size, Copy copy) {
  const uint64_t end = offset + size;
  auto it = ranges.upper_bound(offset);
  if (it != ranges.begin()) --it;
  for (; it != ranges.end() && it->first < end; ++it) {
    const uint64_t from = std::max(offset, it->first);
    const uint64_t to = std::min<uint64_t>(end, it->first + it->second.bytes.size());
    if (from < to) copy(from, it->second.bytes.data() + (from - it->first), to - from);
  }
}

}  // namespace

void HeldWrites::Overlay(uint64_t offset, void* buffer, size_t size) const {
  ForEachOverlap(ranges_, offset, size, [&](uint64_t at, const uint8_t* held, uint64_t n) {
    std::memcpy(static_cast<uint8_t*>(buffer) + (at - offset), held, static_cast<size_t>(n));
  });
}

void HeldWrites::Patch(uint64_t offset, const void* data, size_t size) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  ForEachOverlap(ranges_, offset, size, [&](uint64_t at, uint8_t* held, uint64_t n) {
    std::memcpy(held, static_cast<const uint8_t*>(data) + (at - offset), static_cast<size_t>(n));
  });
}

std::vector<std::pair<uint64_t, const std::vector<uint8_t>*>> HeldWrites::Phase(
    LinkPhase phase) const {
  std::vector<std::pair<uint64_t, const std::vector<uint8_t>*>> out;
  for (const auto& [offset, range] : ranges_) {
    if (range.phase == phase) out.emplace_back(offset, &range.bytes);
  }
  return out;
}

void HeldWrites::Clear() {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  ranges_.clear();
  bytes_ = 0;
  active_.store(false, std::memory_order_release);
}

bool HeldFile::ReadAt(uint64_t offset, void* buffer, size_t size, size_t* got) {
  if (!held_->active()) return FileWrapper::ReadAt(offset, buffer, size, got);
  std::shared_lock<std::shared_mutex> lock(held_->mutex());
  if (!FileWrapper::ReadAt(offset, buffer, size, got)) return false;
  held_->Overlay(offset, buffer, *got);
  return true;
}

bool HeldFile::Write(const void* data, size_t size) {
  if (!flush_ || (!held_->holding() && !held_->active())) return FileWrapper::Write(data, size);
  const int64_t at = Tell64();
  if (at < 0) return FileWrapper::Write(data, size);
  if (!held_->holding()) {
    const bool written = FileWrapper::Write(data, size);
    if (written) held_->Patch(static_cast<uint64_t>(at), data, size);
    return written;
  }
  switch (held_->Hold(static_cast<uint64_t>(at), data, size, size_ ? size_() : Size())) {
    case HeldWrites::Held::kHeld:
      // Told as a write, so that what the package remembers of the file follows it, and placed
      // where the write would have left the stream.
      if (observer_ != nullptr) observer_->OnWrite(static_cast<uint64_t>(at), data, size);
      return target()->SeekLater(static_cast<uint32_t>(at + static_cast<int64_t>(size)));
    case HeldWrites::Held::kDirect:
      break;
    case HeldWrites::Held::kFlushFirst:
      // Written out first, so that this write lands after every write held before it.
      if (!flush_() || !Seek(static_cast<uint32_t>(at))) return false;
      break;
  }
  return FileWrapper::Write(data, size);
}

size_t HeldFile::Read(void* buffer, size_t size, size_t count) {
  if (!held_->active()) return FileWrapper::Read(buffer, size, count);
  std::shared_lock<std::shared_mutex> lock(held_->mutex());
  const int64_t at = Tell64();
  const size_t items = FileWrapper::Read(buffer, size, count);
  if (at >= 0) held_->Overlay(static_cast<uint64_t>(at), buffer, items * size);
  return items;
}

int HeldFile::ReadByte() {
  if (!held_->active()) return FileWrapper::ReadByte();
  std::shared_lock<std::shared_mutex> lock(held_->mutex());
  const int64_t at = Tell64();
  const int byte = FileWrapper::ReadByte();
  if (byte == EOF || at < 0) return byte;
  uint8_t value = static_cast<uint8_t>(byte);
  held_->Overlay(static_cast<uint64_t>(at), &value, 1);
  return value;
}

int HeldFile::ReadByteAt(uint32_t* position) {
  if (!held_->active()) return FileWrapper::ReadByteAt(position);
  if (!SeekForRead(*position)) return platform::kSeekFailed;
  const int byte = ReadByte();
  *position = Tell();
  return byte;
}

char* HeldFile::ReadLine(char* buffer, int capacity) {
  if (!held_->active()) return FileWrapper::ReadLine(buffer, capacity);
  // fgets byte by byte through ReadByte, so that held bytes count where they lie.
  if (capacity <= 0) return nullptr;
  int filled = 0;
  while (filled + 1 < capacity) {
    const int byte = ReadByte();
    if (byte == EOF) break;
    buffer[filled++] = static_cast<char>(byte);
    if (byte == '\n') break;
  }
  if (filled == 0 && capacity > 1) return nullptr;
  buffer[filled] = '\0';
  return buffer;
}

size_t HeldFile::ReadPositional(uint64_t offset, void* buffer, size_t size) {
  if (!held_->active()) return FileWrapper::ReadPositional(offset, buffer, size);
  std::shared_lock<std::shared_mutex> lock(held_->mutex());
  const size_t got = FileWrapper::ReadPositional(offset, buffer, size);
  held_->Overlay(offset, buffer, got);
  return got;
}

}  // namespace VFS
