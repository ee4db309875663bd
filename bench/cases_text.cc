// cases_text.cc - W5: the text file read byte by byte and line by line, through the library's
// Hfgetc and Hfgets and, as the reference, through getc and fgets on a plain FILE opened on the
// package itself and put at the stored file's first data byte.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cases.h"
#include "format/inspect.h"
#include "vfs.h"

namespace bench {

namespace {

constexpr int kLineBuffer = 256;  // longer than every line of the text file

enum class TextMode { kHfgetc, kHfgets, kGetc, kFgets };

// The offset of the record that the index of the package at `path` holds for `name` (the last
// place that names it), or 0.
uint32_t RecordOf(const std::string& path, const char* name) {
  std::unique_ptr<VFS::platform::File> file = VFS::platform::CurrentEnv()->Open(path, "rb");
  VFS::PackageHeader header{};
  if (file == nullptr || !VFS::ReadPackageHeader(file.get(), &header)) return 0;
  const std::optional<VFS::EntryKey> key = VFS::LookupKeyOf(name, VFS::RootPrefixOf(header));
  if (!key) return 0;
  uint32_t record = 0;
  VFS::ForEachIndexBlock(
      file.get(), VFS::FileSizeOf(file.get()), [](uint32_t, const VFS::IndexBlock&) {},
      [&](const VFS::IndexEntry& place) {
        if (std::memcmp(place.key, key->data(), key->size()) == 0) record = place.recordOffset;
      });
  return record;
}

class TextCase : public Case {
 public:
  TextCase(Context& context, TextMode mode, const char* backend, const char* unit)
      : Case("text_read", backend, unit), context_(context), mode_(mode) {
    // What a whole pass must see: the byte sum and the number of lines.
    const size_t text = context.set().textIndex();
    size_ = context.file(text).size;
    std::vector<uint8_t> bytes(size_);
    context.set().Fill(text, bytes.data());
    for (uint8_t b : bytes) {
      byteSum_ += b;
      lines_ += b == '\n' ? 1 : 0;
    }
  }
  ~TextCase() override {
    if (plain_ != nullptr) std::fclose(plain_);
  }

  void Setup() override {
    if (mode_ == TextMode::kHfgetc || mode_ == TextMode::kHfgets) {
      UseVfs(context_, VfsState::kGame);
      return;
    }
    if (plain_ != nullptr) return;
    // Where the stored file's data starts: 308 bytes after its record.
    const uint32_t record = RecordOf(context_.layout().package(), kTextFileName);
    if (record == 0) Fail("game.pak does not hold the text file");
    dataStart_ = record + VFS::kSlotOverhead;
    plain_ = std::fopen(context_.layout().package().c_str(), "rb");
    if (plain_ == nullptr) Fail("cannot open game.pak");
  }
  uint64_t WarmupSteps() const override { return 1; }
  int Iterations() const override { return 2; }

  PassResult Pass(uint64_t limit) override {
    if (limit == 0) return PassResult{};
    uint64_t sum = 0, units = 0;
    char line[kLineBuffer];
    Stopwatch clock;
    switch (mode_) {
      case TextMode::kHfgetc: {
        VFS::IFile* f = VFS::Hfopen(kTextFileName, "rb", nullptr);
        for (int c; (c = VFS::Hfgetc(f)) != EOF; ++units) sum += static_cast<unsigned>(c);
        VFS::Hfclose(f);
        break;
      }
      case TextMode::kHfgets: {
        VFS::IFile* f = VFS::Hfopen(kTextFileName, "rb", nullptr);
        while (VFS::Hfgets(line, kLineBuffer, f) != nullptr) {
          sum += std::strlen(line);
          ++units;
        }
        VFS::Hfclose(f);
        break;
      }
      case TextMode::kGetc: {
        fseeko(plain_, dataStart_, SEEK_SET);
        for (; units < size_; ++units) sum += static_cast<unsigned>(getc(plain_));
        break;
      }
      case TextMode::kFgets: {
        fseeko(plain_, dataStart_, SEEK_SET);
        for (uint64_t done = 0; done < size_ && std::fgets(line, kLineBuffer, plain_);) {
          size_t length = std::strlen(line);
          done += length;
          sum += length;
          ++units;
        }
        break;
      }
    }
    PassResult r{1, units, size_, clock.Seconds()};
    bool bytewise = mode_ == TextMode::kHfgetc || mode_ == TextMode::kGetc;
    if (bytewise ? (sum != byteSum_ || units != size_) : (sum != size_ || units != lines_)) {
      Fail(name() + ": the text did not come out as stored");
    }
    return r;
  }

 private:
  Context& context_;
  TextMode mode_;
  uint64_t size_ = 0, byteSum_ = 0, lines_ = 0;
  FILE* plain_ = nullptr;
  off_t dataStart_ = 0;
};

}  // namespace

void AddTextCases(Context& context, std::vector<std::unique_ptr<Case>>* cases) {
  cases->push_back(std::make_unique<TextCase>(context, TextMode::kHfgetc, "vfs-Hfgetc", "byte"));
  cases->push_back(std::make_unique<TextCase>(context, TextMode::kGetc, "FILE-getc", "byte"));
  cases->push_back(std::make_unique<TextCase>(context, TextMode::kHfgets, "vfs-Hfgets", "line"));
  cases->push_back(std::make_unique<TextCase>(context, TextMode::kFgets, "FILE-fgets", "line"));
}

}  // namespace bench
