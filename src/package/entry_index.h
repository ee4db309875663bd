// entry_index.h - the in-memory index of a package: entry key to record offset.
//
// An open-addressing table with linear probing over 20-byte slots (key, offset). The all-zero key
// marks an empty slot, so an entry whose key is all zero (which only a hand-made package can hold)
// is kept beside the table. Keys are MD5 digests, but a package file may be crafted, so the slot
// is chosen by a hash seeded once per process: a run of chosen keys cannot pile up in one place.
// The table grows by half when it is 4/5 full, so it stays between 8/15 and 4/5 full and costs at
// most 20 / (8/15) = 37.5 bytes per entry; Reserve sizes it 2/3 full for the entries it is given
// (30 bytes each), the size a package's index loaded in one go keeps.
#ifndef VFS_PACKAGE_ENTRY_INDEX_H_
#define VFS_PACKAGE_ENTRY_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/entry_key.h"

namespace VFS {

class EntryIndex {
 public:
  // Inserts the key, or gives an existing key the new offset.
  void Set(const EntryKey& key, uint32_t recordOffset);
  // The offset stored under `key`, or false when the key is absent.
  bool Find(const EntryKey& key, uint32_t* recordOffset) const;
  bool Contains(const EntryKey& key) const { return Find(key, nullptr); }
  // Removes the key; false when it was absent.
  bool Erase(const EntryKey& key);
  void Clear();
  // Makes room for `entries` keys in all, so that inserting them does not grow the table.
  void Reserve(size_t entries);
  // Whether the table has room for `entries` keys in all without growing.
  bool Holds(size_t entries) const { return CapacityFor(entries) <= slots_.size(); }
  // Shrinks a table reserved for far more keys than it came to hold to the size Reserve gives.
  void Fit();

  // A key and its offset, laid out as the table keeps them.
  struct Entry {
    EntryKey key;
    uint32_t offset;
  };
  static_assert(sizeof(Entry) == 20);
  // Sets every entry in turn, as Set called on each in order would (a key met again keeps the
  // later offset). Loading an index goes through here, batch after batch: the table is grown at
  // most once per batch, and the slot of each entry is fetched from memory a few entries ahead of
  // its insert, so that the inserts do not wait on one cache miss after another.
  void SetAll(const Entry* entries, size_t count);

  // Calls f(key, recordOffset) for every entry, in no particular order.
  template <typename F>
  void ForEach(F f) const {
    const EntryKey zero{};
    for (const Slot& slot : slots_) {
      if (slot.key != zero) f(slot.key, slot.offset);
    }
    if (hasZeroKey_) f(zero, zeroKeyOffset_);
  }

  size_t size() const { return count_ + (hasZeroKey_ ? 1 : 0); }
  // Bytes held by the table itself.
  size_t MemoryBytes() const { return slots_.capacity() * sizeof(Slot); }

 private:
  using Slot = Entry;

  static size_t CapacityFor(size_t entries);  // the slots Reserve gives for `entries`
  size_t Home(const EntryKey& key) const;
  size_t Locate(const EntryKey& key) const;  // the key's slot, or the empty slot it would take
  size_t LocateFrom(size_t home, const EntryKey& key) const;  // the same, from the key's home
  void Grow();
  void Rehash(size_t capacity);

  std::vector<Slot> slots_;
  size_t count_ = 0;  // occupied slots
  bool hasZeroKey_ = false;
  uint32_t zeroKeyOffset_ = 0;
};

}  // namespace VFS

#endif  // VFS_PACKAGE_ENTRY_INDEX_H_
