// manager.cc - the process-wide manager and its package registry.
#include "vfs/manager.h"

#include "handle/cvfile.h"
#include "handle/extraction.h"
#include "package/package.h"
#include "package/path_normalize.h"
#include "platform/env.h"
#include "platform/file_id.h"

namespace VFS {

namespace {
VfsManager* g_manager = nullptr;

std::string RegistryKey(const char* path) {
  std::optional<std::string> key = NormalizePath(path, nullptr, PrefixMode::kWholeIfAbsent);
  return key ? *key : std::string();
}
}  // namespace

VfsManager* GetManager() {
  if (g_manager == nullptr) g_manager = new VfsManager();
  return g_manager;
}

VfsManager* CurrentManager() { return g_manager; }

void DestroyManager() {
  if (g_manager == nullptr) return;
  // The pointer stays set while the clean-up runs: destroying a handle reaches the pool.
  g_manager->Clear();
  delete g_manager;
  g_manager = nullptr;
}

VfsManager::VfsManager() = default;

VfsManager::~VfsManager() { Clear(); }

Package* VfsManager::RegisterPackage(const char* path) {
  if (path == nullptr) return nullptr;
  std::string key = RegistryKey(path);
  if (key.empty()) return nullptr;
  auto known = packages_.find(key);
  if (known != packages_.end()) return known->second.get();
  const std::string localPath = platform::ToLocalPath(path);
  if (Package* same = FindByFile(localPath)) return same;
  auto package = std::make_unique<Package>();
  if (!package->OpenPackage(key, localPath)) return nullptr;
  // Asked again of the file as opened: the path may have named another file a moment before.
  std::optional<platform::FileId> id = package->file()->Id();
  if (id) {
    auto same = byFile_.find(*id);
    if (same != byFile_.end()) return same->second;
  }
  Package* registered = package.get();
  packages_.emplace(key, std::move(package));
  if (id) byFile_.emplace(*id, registered);
  return registered;
}

Package* VfsManager::FindPackage(const char* name) const {
  if (name == nullptr) return nullptr;
  auto it = packages_.find(RegistryKey(name));
  if (it != packages_.end()) return it->second.get();
  return FindByFile(platform::ToLocalPath(name));
}

Package* VfsManager::FindByFile(const std::string& localPath) const {
  if (byFile_.empty() || localPath.empty()) return nullptr;
  std::optional<platform::FileId> id = platform::CurrentEnv()->IdOfPath(localPath);
  if (!id) return nullptr;
  auto it = byFile_.find(*id);
  return it == byFile_.end() ? nullptr : it->second;
}

Package* VfsManager::FindOwningPackage(const char* path) const {
  if (path == nullptr || *path == '\0') return nullptr;
  for (const auto& entry : packages_) {
    if (entry.second->Exists(path)) return entry.second.get();
  }
  return nullptr;
}

void VfsManager::Clear() {
  // Packages go first, in registry order; destroying a handle later touches no package.
  byFile_.clear();
  for (auto& entry : packages_) entry.second.reset();
  packages_.clear();
  pool_.DestroyAll();
  ReleaseExtractionBuffer();
}

}  // namespace VFS
