// entry_key.cc - entry keys: the MD5 digest of the normalized name.
#include "format/entry_key.h"

#include "platform/md5.h"

namespace VFS {

EntryKey MakeEntryKey(std::string_view text) {
  EntryKey key{};
  if (text.empty()) return key;
  platform::Md5(text.data(), text.size(), key.data());
  return key;
}

}  // namespace VFS
