// stored_files.cc - reading and listing stored files the way a host does.
#include "support/stored_files.h"

#include "vfs.h"

namespace vfs_test {

// Reads and lists stored files through handles; ReadStored cuts its buffer to the count Hfread
// returned, so a short read shows as shorter data.
std::optional<std::string> ReadStored(const std::string& path) {
  VFS::IFile* file = VFS::Hfopen(path.c_str(), "rb", nullptr);
  if (file == nullptr) return std::nullopt;
  std::string data(file->GetSize(), '\0');
  uint32_t got =
      data.empty() ? 0 : VFS::Hfread(&data[0], 1, static_cast<uint32_t>(data.size()), file);
  data.resize(got);
  VFS::Hfclose(file);
  return data;
}

std::vector<std::string> ListStored(const std::string& dir, const char* package) {
  std::vector<std::string> names;
  for (VFS::IFile* f = VFS::FindFileInDir(dir.c_str(), nullptr, package); f != nullptr;
       f = VFS::FindNextFileInDir(f, nullptr)) {
    names.push_back(f->GetName());
    // Leaving early means no FindNextFileInDir call takes this handle, so it is closed here;
    // otherwise the loop ends with null.
    if (names.size() >= 10000) {
      VFS::Hfclose(f);
      break;
    }
  }
  return names;
}

}  // namespace vfs_test
