// entry_key.cc - entry keys through LibTomCrypt's MD5.
#include "package/entry_key.h"

#include <tomcrypt.h>

namespace VFS {

// Hashes the text's bytes as given, case included, with MD5; empty text returns the
// value-initialised key without hashing.
EntryKey MakeEntryKey(std::string_view text) {
  EntryKey key{};
  if (text.empty()) return key;
  hash_state state;
  md5_init(&state);
  md5_process(&state, reinterpret_cast<const unsigned char*>(text.data()),
              static_cast<unsigned long>(text.size()));
  md5_done(&state, key.data());
  return key;
}

}  // namespace VFS
