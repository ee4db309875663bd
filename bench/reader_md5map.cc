// reader_md5map.cc - the limit of a lookup: the MD5 digest of the name as given and one probe of a
// flat open-addressing table of digests, with no normalization, no registry and no package. The
// digest is the library's own MD5, so that the limit differs from a lookup only in its machinery.
#include <array>
#include <cstring>
#include <vector>

#include "platform/md5.h"
#include "readers.h"

namespace bench {

namespace {

using Digest = std::array<uint8_t, 16>;

Digest Md5(const std::string& text) {
  Digest digest;
  VFS::platform::Md5(text.data(), text.size(), digest.data());
  return digest;
}

class Md5MapReader : public Reader {
 public:
  using Reader::Reader;
  const char* name() const override { return "md5map"; }
  bool CanRead() const override { return false; }
  uint64_t ReadWhole(size_t, uint8_t*) override { return 0; }
  uint64_t ReadChunks(size_t, size_t, uint8_t*, bool) override { return 0; }

  void Prepare() override {
    if (!slots_.empty()) return;
    const size_t n = context_.set().resourceCount();
    size_t capacity = 16;
    while (capacity < 2 * n) capacity *= 2;  // at most half full
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    for (size_t i = 0; i < n; ++i) {
      Digest key = Md5(context_.file(i).name);
      size_t at = Home(key);
      while (slots_[at].used) at = (at + 1) & mask_;
      slots_[at] = Slot{key, static_cast<uint32_t>(i), true};
    }
  }

  bool Exists(size_t probe) override {
    Digest key = Md5(context_.probeNames()[probe]);
    for (size_t at = Home(key); slots_[at].used; at = (at + 1) & mask_) {
      if (slots_[at].key == key) return true;
    }
    return false;
  }

 private:
  struct Slot {
    Digest key{};
    uint32_t file = 0;
    bool used = false;
  };

  // The digest is already uniform: its first eight bytes pick the slot.
  size_t Home(const Digest& key) const {
    uint64_t h;
    std::memcpy(&h, key.data(), sizeof h);
    return static_cast<size_t>(h) & mask_;
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
};

}  // namespace

std::unique_ptr<Reader> MakeMd5MapReader(const Context& context) {
  return std::make_unique<Md5MapReader>(context);
}

}  // namespace bench
