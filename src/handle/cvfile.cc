// cvfile.cc - reading one stored file through its package's shared stream.
#include "handle/cvfile.h"

#include <cstring>

#include "handle/handle_pool.h"
#include "package/package.h"
#include "platform/env.h"

namespace VFS {

CVFile::~CVFile() {
  // The shared stream is not sought back: destruction leaves the package's stream alone.
  if (pool_ != nullptr) pool_->Forget(this);
  inUse_ = false;
  temp_.reset();
}

platform::File* CVFile::SharedFile() const {
  return open_ && package_ != nullptr ? package_->file() : nullptr;
}

FILE* CVFile::HostStream() {
  platform::File* shared = SharedFile();
  if (shared == nullptr) return nullptr;
  if (lentFile_ != shared) {
    ReturnLentStream();
    lentFile_ = package_->LendStream();
  }
  return lentFile_ != nullptr ? lentFile_->HostStream() : nullptr;
}

void CVFile::ReturnLentStream() {
  if (lentFile_ != nullptr && package_ != nullptr) package_->ReturnStream(lentFile_);
  lentFile_ = nullptr;
}

uint32_t CVFile::Remaining() const {
  uint32_t end = readableEnd_ != 0 && readableEnd_ < DataEnd() ? readableEnd_ : DataEnd();
  if (position_ < dataStart_ || position_ >= end) return 0;
  return end - position_;
}

bool CVFile::Open(uint32_t recordOffset, Package* package) {
  package_ = package;
  if (package == nullptr) return false;
  // What could not be read of the record keeps what the handle held (zeros for a closed one).
  Package::OpenedSlot slot;
  slot.record = record_;
  if (!package->OpenSlot(recordOffset, &slot)) return false;
  Adopt(slot, package);
  return true;
}

void CVFile::Adopt(const Package::OpenedSlot& slot, Package* package) {
  package_ = package;
  open_ = true;
  readableEnd_ = 0;
  record_ = slot.record;
  dataStart_ = slot.dataStart;
  savedStreamPos_ = slot.savedPosition;
  walkSteps_ = slot.walkSteps;
  position_ = dataStart_;
  package->HoldForHandle(slot, &hold_);
}

Package::OpenedSlot CVFile::slot() const {
  Package::OpenedSlot slot;
  slot.record = record_;
  slot.dataStart = dataStart_;
  slot.savedPosition = savedStreamPos_;
  slot.walkSteps = walkSteps_;
  return slot;
}

uint32_t CVFile::Read(void* buffer, uint32_t size, uint32_t count) {
  platform::File* stream = SharedFile();
  if (stream == nullptr) return 0;
  uint64_t wanted = static_cast<uint64_t>(size) * count;
  uint32_t remaining = Remaining();
  uint64_t bytes = wanted < remaining ? wanted : remaining;
  // A read that delivers nothing still stands the stream at the handle's position, like any read.
  if (bytes == 0) {
    stream->SeekForRead(position_);
    return 0;
  }
  size_t got = 0;
  if (!stream->ReadAt(position_, buffer, static_cast<size_t>(bytes), &got)) return 0;
  position_ = stream->Tell();
  if (got < bytes && stream->AtEnd()) NoteShortRead();
  return static_cast<uint32_t>(got / size);
}

uint32_t CVFile::GetSize() { return record_.size; }

uint64_t CVFile::GetFileTime() { return FileTimeOf(record_); }

uint32_t CVFile::GetStreamOffset() {
  platform::File* stream = SharedFile();
  return (stream ? stream->Tell() : 0) - dataStart_;
}

int32_t CVFile::Tell() { return static_cast<int32_t>(position_ - dataStart_); }

int32_t CVFile::Seek(uint32_t offset, int32_t whence) {
  uint32_t target;
  switch (whence) {
    case SEEK_SET:
      target = dataStart_ + offset;
      break;
    case SEEK_CUR:
      target = position_ + offset;
      break;
    case SEEK_END:
      if (static_cast<int32_t>(offset) > 0) return -1;
      target = DataEnd() + offset;
      break;
    default:
      return -1;
  }
  // The end of the data is an accepted target; a rejected one leaves the position as it was.
  if (target > DataEnd() || target < dataStart_) return -1;
  platform::File* stream = SharedFile();
  if (stream == nullptr || !stream->SeekLater(target)) return -1;
  position_ = stream->Tell();
  return 0;
}

int32_t CVFile::CloseRef(IFile** pp) {
  if (pp != nullptr && *pp != nullptr) {
    (*pp)->Close();
    *pp = nullptr;
  }
  return 0;
}

int32_t CVFile::Eof() {
  if (platform::File* stream = SharedFile()) stream->SeekForRead(position_);
  if (readableEnd_ != 0 && position_ >= readableEnd_) return 1;
  return position_ - dataStart_ >= record_.size ? 1 : 0;
}

char* CVFile::Gets(char* buffer, int32_t n) {
  platform::File* stream = SharedFile();
  if (stream == nullptr || !stream->SeekForRead(position_)) return nullptr;
  uint32_t remaining = Remaining();
  if (remaining == 0 || n <= 0) return nullptr;
  // The line read takes at most capacity - 1 bytes: never more than remain in the stored file.
  int32_t capacity =
      remaining < static_cast<uint32_t>(n) - 1 ? static_cast<int32_t>(remaining) + 1 : n;
  char* line = stream->ReadLine(buffer, capacity);
  position_ = stream->Tell();
  if (stream->AtEnd() && Remaining() != 0) NoteShortRead();
  return line;
}

int32_t CVFile::Getc() {
  platform::File* stream = SharedFile();
  if (stream == nullptr) return EOF;
  if (Remaining() == 0) {
    stream->SeekForRead(position_);
    return EOF;
  }
  int c = stream->ReadByteAt(&position_);
  if (c == platform::kSeekFailed) return EOF;
  if (c == EOF && stream->AtEnd()) NoteShortRead();
  return c;
}

void CVFile::Close() {
  if (inUse_ && pool_ != nullptr) pool_->Release(this);
  platform::File* stream = SharedFile();
  ReturnLentStream();
  hold_.Release();
  package_ = nullptr;
  std::memset(&record_, 0, sizeof(record_));
  // Deferred like every seek: whoever looks at the stream next sees it at the saved offset.
  if (stream != nullptr && savedStreamPos_ != 0) stream->SeekLater(savedStreamPos_);
  savedStreamPos_ = 0;
  open_ = false;
  position_ = 0;
  dataStart_ = 0;
  inUse_ = false;
  walkSteps_ = 0;
  readableEnd_ = 0;
  temp_.reset();
}

int64_t CVFile::SyncPosition() {
  platform::File* stream = SharedFile();
  if (stream == nullptr) return -1;
  int64_t at = stream->Tell64();
  position_ = static_cast<uint32_t>(at);
  return at;
}

const char* CVFile::GetName() { return record_.name; }

}  // namespace VFS
