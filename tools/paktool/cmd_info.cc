// cmd_info.cc - paktool info: header fields, counts, index blocks and how the space is used.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "compaction.h"
#include "format/chain_walk.h"
#include "format/record_codec.h"
#include "format/record_io.h"
#include "json.h"
#include "options.h"
#include "package/free_slot_list.h"
#include "package/package.h"
#include "platform/env.h"
#include "space_map.h"
#include "text_escape.h"
#include "tool.h"
#include "vfs.h"

namespace paktool {

namespace {

// Draws `spans` (the header, index blocks, stored files and free slots found) with the directory
// nodes and the dead space into the SVG file `path`. False after an error message.
bool WriteMap(const std::string& path, const std::string& pak, uint64_t fileSize, uint64_t files,
              const VFS::PackageHeader& h, VFS::platform::File* s, std::vector<SpaceSpan>* spans) {
  AddDirectoryNodes(s, h, fileSize, spans);
  AddDeadSpace(fileSize, spans);
  const std::string title = Printable(pak) + ": " + std::to_string(fileSize) + " bytes, " +
                            std::to_string(files) + (files == 1 ? " file" : " files");
  const std::string svg = SpaceMapSvg(*spans, fileSize, title);
  FILE* out = std::fopen(path.c_str(), "wb");
  bool ok = out != nullptr && std::fwrite(svg.data(), 1, svg.size(), out) == svg.size();
  if (out != nullptr && std::fclose(out) != 0) ok = false;
  if (!ok) Error(path, std::string("cannot be written: ") + std::strerror(errno));
  return ok;
}

}  // namespace

int CmdInfo(const Args& args) {
  static const char kUsageText[] =
      "usage: paktool info [--json] [--map FILE.svg] PAK\n"
      "Prints the header fields, the number of files and directories, the index blocks, the bytes\n"
      "stored, the free slots, how much of the file is dead space and how many bytes 'paktool\n"
      "compact' would give back. --map FILE.svg also draws where the stored files, free slots,\n"
      "dead space, index blocks and directory nodes lie, one strip per address range.\n";
  if (WantsHelp(args)) {
    std::fputs(kUsageText, stdout);
    return kOk;
  }
  ParsedArgs parsed;
  if (!Parse(args, {{"--map", true}}, &parsed) || parsed.operands.size() != 1) {
    std::fputs(kUsageText, stderr);
    return kUsage;
  }
  const std::string& pak = parsed.operands[0];
  int status = kOk;
  VFS::Package* package = OpenPackage(pak, Access::kRead, &status);
  if (package == nullptr) return status;
  VFS::platform::File* s = package->file();
  const VFS::PackageHeader& h = package->header();
  const uint64_t fileSize = package->FileSize();

  // Both walks are the library's bounded chain walk (chain_walk.h): they stop at a link seen
  // before, and after as many records as the file can hold, so a damaged package cannot loop. The
  // index walk is also bounded as the library's loader is: all blocks together no more live places
  // than the file holds, each block's read in bulk, so that overlapping blocks with lying counts
  // cost time in proportion to the file.
  // With --map every extent found on the way is kept for the picture.
  const bool map = parsed.Has("--map");
  std::vector<SpaceSpan> spans;
  if (map) spans.push_back({0, VFS::kHeaderSize, SpaceKind::kHeader, ""});
  uint64_t blocks = 0, places = 0, liveEntries = 0, indexBytes = 0;
  uint64_t storedBytes = 0, slotBytes = 0;
  uint64_t placeBudget = fileSize / sizeof(VFS::IndexEntry) + 1;
  constexpr uint64_t kChunk = 4096;  // places read at once
  std::vector<uint8_t> chunk;
  VFS::ChainWalk index(VFS::kIndexStart, fileSize, sizeof(VFS::IndexBlock));
  for (uint32_t at = 0; placeBudget > 0 && index.Next(&at);) {
    VFS::IndexBlock head{};
    if (!VFS::ReadRecord(s, at, &head)) break;
    ++blocks;
    places += head.capacity;
    indexBytes += sizeof(head) + uint64_t{head.capacity} * sizeof(VFS::IndexEntry);
    if (map) {
      spans.push_back({at, at + sizeof(head) + uint64_t{head.capacity} * sizeof(VFS::IndexEntry),
                       SpaceKind::kIndexBlock, ""});
    }
    const uint64_t first = uint64_t{at} + sizeof(head);
    const uint64_t room = fileSize > first ? (fileSize - first) / sizeof(VFS::IndexEntry) : 0;
    const uint64_t live = std::min<uint64_t>(
        {head.count < head.capacity ? head.count : head.capacity, room, placeBudget});
    placeBudget -= live;
    for (uint64_t done = 0; done < live;) {
      const size_t want = static_cast<size_t>(std::min(kChunk, live - done));
      chunk.resize(want * sizeof(VFS::IndexEntry));
      size_t got = 0;
      s->ReadAt(first + done * sizeof(VFS::IndexEntry), chunk.data(), chunk.size(), &got);
      const size_t whole = got / sizeof(VFS::IndexEntry);
      for (size_t i = 0; i < whole; ++i) {
        VFS::IndexEntry e{};
        VFS::DecodeRecord(chunk.data() + i * sizeof(VFS::IndexEntry), sizeof(VFS::IndexEntry), &e);
        ++liveEntries;
        VFS::FileRecord r{};
        VFS::SpaceBlock sb{};
        VFS::ReadRecord(s, e.recordOffset, &r);
        VFS::ReadRecord(s, e.recordOffset + sizeof(r), &sb);
        storedBytes += r.size;
        slotBytes += VFS::kSlotOverhead + uint64_t{sb.capacity};
        if (map) {
          spans.push_back(
              {e.recordOffset, uint64_t{e.recordOffset} + VFS::kSlotOverhead + sb.capacity,
               SpaceKind::kStoredFile, std::string(r.name, strnlen(r.name, sizeof r.name))});
        }
      }
      if (whole < want) break;
      done += whole;
    }
    index.Follow(head.next);
  }
  uint64_t freeSlots = 0, freeBytes = 0;
  VFS::FreeSlotList::ForEachNode(s, h.freeSpaceHead, [&](uint32_t at, const VFS::SpaceBlock& node) {
    ++freeSlots;
    freeBytes += VFS::kSlotOverhead + uint64_t{node.capacity};
    if (map) {
      spans.push_back(
          {at, uint64_t{at} + VFS::kSlotOverhead + node.capacity, SpaceKind::kFreeSlot, ""});
    }
  });
  package->EnsureDirTree();
  uint64_t dirs = package->dirMap().size();
  uint64_t used = VFS::kHeaderSize + indexBytes + dirs * sizeof(VFS::DirNode) + slotBytes;
  uint64_t dead = fileSize > used ? fileSize - used : 0;

  const uint64_t compacted = CompactedSize(liveEntries, storedBytes, dirs);
  const uint64_t saving = fileSize > compacted ? fileSize - compacted : 0;
  if (map && !WriteMap(parsed.Value("--map"), pak, fileSize, liveEntries, h, s, &spans)) {
    VFS::ShutdownVFS();
    return kUsage;
  }

  if (parsed.Has("--json")) {
    std::printf(
        "{\"package\":%s,\"file_size\":%" PRIu64
        ",\"version\":%u,\"root_prefix\":%s,"
        "\"file_count\":%u,\"root_dir_offset\":%u,\"index_head\":%u,\"free_space_head\":%u,"
        "\"free_dir_head\":%u,\"files\":%" PRIu64 ",\"directories\":%" PRIu64
        ",\"index_blocks\":%" PRIu64 ",\"index_places\":%" PRIu64 ",\"index_bytes\":%" PRIu64
        ",\"bytes_stored\":%" PRIu64 ",\"free_slots\":%" PRIu64 ",\"free_slot_bytes\":%" PRIu64
        ",\"dead_space\":%" PRIu64 ",\"compact_saves\":%" PRIu64 "}\n",
        JsonString(pak).c_str(), fileSize, h.version, JsonString(package->rootPrefix()).c_str(),
        h.fileCount, h.rootDirOffset, h.indexHead, h.freeSpaceHead, h.freeDirHead, liveEntries,
        dirs, blocks, places, indexBytes, storedBytes, freeSlots, freeBytes, dead, saving);
    VFS::ShutdownVFS();
    return kOk;
  }
  std::printf("package          %s\n", pak.c_str());
  std::printf("file size        %" PRIu64 " bytes\n", fileSize);
  std::printf("version          %u\n", h.version);
  std::printf("root prefix      \"%s\"\n", package->rootPrefix().c_str());
  std::printf("fileCount        %u\n", h.fileCount);
  std::printf("rootDirOffset    %u\n", h.rootDirOffset);
  std::printf("indexHead        %u\n", h.indexHead);
  std::printf("freeSpaceHead    %u\n", h.freeSpaceHead);
  std::printf("freeDirHead      %u\n", h.freeDirHead);
  std::printf("files            %" PRIu64 "\n", liveEntries);
  std::printf("directories      %" PRIu64 "\n", dirs);
  std::printf("index blocks     %" PRIu64 " (%" PRIu64 " places, %" PRIu64 " bytes)\n", blocks,
              places, indexBytes);
  std::printf("bytes stored     %" PRIu64 "\n", storedBytes);
  std::printf("free slots       %" PRIu64 " (%" PRIu64 " bytes)\n", freeSlots, freeBytes);
  std::printf("dead space       %" PRIu64 " bytes (%.1f%% of the file; free slots included)\n",
              dead, fileSize ? 100.0 * dead / fileSize : 0.0);
  std::printf("compact saves    %" PRIu64 " bytes (to %" PRIu64 ")\n", saving, compacted);
  VFS::ShutdownVFS();
  return kOk;
}

}  // namespace paktool
