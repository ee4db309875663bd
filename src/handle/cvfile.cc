// cvfile.cc - reading one stored file through its package's shared stream.
#include "handle/cvfile.h"

#include <cstring>
#include <new>

#include "handle/handle_pool.h"
#include "handle/verify_reads.h"
#include "package/package.h"
#include "platform/compiler.h"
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
  FILE* stream = lentFile_ != nullptr ? lentFile_->HostStream() : nullptr;
  // On the keeper's thread the stream stands where that thread's last handle call left it (after
  // an open, at the start of this handle's data). On another thread it stands wherever the
  // keeper's handles left it, inside any file: the host gets it where this handle stands, as
  // after the same calls on the keeper's thread.
  if (stream != nullptr && !package_->KeepsStreamPosition() && !lentFile_->Seek(position_)) {
    return nullptr;
  }
  return stream;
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

namespace {

// The data bytes that a handle reads into its window at a time on a thread that does not keep
// the stream; a request of at least this many bytes goes straight into the caller's buffer. The
// window's buffer holds kMostOpenRead bytes: the record and its SpaceBlock, where an open reads
// them together with the first data bytes (Package::OpenReadSize), and then the data.
constexpr uint32_t kWindowBytes = 4096;
static_assert(kSlotOverhead + kWindowBytes <= kMostOpenRead);

// The package's stream for a call that does not keep its position.
using StreamGuard = std::lock_guard<platform::KeeperLock>;

}  // namespace

bool CVFile::Open(uint32_t recordOffset, Package* package, bool byName) {
  package_ = package;
  if (package == nullptr) return false;
  // What could not be read of the record keeps what the handle held (zeros for a closed one).
  Package::OpenedSlot slot;
  slot.record = record_;
  // The record and the first bytes of the data in one read: a small file is then read whole.
  const size_t readSize = package->OpenReadSize(recordOffset);
  if (package->KeepsStreamPosition()) {
    platform::KeeperHold lock(package->streamLock());
    if (!package->OpenSlot(recordOffset, &slot, readSize)) return false;
    if (byName && !Package::CarriesLookedUpName(slot.record)) slot.record = FileRecord{};
    Adopt(slot, package);
    return true;
  }
  if (window_ == nullptr) window_ = std::make_unique<uint8_t[]>(kMostOpenRead);
  size_t got = 0;
  if (!package->OpenSlotPositional(recordOffset, &slot, window_.get(), readSize, &got)) {
    return false;
  }
  if (byName && !Package::CarriesLookedUpName(slot.record)) slot.record = FileRecord{};
  Adopt(slot, package);
  const size_t data = got > kSlotOverhead ? got - kSlotOverhead : 0;
  windowStart_ = dataStart_;
  windowSize_ = static_cast<uint32_t>(data < record_.size ? data : record_.size);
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
  windowSize_ = 0;
  package->HoldForHandle(slot, &hold_);
  StartCheck();
  openOn_.store(package, std::memory_order_release);
}

void CVFile::StartCheck() {
  check_ = Check::kOff;
  if (!VerifyReadsOn() || record_.size == 0 || RecordContentHash(record_) == kNoContentHash) return;
  // A read never throws: a hasher whose memory was refused leaves the handle unchecked.
  if (hasher_ == nullptr) hasher_.reset(new (std::nothrow) ContentHasher);
  if (hasher_ == nullptr || !hasher_->valid()) return;
  hasher_->Reset();
  hashedTo_ = dataStart_;
  check_ = Check::kFeeding;
}

bool CVFile::CheckRead(uint32_t from, const void* bytes, uint32_t to) {
  if (check_ != Check::kFeeding) return check_ != Check::kMismatch;
  if (from > hashedTo_) {
    check_ = Check::kOff;
    return true;
  }
  if (to > hashedTo_) {
    hasher_->Update(static_cast<const uint8_t*>(bytes) + (hashedTo_ - from), to - hashedTo_);
    hashedTo_ = to;
  }
  if (hashedTo_ < DataEnd()) return true;
  check_ = hasher_->StoredValue() == RecordContentHash(record_) ? Check::kOff : Check::kMismatch;
  return check_ == Check::kOff;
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
  if (!open_ || package_ == nullptr || check_ == Check::kMismatch) return 0;
  if (!package_->KeepsStreamPosition()) return ReadPositional(buffer, size, count);
  platform::KeeperHold lock(package_->streamLock());
  return ReadThroughStream(buffer, size, count);
}

uint32_t CVFile::ReadThroughStream(void* buffer, uint32_t size, uint32_t count) {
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
  const uint32_t from = position_;
  if (!stream->ReadAt(position_, buffer, static_cast<size_t>(bytes), &got)) return 0;
  position_ = stream->Tell();
  if (got < bytes && stream->AtEnd()) NoteShortRead();
  if (check_ != Check::kOff && !CheckRead(from, buffer, from + static_cast<uint32_t>(got))) {
    return 0;
  }
  return static_cast<uint32_t>(got / size);
}

uint32_t CVFile::ReadPositional(void* buffer, uint32_t size, uint32_t count) {
  const uint64_t wanted = static_cast<uint64_t>(size) * count;
  const uint32_t remaining = Remaining();
  const uint64_t bytes = wanted < remaining ? wanted : remaining;
  if (bytes == 0) return 0;
  const size_t got = CopyPositional(static_cast<uint8_t*>(buffer), static_cast<size_t>(bytes));
  const uint32_t from = position_;
  position_ += static_cast<uint32_t>(got);
  if (got < bytes) NoteShortRead();
  if (check_ != Check::kOff && !CheckRead(from, buffer, position_)) return 0;
  return static_cast<uint32_t>(got / size);
}

bool CVFile::FillWindow(uint32_t at) {
  platform::File* reader = package_->reader();
  windowSize_ = 0;
  if (reader == nullptr) return false;
  // A read never throws: memory refused for the window ends it as a failed read would.
  if (window_ == nullptr) window_.reset(new (std::nothrow) uint8_t[kMostOpenRead]);
  if (window_ == nullptr) return false;
  const uint32_t rest = DataEnd() - at;
  windowStart_ = at;
  windowSize_ = static_cast<uint32_t>(
      reader->ReadPositional(at, WindowData(), rest < kWindowBytes ? rest : kWindowBytes));
  return windowSize_ != 0;
}

size_t CVFile::CopyPositional(uint8_t* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    const uint32_t at = position_ + static_cast<uint32_t>(done);
    if (WindowHolds(at)) {
      const size_t held = windowStart_ + windowSize_ - at;
      const size_t n = held < size - done ? held : size - done;
      std::memcpy(out + done, WindowData() + (at - windowStart_), n);
      done += n;
      continue;
    }
    const size_t rest = size - done;
    if (size >= kWindowBytes) {
      platform::File* reader = package_->reader();
      return reader != nullptr ? done + reader->ReadPositional(at, out + done, rest) : done;
    }
    if (!FillWindow(at)) break;
  }
  return done;
}

uint32_t CVFile::GetSize() { return record_.size; }

uint64_t CVFile::GetFileTime() { return FileTimeOf(record_); }

uint32_t CVFile::GetStreamOffset() {
  if (!open_ || package_ == nullptr) return 0 - dataStart_;
  StreamGuard lock(package_->streamLock());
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
  if (!open_ || package_ == nullptr) return -1;
  if (!package_->KeepsStreamPosition()) {
    if (package_->reader() == nullptr) return -1;
    position_ = target;
    return 0;
  }
  platform::KeeperHold lock(package_->streamLock());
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
  if (open_ && package_ != nullptr && package_->KeepsStreamPosition()) {
    platform::KeeperHold lock(package_->streamLock());
    if (platform::File* stream = SharedFile()) stream->SeekForRead(position_);
  }
  if (readableEnd_ != 0 && position_ >= readableEnd_) return 1;
  return position_ - dataStart_ >= record_.size ? 1 : 0;
}

char* CVFile::Gets(char* buffer, int32_t n) {
  if (!open_ || package_ == nullptr || check_ == Check::kMismatch) return nullptr;
  const uint32_t from = position_;
  char* line;
  if (!package_->KeepsStreamPosition()) {
    line = GetsPositional(buffer, n);
  } else {
    platform::KeeperHold lock(package_->streamLock());
    line = GetsThroughStream(buffer, n);
  }
  if (line != nullptr && check_ != Check::kOff && !CheckRead(from, buffer, position_)) {
    return nullptr;
  }
  return line;
}

char* CVFile::GetsThroughStream(char* buffer, int32_t n) {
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

char* CVFile::GetsPositional(char* buffer, int32_t n) {
  if (package_->reader() == nullptr) return nullptr;
  const uint32_t remaining = Remaining();
  if (remaining == 0 || n <= 0) return nullptr;
  const uint32_t capacity =
      remaining < static_cast<uint32_t>(n) - 1 ? remaining + 1 : static_cast<uint32_t>(n);
  // fgets: up to capacity - 1 bytes, through the first newline; room for the terminator alone
  // gives an empty string.
  uint32_t length = 0;
  while (length + 1 < capacity) {
    if (!WindowHolds(position_) && !FillWindow(position_)) {
      NoteShortRead();
      if (length == 0) return nullptr;
      break;
    }
    const uint8_t* bytes = WindowData() + (position_ - windowStart_);
    const uint32_t held = windowStart_ + windowSize_ - position_;
    uint32_t take = held < capacity - 1 - length ? held : capacity - 1 - length;
    const void* newline = std::memchr(bytes, '\n', take);
    if (newline != nullptr) take = static_cast<uint32_t>(static_cast<const uint8_t*>(newline) - bytes) + 1;
    std::memcpy(buffer + length, bytes, take);
    length += take;
    position_ += take;
    if (newline != nullptr) break;
  }
  buffer[length] = '\0';
  return buffer;
}

VFS_ALWAYS_INLINE int32_t CVFile::GetcThroughStream() {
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

int32_t CVFile::Getc() {
  if (!open_ || package_ == nullptr) return EOF;
  // The unchecked byte read stays as short as it was: a checked handle takes its own way.
  if (check_ != Check::kOff) return GetcChecked();
  if (!package_->KeepsStreamPosition()) return GetcPositional();
  platform::KeeperHold lock(package_->streamLock());
  return GetcThroughStream();
}

VFS_OUT_OF_LINE int32_t CVFile::GetcChecked() {
  if (check_ == Check::kMismatch) return EOF;
  const uint32_t from = position_;
  int32_t c;
  if (!package_->KeepsStreamPosition()) {
    c = GetcPositional();
  } else {
    platform::KeeperHold lock(package_->streamLock());
    c = GetcThroughStream();
  }
  if (c != EOF && check_ != Check::kOff) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (!CheckRead(from, &byte, position_)) return EOF;
  }
  return c;
}


int32_t CVFile::GetcPositional() {
  if (Remaining() == 0) return EOF;
  if (!WindowHolds(position_) && !FillWindow(position_)) {
    NoteShortRead();
    return EOF;
  }
  return WindowData()[position_++ - windowStart_];
}

void CVFile::Close() {
  Package* package = open_ ? package_ : nullptr;
  // The package is touched first and the handle leaves the active list last: once it is off the
  // list, an Unmount on another thread may destroy the package.
  if (package != nullptr) {
    if (package->KeepsStreamPosition()) {
      platform::KeeperHold lock(package->streamLock());
      ReturnLentStream();
      // Deferred like every seek: whoever looks at the stream next sees it at the saved offset.
      platform::File* stream = package->file();
      if (stream != nullptr && savedStreamPos_ != 0) stream->SeekLater(savedStreamPos_);
    } else if (lentFile_ != nullptr) {
      StreamGuard lock(package->streamLock());
      ReturnLentStream();
    }
  } else {
    ReturnLentStream();
  }
  hold_.Release();
  package_ = nullptr;
  openOn_.store(nullptr, std::memory_order_release);
  std::memset(&record_, 0, sizeof(record_));
  savedStreamPos_ = 0;
  open_ = false;
  position_ = 0;
  dataStart_ = 0;
  walkSteps_ = 0;
  readableEnd_ = 0;
  windowSize_ = 0;
  check_ = Check::kOff;
  temp_.reset();
  // Once on the pool, the handle may be handed out on another thread at once: nothing of it is
  // touched after the release.
  const bool release = inUse_ && pool_ != nullptr;
  inUse_ = false;
  if (release) pool_->Release(this);
}

int64_t CVFile::SyncPosition() {
  if (!open_ || package_ == nullptr) return -1;
  StreamGuard lock(package_->streamLock());
  platform::File* stream = SharedFile();
  if (stream == nullptr) return -1;
  int64_t at = stream->Tell64();
  position_ = static_cast<uint32_t>(at);
  return at;
}

const char* CVFile::GetName() { return record_.name; }

}  // namespace VFS
