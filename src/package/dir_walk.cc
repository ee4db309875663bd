// dir_walk.cc - the walk over a directory's file list.
#include "package/dir_walk.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "format/entry_key.h"
#include "format/path_normalize.h"
#include "format/record_io.h"
#include "platform/env.h"

namespace VFS {

namespace {

char LowerAsciiChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text after the last '.' of the whole stored name (directory parts included) equals `ext`,
// ASCII letters compared without regard to case and every other byte exactly, whatever the host's
// locale. A null `ext` matches every name; a name without '.' matches no other.
bool MatchesExtension(const char* name, const char* ext) {
  if (ext == nullptr) return true;
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr) return false;
  const char* got = dot + 1;
  for (; *got != '\0' && *ext != '\0'; ++got, ++ext) {
    if (LowerAsciiChar(*got) != LowerAsciiChar(*ext)) return false;
  }
  return *got == *ext;
}

}  // namespace

bool DirWalk::IsLiveFileOf(uint32_t recordOffset, const FileRecord& record,
                           uint32_t dirNode) const {
  if (dirNode != 0 && record.dirNodeOffset != dirNode) return false;
  const void* nul = std::memchr(record.name, '\0', sizeof(record.name));
  const std::string_view name(
      record.name, nul ? static_cast<const char*>(nul) - record.name : sizeof(record.name));
  uint32_t indexed = 0;
  return !name.empty() && package_.index().Find(MakeEntryKey(name), &indexed) &&
         indexed == recordOffset;
}

bool DirWalk::ReadRecordInPlace(uint32_t offset, FileRecord* record) {
  // The stream goes back to where the candidate's open left it: a step that reads a record again
  // leaves it where a step that does not would.
  platform::File* file = package_.file();
  const int64_t at = file->Tell64();
  const bool read = ReadRecord(file, offset, record);
  if (at >= 0) file->SeekLater(static_cast<uint32_t>(at));
  return read;
}

bool DirWalk::First(const char* dir, const char* ext, OpenedSlot* slot) {
  if (dir == nullptr) return false;
  DirNode* node = package_.FindDir(dir);
  if (node == nullptr || node->firstFile == 0) return false;
  return WalkFileList(0, node->firstFile, 0, ext, 0, slot);
}

bool DirWalk::Next(const OpenedSlot& from, const char* ext, OpenedSlot* slot) {
  return WalkFileList(from.dataStart - kSlotOverhead, from.record.nextInDir,
                      from.record.dirNodeOffset, ext, from.walkSteps, slot);
}

bool DirWalk::WalkFileList(uint32_t from, uint32_t next, uint32_t dirNode, const char* ext,
                           uint64_t steps, OpenedSlot* found) {
  // A list that loops back would never end: a walk, counted across the calls that continue it,
  // visits at most as many records as the file can hold.
  const uint64_t budget = package_.FileSize() / sizeof(FileRecord) + 1;
  // Whether `from` was live when the walk left it: a record stepped over as not live is not read
  // again for a link that has changed.
  bool fromLive = from != 0;
  while (next != 0 && ++steps <= budget) {
    // Each candidate is opened and closed as a handle on it would be, so that the file's position
    // comes out as it does for a host that opened and closed them.
    OpenedSlot candidate;
    if (!package_.OpenSlot(next, &candidate)) return false;
    const FileRecord& record = candidate.record;
    const bool live = IsLiveFileOf(next, record, dirNode);
    if (!live || (from != 0 && record.prevInDir != from)) {
      // The record may no longer follow the record whose link led to it: deleted since the walk
      // read that link (its slot now starts with a free-slot node), or its slot reused by a file
      // stored since (at the head of a list). The walk goes on with the list as the file holds it
      // now: from that record's current link when it is live and its link has changed (a delete
      // relinked it past this one). When it has not, a record that is not live (never indexed,
      // or left half-written) is stepped over, and a live one with a wrong back link is still the
      // next file. So no freed record is handed out, and every file still in the list once.
      FileRecord before{};
      if (fromLive && ReadRecordInPlace(from, &before) && IsLiveFileOf(from, before, dirNode) &&
          before.nextInDir != next) {
        package_.CloseSlot(candidate);
        next = before.nextInDir;
        continue;
      }
      if (!live) {
        package_.CloseSlot(candidate);
        from = next;
        fromLive = false;
        next = record.nextInDir;
        continue;
      }
    }
    // The first live record names the directory for the rest of the walk.
    if (dirNode == 0) dirNode = record.dirNodeOffset;
    if (MatchesExtension(record.name, ext)) {
      candidate.walkSteps = steps;
      *found = candidate;
      return true;
    }
    from = next;
    fromLive = true;
    next = record.nextInDir;
    package_.CloseSlot(candidate);
  }
  return false;
}

}  // namespace VFS
