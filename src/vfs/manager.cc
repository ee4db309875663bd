// manager.cc - the process-wide manager and its package registry.
#include "vfs/manager.h"

#include "handle/cvfile.h"
#include "handle/extraction.h"
#include "package/package.h"
#include "package/path_normalize.h"
#include "platform/stream.h"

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

bool VfsManager::RegisterPackage(const char* path) {
  if (path == nullptr) return false;
  std::string key = RegistryKey(path);
  if (key.empty()) return false;
  if (packages_.count(key) != 0) return true;
  auto package = std::make_unique<Package>();
  if (!package->OpenPackage(key, platform::ToLocalPath(path))) return false;
  packages_.emplace(key, std::move(package));
  return true;
}

Package* VfsManager::FindPackage(const char* name) const {
  if (name == nullptr) return nullptr;
  auto it = packages_.find(RegistryKey(name));
  return it == packages_.end() ? nullptr : it->second.get();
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
  for (auto& entry : packages_) entry.second.reset();
  packages_.clear();
  pool_.DestroyAll();
  ReleaseExtractionBuffer();
}

}  // namespace VFS
