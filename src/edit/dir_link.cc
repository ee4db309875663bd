// dir_link.cc - putting a stored file's record at the head of its directory's file list, and
// creating the directory nodes that the package lacks on the way.
//
// These run inside an add, on the dirMap copies that the add has just read from the file. A new
// directory becomes the first child of its parent, a new file the first file of its directory.
// The add decides with PlanDirectory, before it writes anything, that the link will find or
// create the directory; the operations here then fail only when the file cannot be read or
// written.
#include <cstring>

#include "edit/append_mode.h"
#include "edit/package_editor.h"
#include "format/record_io.h"
#include "format/record_write.h"
#include "package/write_result.h"
#include "platform/env.h"

namespace VFS {

PackageEditor::DirPlan PackageEditor::PlanDirectory(const std::string& relativeName) {
  DirPlan plan;
  // Names are built in 128-byte fields, their NUL included.
  if (relativeName.size() > kMaxNameLength) return plan;
  size_t slash = relativeName.rfind('\\');
  if (slash == std::string::npos) return plan;
  plan.dir = relativeName.substr(0, slash + 1);
  package_.EnsureDirTree();

  // A node that the link will rewrite must be the very node that lies at its own offset: a copy
  // that is not (an unreadable node stored as zeros, a second node of the same name) would be
  // written over another node, and an offset inside the header would overwrite the index.
  auto soundAtOwnOffset = [this](const DirNode& node) {
    uint32_t at = OwnOffset(node);
    DirNode onDisk{};
    return at >= kHeaderSize && ReadRecord(reads(), at, &onDisk) &&
           std::memcmp(&onDisk, &node, sizeof(DirNode)) == 0;
  };

  // It must also be a node of the tree that overlaps no stored file (a firstChild or nextSibling
  // into a file's data leads to "nodes" made of its bytes), and so must the first child whose
  // prevSibling a new node under it rewrites.
  auto inTree = [this](const DirNode& node, bool asParent) {
    return NodeIsUsable(OwnOffset(node)) &&
           (!asParent || node.firstChild == 0 || NodeIsUsable(node.firstChild));
  };

  // Walk "", "a\", "a\b\", ...: a missing directory is created when the one before it exists or
  // is created, so the directory can be reached when any of them exists.
  const DirNode* previous = package_.FindDirExact("");
  bool reachable = previous != nullptr;
  for (size_t i = 0; i < plan.dir.size(); ++i) {
    if (plan.dir[i] != '\\') continue;
    const DirNode* node = package_.FindDirExact(plan.dir.substr(0, i + 1));
    if (node == nullptr && reachable) {
      // Created under `previous`, which is rewritten when it existed before this add.
      if (previous != nullptr && !soundAtOwnOffset(*previous)) return plan;
      if (previous != nullptr && !inTree(*previous, true)) {
        plan.damaged = true;
        return plan;
      }
      ++plan.newNodes;
    }
    reachable = reachable || node != nullptr;
    previous = node;
  }
  if (!reachable) return plan;
  if (previous != nullptr && !soundAtOwnOffset(*previous)) return plan;
  if (previous != nullptr && !inTree(*previous, false)) {
    plan.damaged = true;
    return plan;
  }
  plan.linkable = true;
  return plan;
}

int PackageEditor::LinkIntoDirectory(FileRecord* record, uint32_t offset) {
  std::string name = FieldText(record->name);
  if (name.size() > kMaxNameLength) return -1;
  size_t slash = name.rfind('\\');
  if (slash == std::string::npos) return -1;
  const std::string dir = name.substr(0, slash + 1);

  DirNode* node = package_.FindDirExact(dir);
  if (node == nullptr) {
    if (!EnsureDirPath(dir)) return kWriteNotWritable;
    node = package_.FindDirExact(dir);
    if (node == nullptr) return -1;
  }
  const uint32_t dirOffset = OwnOffset(*node);
  if (dirOffset == 0 || !NodeIsUsable(dirOffset)) return kWriteNotWritable;
  const uint32_t formerFirst = node->firstFile;
  record->nextInDir = formerFirst;
  record->prevInDir = 0;
  record->dirNodeOffset = dirOffset;
  // The former first record gets its prevInDir rewritten: it must be a live record that heads the
  // list, not whatever a damaged firstFile names.
  FileRecord first{};
  if (formerFirst != 0 &&
      (!FirstFileIsSound(formerFirst) || !ReadRecord(reads(), formerFirst, &first))) {
    return kWriteNotWritable;
  }
  // The record with its links goes first, then the directory node, then the former first record:
  // stopped between two of these writes (a crash, a failed write), the list still leads through
  // every record it held; the directory never names a record whose links are not written yet.
  if (!WriteRecord(package_.file_.get(), offset, *record)) return kWriteNotWritable;
  node->firstFile = offset;
  if (!Barrier(LinkPhase::kNode) || !WriteRecord(package_.file_.get(), dirOffset, *node)) {
    return kWriteNotWritable;
  }
  if (formerFirst != 0) {
    first.prevInDir = offset;
    if (!Barrier(LinkPhase::kBack) || !WriteRecord(package_.file_.get(), formerFirst, first)) {
      return kWriteNotWritable;
    }
  }
  return 0;
}

bool PackageEditor::EnsureDirPath(const std::string& dir) {
  package_.EnsureDirTree();
  if (!package_.ReopenForWriting()) return false;
  return CreateMissingDirs(dir);
}

bool PackageEditor::CreateMissingDirs(const std::string& dir) {
  if (dir.size() > kMaxNameLength) return true;  // no such directory can be named
  std::string parent;                            // the root
  for (size_t i = 0; i < dir.size(); ++i) {
    if (dir[i] != '\\') continue;
    std::string prefix = dir.substr(0, i + 1);
    if (package_.FindDirExact(prefix) == nullptr && !AddDirNode(parent, prefix)) return false;
    parent = std::move(prefix);  // whether it was created or already there
  }
  return true;
}

bool PackageEditor::AddDirNode(const std::string& parentName, const std::string& name) {
  // The parent is looked up before a spare node is taken, so that a missing parent costs nothing.
  DirNode* parent = package_.FindDirExact(parentName);
  if (parent == nullptr) return true;

  // The parent and its first child are rewritten: both must be nodes of the tree.
  const uint32_t parentOffset = OwnOffset(*parent);
  if (parentOffset == 0 || !NodeIsUsable(parentOffset)) return false;
  const uint32_t formerFirst = parent->firstChild;
  DirNode sibling{};
  if (formerFirst != 0 &&
      (!NodeIsUsable(formerFirst) || !ReadRecord(reads(), formerFirst, &sibling))) {
    return false;
  }

  // A spare node is used only when it lies wholly inside the file, after the header, clear of
  // every stored file, index block and node; otherwise the node is appended and the free
  // directory-node list is left as it is.
  uint32_t at = 0;
  bool append = true;
  const uint32_t spare = package_.header_.freeDirHead();
  if (spare >= kHeaderSize && SpareNodeIsUsable(spare)) {
    DirNode spareNode{};
    if (!ReadRecord(reads(), spare, &spareNode)) return false;
    package_.header_.freeDirHead() = spareNode.nextFreeDir;
    at = spare;
    append = false;
  } else {
    int64_t end = package_.file_->SeekToEnd() ? package_.file_->Tell64() : -1;
    if (end < 0 || static_cast<uint64_t>(end) + sizeof(DirNode) > kMaxPackageSize) return false;
    at = static_cast<uint32_t>(end);
  }

  DirNode node{};
  node.nextSibling = formerFirst;
  node.parent = parentOffset;
  SetFieldText(node.name, name);

  // The writes come in an order that leaves the tree whole wherever they stop (a crash, a failed
  // write): a spare node first leaves the free directory-node list in the header, so that it is
  // never offered again once it holds a directory; then the node itself, then the former first
  // child's prevSibling (its own offset is then found through the new node), and only then the
  // parent's firstChild, which makes the node part of the tree.
  // The remembered tree lets links change to it meanwhile.
  DirTree::Creating creating(&package_.tree_, at);
  if (append) {
    AppendMode appending(&package_);
    bool written = WriteNextRecord(package_.file_.get(), node) && package_.file_->Flush();
    if (!appending.Leave() || !written) return false;
  } else if (!Barrier() || !WriteHeader() || !Barrier() ||
             !WriteRecord(package_.file_.get(), at, node)) {
    return false;
  }
  if (formerFirst != 0) {
    sibling.prevSibling = at;
    if (!Barrier(LinkPhase::kNode) || !WriteRecord(package_.file_.get(), formerFirst, sibling)) {
      return false;
    }
  }
  parent->firstChild = at;
  if (!Barrier(LinkPhase::kNode) || !WriteRecord(package_.file_.get(), parentOffset, *parent))
    return false;
  if (!WriteHeader()) return false;
  package_.tree_.KeepNewNode(package_.file_.get(), at, name, node);
  state_.occupancy.AddNode(at);
  return true;
}

}  // namespace VFS
