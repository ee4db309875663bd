// windows_mapping.cc - WindowsFile::Map: a read-only view of a section made of the handle. The
// view keeps the section, and with it the file, open after the handles are closed.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <new>

#include "platform/windows/windows_file.h"

namespace VFS::platform {

namespace {

class WindowsMapping final : public Mapping {
 public:
  WindowsMapping(void* view, uint64_t size)
      : Mapping(static_cast<const uint8_t*>(view), size), view_(view) {}
  ~WindowsMapping() override { UnmapViewOfFile(view_); }

 private:
  void* view_;
};

}  // namespace

std::shared_ptr<const Mapping> WindowsFile::Map(uint64_t size) {
  if (size == 0) return std::make_shared<EmptyMapping>();
  if (size > SIZE_MAX) return nullptr;
  // A read-only section can be no longer than the file: the size is asked for exactly.
  HANDLE section =
      CreateFileMappingW(static_cast<HANDLE>(handle_), nullptr, PAGE_READONLY,
                         static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), nullptr);
  if (section == nullptr) return nullptr;
  void* view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size));
  CloseHandle(section);
  if (view == nullptr) return nullptr;
  auto* mapping = new (std::nothrow) WindowsMapping(view, size);
  if (mapping == nullptr) {
    UnmapViewOfFile(view);
    return nullptr;
  }
  return std::shared_ptr<const Mapping>(mapping);
}

}  // namespace VFS::platform
