// entry_key.h - the 16-byte key under which a stored file is indexed: the MD5 digest of its
// normalized relative name.
#ifndef VFS_FORMAT_ENTRY_KEY_H_
#define VFS_FORMAT_ENTRY_KEY_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace VFS {

using EntryKey = std::array<uint8_t, 16>;

// MD5 (RFC 1321) of `text`, digest bytes in the order MD5 produces them. The empty name has the
// all-zero key, which no stored file has.
EntryKey MakeEntryKey(std::string_view text);

}  // namespace VFS

#endif  // VFS_FORMAT_ENTRY_KEY_H_
