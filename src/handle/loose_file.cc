// loose_file.cc - reading a loose file of an overlay through a handle.
#include "handle/loose_file.h"

#include <cerrno>
#include <cstring>

namespace VFS {

bool LooseFile::Open(platform::Env* env, const std::string& localPath, const std::string& name) {
  file_ = env->Open(localPath, "rb");
  // A failed open returns before any other field is set, so `open_` is not turned on.
  if (file_ == nullptr) return false;
  const uint64_t size = file_->Size();
  // Offsets of a handle are 32-bit: a larger file reads as its first 4 GiB - 1.
  size_ = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
  fileTime_ = env->LastWriteFileTime(localPath);
  name_ = name;
  position_ = 0;
  open_ = true;
  return true;
}

// Asks again after a short read until `want` bytes have come or a read gives 0. With 10 bytes in
// the file and the position at 7, a request for 8 is cut to 3.
size_t LooseFile::ReadHere(void* buffer, size_t size) {
  if (!open_ || position_ >= size_) return 0;
  const size_t left = size_ - position_;
  const size_t want = size < left ? size : left;
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < want) {
    const size_t got = file_->ReadPositional(position_ + done, out + done, want - done);
    if (got == 0) break;
    done += got;
  }
  // Moves by what was delivered, not by what was asked, so a read that stops early can go on from
  // there.
  position_ += static_cast<uint32_t>(done);
  return done;
}

uint32_t LooseFile::Read(void* buffer, uint32_t size, uint32_t count) {
  if (size == 0 || count == 0) return 0;
  // Multiplied in 64 bits: 65536 elements of 65536 bytes would wrap to 0 in 32.
  const uint64_t want = uint64_t{size} * count;
  const size_t got = ReadHere(buffer, want < SIZE_MAX ? static_cast<size_t>(want) : SIZE_MAX);
  // Only whole elements count, yet the position also passes a partial one: with 10 bytes left, 3
  // elements of 4 bytes return 2 and leave the position at the end.
  return static_cast<uint32_t>(got / size);
}

int32_t LooseFile::Seek(uint32_t offset, int32_t whence) {
  uint64_t target;
  switch (whence) {
    case SEEK_SET:
      target = offset;
      break;
    case SEEK_CUR:
      // A backward step arrives as a wrapped unsigned offset, and the 32-bit sum wraps it back:
      // position 10 with offset 0xFFFFFFFC (-4) gives 6.
      target = static_cast<uint32_t>(position_ + offset);
      break;
    case SEEK_END:
      if (static_cast<int32_t>(offset) > 0) return -1;
      target = static_cast<uint32_t>(size_ + offset);
      break;
    default:
      return -1;
  }
  // The end itself is a valid target. Stepping back 20 from position 10 wraps to 4294967286, which
  // a 100-byte file refuses here; the position then stays as it was.
  if (!open_ || target > size_) return -1;
  position_ = static_cast<uint32_t>(target);
  return 0;
}

char* LooseFile::Gets(char* buffer, int32_t n) {
  if (!open_ || n <= 0 || position_ >= size_) return nullptr;
  int32_t length = 0;
  char chunk[256];
  while (length + 1 < n) {
    const size_t room = static_cast<size_t>(n - 1 - length);
    const uint32_t at = position_;
    const size_t got = ReadHere(chunk, room < sizeof chunk ? room : sizeof chunk);
    if (got == 0) break;
    const void* newline = std::memchr(chunk, '\n', got);
    const size_t take = newline != nullptr
                            ? static_cast<size_t>(static_cast<const char*>(newline) - chunk) + 1
                            : got;
    std::memcpy(buffer + length, chunk, take);
    length += static_cast<int32_t>(take);
    // ReadHere moved past the whole chunk, so the position is set back to just after the newline:
    // a chunk read at 100 with its newline at index 9 leaves 110.
    position_ = at + static_cast<uint32_t>(take);
    if (newline != nullptr) break;
  }
  // With `n` of 1 the loop never runs and the result is an empty string, not null.
  if (length == 0 && n > 1) return nullptr;
  buffer[length] = '\0';
  return buffer;
}

int32_t LooseFile::Getc() {
  uint8_t byte = 0;
  // The byte is unsigned, so 0xFF comes back as 255 and stays distinct from EOF.
  return ReadHere(&byte, 1) == 1 ? byte : EOF;
}

FILE* LooseFile::GetStdFile() {
  if (!open_) return nullptr;
  FILE* stream = file_->HostStream();
  // Reads here go by absolute offset, so the stream has to be moved to the handle's position
  // before it is handed out.
  if (stream != nullptr && !file_->Seek(position_)) return nullptr;
  return stream;
}

FILE* LooseFile::OpenRangeStream() {
  if (!open_) {
    errno = EBADF;
    return nullptr;
  }
  platform::File* file = file_.get();
  uint32_t copied = 0;
  const uint32_t size = size_;
  // Counts its own progress from offset 0, leaving `position_` alone. `copied` is a local held by
  // reference, so the source is valid only during this call.
  auto source = [file, size, &copied](void* buffer, size_t capacity) -> size_t {
    const uint32_t left = size - copied;
    const size_t want = capacity < left ? capacity : left;
    const size_t got = want != 0 ? file->ReadPositional(copied, buffer, want) : 0;
    copied += static_cast<uint32_t>(got);
    return got;
  };
  return file_->OpenRangeStream(0, size_, source, nullptr);
}

int32_t LooseFile::CloseRef(IFile** pp) {
  Close();
  if (pp != nullptr) *pp = nullptr;
  return 0;
}

void LooseFile::Close() {
  // A second Close stops here, so one open gives the handle back to the pool only once.
  if (!open_) return;
  open_ = false;
  file_.reset();
  listing_.reset();
  name_.clear();
  size_ = 0;
  position_ = 0;
  // Comes last, once the file, listing and name are let go, because the pool may reuse the handle
  // from here on.
  pool_->Release(this);
}

}  // namespace VFS
