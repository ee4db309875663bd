// dir_tree.cc - the directory map of a package and the walk over one directory's file list.
#include <cstring>
#include <unordered_set>
#include <vector>

#include "handle/cvfile.h"
#include "package/package.h"
#include "package/path_normalize.h"
#include "platform/stream.h"
#include "vfs/manager.h"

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

void Package::ClearDirMap() {
  ForgetDirCopies();
  ForgetChain();
  occupancy_.Clear();
}

void Package::LoadDirTree(uint32_t offset) {
  // A load from the root into an empty map gives the copies that every add and delete starts
  // from; the writing operations may keep them (TrustLoadedTree) when every node was read whole
  // and met once.
  const bool fromRoot = dirMap_.empty() && offset != 0 && offset == header_.rootDirOffset;
  treeTrusted_ = false;
  nodeAt_.clear();
  bool whole = fromRoot;
  std::map<uint32_t, std::string> loaded;
  // Nodes that fit in the file without overlapping: a sound tree never holds more, so a load that
  // meets more is reading links that overlap or loop, and stops.
  const uint64_t maxNodes = FileSize() / sizeof(DirNode) + 1;
  // Offsets already stored: a link back to one of them (a cycle) is not followed again.
  std::unordered_set<uint32_t> visited;
  // Explicit stack in place of recursion: a node's own subtree is pushed below its next sibling,
  // so everything reachable through the sibling is stored first.
  std::vector<uint32_t> pending{offset};
  while (!pending.empty() && visited.size() < maxNodes) {
    uint32_t at = pending.back();
    pending.pop_back();
    if (!visited.insert(at).second) {
      whole = false;
      continue;
    }
    DirNode node{};
    // What cannot be read stays zero.
    if (!platform::ReadRecordAt(stream_, at, &node)) whole = false;
    std::string name = FieldText(node.name);
    if (whole) loaded.emplace(at, name);
    dirMap_[std::move(name)] = node;
    if (node.firstChild != 0) pending.push_back(node.firstChild);
    if (node.nextSibling != 0) pending.push_back(node.nextSibling);
  }
  if (whole && pending.empty()) treeTrusted_ = TrustLoadedTree(&loaded);
}

void Package::EnsureDirTree() {
  if (header_.rootDirOffset != 0 && dirMap_.empty()) LoadDirTree(header_.rootDirOffset);
}

DirNode* Package::FindDirExact(const std::string& name) {
  auto it = dirMap_.find(name);
  return it == dirMap_.end() ? nullptr : &it->second;
}

DirNode* Package::FindDir(const char* dir) {
  EnsureDirTree();
  std::optional<std::string> key =
      NormalizePath(dir, rootPrefix_.c_str(), PrefixMode::kWholeIfAbsent);
  if (!key) return nullptr;
  return FindDirExact(*key);
}

uint32_t Package::OwnOffset(const DirNode& node) {
  DirNode neighbour{};
  if (node.prevSibling != 0) {
    if (!platform::ReadRecordAt(stream_, node.prevSibling, &neighbour)) return 0;
    return neighbour.nextSibling;
  }
  if (node.parent != 0) {
    if (!platform::ReadRecordAt(stream_, node.parent, &neighbour)) return 0;
    return neighbour.firstChild;
  }
  return header_.rootDirOffset;
}

IFile* Package::FindFirstInDir(const char* dir, const char* ext) {
  if (dir == nullptr) return nullptr;
  DirNode* node = FindDir(dir);
  if (node == nullptr || node->firstFile == 0) return nullptr;
  CVFile* handle = GetManager()->AcquireFile();
  if (!handle->Open(node->firstFile, this)) {
    handle->Close();
    return nullptr;
  }
  if (MatchesExtension(handle->GetName(), ext)) return handle;
  return NextInDir(handle, ext);
}

IFile* Package::NextInDir(CVFile* handle, const char* ext) {
  if (handle == nullptr) return nullptr;
  // A list that loops back would never end: a walk, counted across the calls that continue it,
  // visits at most as many records as the file can hold.
  const uint64_t budget = FileSize() / sizeof(FileRecord) + 1;
  uint64_t steps = handle->walkSteps();
  uint32_t next = handle->record().nextInDir;
  handle->Close();
  while (next != 0 && ++steps <= budget) {
    CVFile* candidate = GetManager()->AcquireFile();
    if (!candidate->Open(next, this)) {
      candidate->Close();
      return nullptr;
    }
    if (MatchesExtension(candidate->GetName(), ext)) {
      candidate->setWalkSteps(steps);
      return candidate;
    }
    next = candidate->record().nextInDir;
    candidate->Close();
  }
  return nullptr;
}

}  // namespace VFS
