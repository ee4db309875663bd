// repair.cc - each round clears one leftover the checker names, then checks the file again: a
// repair changes the predecessors that other findings were worked out from, so no finding is
// used after a write it did not see.
#include "package/repair.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "format/record_io.h"
#include "format/record_write.h"
#include "format/records.h"
#include "platform/env.h"

namespace VFS {

namespace {

// The order in which leftovers are cleared: a repeated index place first, and back links before
// the records they skip, so that a dropped record's own prevInDir names its true predecessor; the
// header's count last, once every record that no entry names is gone.
constexpr Leftover kOrder[] = {Leftover::kRepeatedEntry,   Leftover::kStaleBackLink,
                               Leftover::kUnindexedRecord, Leftover::kStalePrevSibling,
                               Leftover::kStalePrevFree,   Leftover::kFileCount};

// kNone comes after every leftover.
size_t Rank(Leftover kind) {
  return static_cast<size_t>(std::find(std::begin(kOrder), std::end(kOrder), kind) -
                             std::begin(kOrder));
}

// Reads the record at `at`, lets `change` edit it and writes it back whole.
template <typename Record, typename Change>
bool Rewrite(platform::File* file, uint32_t at, Change change) {
  Record record{};
  if (!ReadRecord(file, at, &record)) return false;
  change(record);
  return WriteRecord(file, at, record);
}

bool RewriteHeader(platform::File* file, uint32_t PackageHeader::*field, uint32_t value) {
  PackageHeader header{};
  if (!ReadRecord(file, 0, &header)) return false;
  header.*field = value;
  return WriteRecordAt(file, 0, header);
}

// Takes the record at `at`, which no entry names, out of its directory's file list and puts its
// slot at the head of the free-slot list: the next record's back link, then the link that leads
// to the record (the previous record's or the directory's), the old head's prevFree, the free
// node over the record, and last the header. Each write is synced before the next: every one of
// them changes bytes the package links to, so a power cut must keep them in this order (a free
// node over a record that a file list still reaches would hand the slot to the next add).
bool DropRecord(platform::File* file, uint32_t at) {
  FileRecord record{};
  SpaceBlock space{};
  PackageHeader header{};
  if (!ReadRecord(file, at, &record) || !ReadRecord(file, at + sizeof(FileRecord), &space) ||
      !ReadRecord(file, 0, &header)) {
    return false;
  }
  const auto synced = [file](bool written) { return written && file->Sync(); };
  if (record.nextInDir != 0 &&
      !synced(Rewrite<FileRecord>(file, record.nextInDir,
                                  [&](FileRecord& next) { next.prevInDir = record.prevInDir; }))) {
    return false;
  }
  const bool unlinked =
      record.prevInDir != 0
          ? Rewrite<FileRecord>(file, record.prevInDir,
                                [&](FileRecord& prev) { prev.nextInDir = record.nextInDir; })
          : Rewrite<DirNode>(file, record.dirNodeOffset,
                             [&](DirNode& dir) { dir.firstFile = record.nextInDir; });
  if (!synced(unlinked)) return false;
  SpaceBlock node{};
  node.flag = 1;
  node.capacity = space.capacity;
  node.nextFree = header.freeSpaceHead;
  if (header.freeSpaceHead != 0 &&
      !synced(Rewrite<SpaceBlock>(file, header.freeSpaceHead,
                                  [at](SpaceBlock& head) { head.prevFree = at; }))) {
    return false;
  }
  if (!synced(WriteRecord(file, at, node))) return false;
  return RewriteHeader(file, &PackageHeader::freeSpaceHead, at);
}

// Finishes the add of the record at `at`, whose entry lies in the first free place of the block
// at `block`: the count takes the place in.
bool CountEntry(platform::File* file, uint32_t block, uint32_t at) {
  IndexBlock head{};
  if (!ReadRecord(file, block, &head) || head.count >= head.capacity) return false;
  const uint64_t place =
      uint64_t{block} + sizeof(IndexBlock) + uint64_t{head.count} * sizeof(IndexEntry);
  IndexEntry entry{};
  if (place > UINT32_MAX || !ReadRecord(file, static_cast<uint32_t>(place), &entry) ||
      entry.recordOffset != at) {
    return false;
  }
  ++head.count;
  return WriteRecord(file, block, head);
}

bool Clear(platform::File* file, const Violation& v) {
  const uint32_t at = static_cast<uint32_t>(v.offset);
  const uint32_t value = v.repairValue;
  switch (v.leftover) {
    case Leftover::kRepeatedEntry: {
      // The repeated place is the block's last live one: the count leaves it out.
      IndexBlock block{};
      if (!ReadRecord(file, value, &block) || block.count == 0 ||
          uint64_t{value} + sizeof(IndexBlock) + uint64_t{block.count} * sizeof(IndexEntry) !=
              v.offset + sizeof(IndexEntry)) {
        return false;
      }
      --block.count;
      return WriteRecord(file, value, block);
    }
    case Leftover::kStaleBackLink:
      return Rewrite<FileRecord>(file, at, [value](FileRecord& r) { r.prevInDir = value; });
    case Leftover::kUnindexedRecord:
      return value != 0 ? CountEntry(file, value, at) : DropRecord(file, at);
    case Leftover::kStalePrevSibling:
      return Rewrite<DirNode>(file, at, [value](DirNode& n) { n.prevSibling = value; });
    case Leftover::kStalePrevFree:
      return Rewrite<SpaceBlock>(file, at, [value](SpaceBlock& n) { n.prevFree = value; });
    case Leftover::kFileCount:
      return RewriteHeader(file, &PackageHeader::fileCount, value);
    case Leftover::kNone:
      break;
  }
  return false;
}

}  // namespace

RepairReport RepairPackage(const std::string& path) {
  RepairReport report;
  std::vector<Violation> found = VerifyPackage(path);
  if (found.empty()) return report;
  if (HasDamage(found)) {
    report.result = RepairReport::kDamaged;
    report.remaining = std::move(found);
    return report;
  }
  report.cleared = found;
  report.result = RepairReport::kFailed;
  std::unique_ptr<platform::File> file =
      platform::CurrentEnv()->Open(platform::ToLocalPath(path), "r+b");
  if (file == nullptr) {
    report.remaining = std::move(found);
    return report;
  }
  // Each round clears at least one finding.
  for (size_t rounds = report.cleared.size() + 1; rounds > 0; --rounds) {
    const auto first = std::min_element(
        found.begin(), found.end(),
        [](const Violation& a, const Violation& b) { return Rank(a.leftover) < Rank(b.leftover); });
    // One write between syncs: a power cut keeps either the state before it or the one after.
    if (!Clear(file.get(), *first) || !file->Sync()) break;
    found = VerifyPackage(path);
    if (found.empty()) {
      report.result = RepairReport::kRepaired;
      return report;
    }
    if (HasDamage(found)) break;
  }
  report.remaining = std::move(found);
  return report;
}

}  // namespace VFS
