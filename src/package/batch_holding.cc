// batch_holding.cc - a batch's held writes: when an add starts holding, and how they go out.
//
// The phases (held_writes.h) and why each is sound. Before the first phase a sync puts every
// appended byte on the device: new records with their links and data, new directory nodes, new
// index blocks, all of which nothing stored links to yet. Phase 1 changes, in nodes the package
// already had, only prevSibling (naming a new node that no parent names yet) and firstFile (naming
// a new record whose list leads on to the former first record, as the first linking write of an
// add does). Phase 2 writes the former first records' prevInDir (their directory names the new
// records since phase 1), the index places past their blocks' counts (read by nothing) and the
// nodes whole, which adds each firstChild naming a new node whose sibling's prevSibling already
// names it. Phase 3 makes the blocks count the new entries and link new blocks: each entry names
// a record that is linked into its directory. Phase 4 writes the header. A power cut inside a phase
// keeps any part of it: each part is what a process stopped between two writes of some of the
// batch's adds leaves, every file stored before the batch intact and each new one listed at most,
// never indexed without its record and links.
#include "package/batch_holding.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "format/records.h"
#include "package/durability.h"

namespace VFS {

namespace {

// The node image of phase 1: the bytes as the device holds them, with prevSibling and firstFile
// as the batch left them.
std::vector<uint8_t> FirstPhaseNode(const std::vector<uint8_t>& onDisk,
                                    const std::vector<uint8_t>& held) {
  std::vector<uint8_t> image = onDisk;
  for (size_t field : {offsetof(DirNode, prevSibling), offsetof(DirNode, firstFile)}) {
    std::memcpy(image.data() + field, held.data() + field, sizeof(uint32_t));
  }
  return image;
}

}  // namespace

std::unique_ptr<platform::File> BatchHolding::Through(Package& package,
                                                      std::unique_ptr<platform::File> file) {
  Package* owner = &package;
  return std::make_unique<HeldFile>(
      std::move(file), package.batch_.writes, [owner] { return BatchHolding(*owner).Apply(); },
      [owner] { return owner->FileSize(); });
}

void BatchHolding::Hold() {
  Package& p = package_;
  if (p.file_ == nullptr) return;
  if (!p.batch_.wrapped) {
    p.file_ = Through(p, std::move(p.file_));
    p.batch_.wrapped = true;
    p.file_->ObserveWrites(&p);
  }
  p.lock_.keepExclusive = true;
  p.batch_.writes->StartHolding(p.FileSize());
}

bool BatchHolding::Apply() {
  Package& p = package_;
  HeldWrites& held = *p.batch_.writes;
  held.StopHolding();
  if (held.empty()) {
    held.Clear();
    return true;
  }
  const bool syncs = CurrentDurability() != DurabilityLevel::kNone;
  bool ok = p.file_ != nullptr;
  // What one phase writes: offset and image, in file order; adjacent images go out as one write.
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> writes;
  auto runPhase = [&](bool syncFirst) {
    if (!ok || writes.empty()) return;
    if (syncFirst && syncs && p.unsynced_) {
      ok = p.file_->Sync();
      if (!ok) return;
      p.unsynced_ = false;
    }
    for (size_t i = 0; ok && i < writes.size();) {
      std::vector<uint8_t> bytes = std::move(writes[i].second);
      const uint64_t at = writes[i].first;
      for (++i; i < writes.size() && writes[i].first == at + bytes.size(); ++i) {
        bytes.insert(bytes.end(), writes[i].second.begin(), writes[i].second.end());
      }
      const uint32_t offset = static_cast<uint32_t>(at);
      ok = (p.batch_.wrapped ? static_cast<HeldFile*>(p.file_.get())
                                   ->WriteBeneath(offset, bytes.data(), bytes.size())
                             : p.file_->WriteAt(offset, bytes.data(), bytes.size())) &&
           p.file_->Flush();
    }
    writes.clear();
  };
  // Phase 0: what the batch appended, written again; synced with the appended bytes themselves.
  for (const auto& [offset, image] : held.Phase(LinkPhase::kAppended)) {
    writes.emplace_back(offset, *image);
  }
  runPhase(false);
  const auto nodes = held.Phase(LinkPhase::kNode);
  // Phase 1: the node images that the device holds, with prevSibling and firstFile changed.
  std::vector<std::vector<uint8_t>> firstImages(nodes.size());
  for (size_t i = 0; ok && i < nodes.size(); ++i) {
    const auto& [offset, image] = nodes[i];
    if (image->size() != sizeof(DirNode)) {
      firstImages[i] = *image;  // not one node (never written so): whole in both phases
    } else {
      std::vector<uint8_t> onDisk(image->size());
      size_t got = 0;
      ok = (p.batch_.wrapped ? static_cast<HeldFile*>(p.file_.get())
                                   ->ReadBeneath(offset, onDisk.data(), onDisk.size(), &got)
                             : p.file_->ReadAt(offset, onDisk.data(), onDisk.size(), &got)) &&
           got == onDisk.size();
      if (ok) firstImages[i] = FirstPhaseNode(onDisk, *image);
      if (ok && firstImages[i] == onDisk) continue;
    }
    writes.emplace_back(offset, firstImages[i]);
  }
  runPhase(true);
  // Phase 2: back links, places past the counts, and what is left of the nodes.
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (*nodes[i].second != firstImages[i]) writes.emplace_back(nodes[i].first, *nodes[i].second);
  }
  for (const auto& [offset, image] : held.Phase(LinkPhase::kBack)) {
    writes.emplace_back(offset, *image);
  }
  std::sort(writes.begin(), writes.end());
  runPhase(true);
  for (LinkPhase phase : {LinkPhase::kCount, LinkPhase::kHeader}) {
    for (const auto& [offset, image] : held.Phase(phase)) writes.emplace_back(offset, *image);
    runPhase(true);
  }
  held.Clear();
  // The file holds only a part of what the copies in memory claim: they are read again, once the
  // add or delete that met the failure no longer uses them (PackageEditor::KeepCopiesIfDone).
  // The batch's end reports it: adds that returned 0 may not be in the file.
  if (!ok) {
    p.batch_.lost = true;
    p.batch_.failed = true;
    if (p.writeDepth_ == 0) {
      p.ClearDirMap();
      p.knownSize_.reset();
    }
  }
  return ok;
}

void BatchHolding::End() {
  Package& p = package_;
  p.batch_.writes->StopHolding();
  if (p.batch_.wrapped && p.file_ != nullptr && !p.lent_.IsLent(p.file_.get())) {
    p.file_ = static_cast<HeldFile*>(p.file_.get())->Release();
    p.file_->ObserveWrites(&p);
  }
  p.batch_.wrapped = false;
  p.lock_.keepExclusive = false;
  if (p.lock_.beforeBatch) {
    const LockMode before = *p.lock_.beforeBatch;
    p.lock_.beforeBatch.reset();
    p.lock_.held =
        p.reader_ != nullptr && p.reader_->SetLock(before) == platform::File::LockResult::kDone
            ? before
            : LockMode::kNone;
  }
}

}  // namespace VFS
