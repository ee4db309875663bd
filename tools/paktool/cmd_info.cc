// cmd_info.cc - paktool info: header fields, counts, index blocks and how the space is used.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "compaction.h"
#include "format/inspect.h"
#include "json.h"
#include "options.h"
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
  std::optional<Registered> package = OpenPackage(pak, Access::kRead, &status);
  if (!package) return status;
  const std::unique_ptr<VFS::platform::File> opened = FileOf(*package);
  if (opened == nullptr) {
    Error(pak, std::strerror(errno));
    return kUsage;
  }
  VFS::platform::File* s = opened.get();
  // The package has read the header whole, with version 1, under the lock that is still held.
  VFS::PackageHeader h{};
  VFS::ReadPackageHeader(s, &h);
  const uint64_t fileSize = VFS::FileSizeOf(s);

  // The walks are bounded (format/inspect.h): they stop at a link seen before, and after as many
  // records as the file can hold, so a damaged package cannot loop; the index walk is bounded as
  // the library's loader is.
  // With --map every extent found on the way is kept for the picture.
  const bool map = parsed.Has("--map");
  std::vector<SpaceSpan> spans;
  if (map) spans.push_back({0, VFS::kHeaderSize, SpaceKind::kHeader, ""});
  uint64_t blocks = 0, places = 0, liveEntries = 0, indexBytes = 0;
  uint64_t storedBytes = 0, slotBytes = 0;
  VFS::ForEachIndexBlock(
      s, fileSize,
      [&](uint32_t at, const VFS::IndexBlock& head) {
        ++blocks;
        places += head.capacity;
        const uint64_t bytes = sizeof(head) + uint64_t{head.capacity} * sizeof(VFS::IndexEntry);
        indexBytes += bytes;
        if (map) spans.push_back({at, at + bytes, SpaceKind::kIndexBlock, ""});
      },
      [&](const VFS::IndexEntry& e) {
        ++liveEntries;
        const VFS::StoredSlot slot = VFS::ReadStoredSlot(s, e.recordOffset);
        storedBytes += slot.record.size;
        slotBytes += VFS::kSlotOverhead + uint64_t{slot.space.capacity};
        if (map) {
          spans.push_back({e.recordOffset,
                           uint64_t{e.recordOffset} + VFS::kSlotOverhead + slot.space.capacity,
                           SpaceKind::kStoredFile, VFS::FieldText(slot.record.name)});
        }
      });
  uint64_t freeSlots = 0, freeBytes = 0;
  VFS::ForEachFreeSlot(s, h.freeSpaceHead, [&](uint32_t at, const VFS::SpaceBlock& node) {
    ++freeSlots;
    freeBytes += VFS::kSlotOverhead + uint64_t{node.capacity};
    if (map) {
      spans.push_back(
          {at, uint64_t{at} + VFS::kSlotOverhead + node.capacity, SpaceKind::kFreeSlot, ""});
    }
  });
  // Directories as the library counts them: every distinct name met in the tree, also the name
  // that a node cut short by the end of the file holds, whose links are followed as far as read.
  std::set<std::string> dirNames;
  VFS::ForEachTreeNode(s, h.rootDirOffset, fileSize, VFS::TreeOrder::kSiblingFirst,
                       [&](uint32_t, const VFS::DirNode& node, bool) {
                         dirNames.insert(VFS::FieldText(node.name));
                         return VFS::TreeStep::kFollow;
                       });
  uint64_t dirs = dirNames.size();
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
        JsonString(pak).c_str(), fileSize, h.version, JsonString(VFS::RootPrefixOf(h)).c_str(),
        h.fileCount, h.rootDirOffset, h.indexHead, h.freeSpaceHead, h.freeDirHead, liveEntries,
        dirs, blocks, places, indexBytes, storedBytes, freeSlots, freeBytes, dead, saving);
    VFS::ShutdownVFS();
    return kOk;
  }
  std::printf("package          %s\n", pak.c_str());
  std::printf("file size        %" PRIu64 " bytes\n", fileSize);
  std::printf("version          %u\n", h.version);
  std::printf("root prefix      \"%s\"\n", VFS::RootPrefixOf(h).c_str());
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
