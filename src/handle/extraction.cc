// extraction.cc - GetStdFile: a plain FILE stream for an open stored file.
//
// Decoders that take only a FILE cannot read through a handle, so stored images and textures are
// copied into a numbered file in the output directory (handle/output_dir.h; the current directory
// unless the host names another) and the host gets that file's stream. Every
// other stored file is handed out as the package's shared stream, as it stands.
#include "handle/extraction.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "handle/cvfile.h"
#include "handle/output_dir.h"
#include "package/package.h"
#include "platform/env.h"

namespace VFS {

namespace {

// ".png" files are copied only when their data starts at this offset or later.
constexpr uint32_t kPngDataStartBound = 0x7EFFFFFF;
constexpr const char* kPngSubstring = ".png";
// Copied wherever their data lies; tested after ".png", in this order.
constexpr const char* kAlwaysCopied[] = {".jpg", ".jpeg", ".dds", ".bmp", ".tga", ".bp3",
                                         ".ch3", ".dm3",  ".an3", ".at3", ".ac3"};

constexpr char kLogPath[] = "vfs.log";
// The two log lines are GBK (code page 936) bytes; each prefix is followed by the stored name and
// a newline.
// "error!生成临时文件异常 %s\n": the temporary file could not be created.
constexpr char kTemporaryFailedPrefix[] =
    "error!\xc9\xfa\xb3\xc9\xc1\xd9\xca\xb1\xce\xc4\xbc\xfe\xd2\xec\xb3\xa3 ";
// "error!本地磁盘生成临时文件异常 %s\n": the fallback file on disk could not be created either.
constexpr char kFallbackFailedPrefix[] =
    "error!\xb1\xbe\xb5\xd8\xb4\xc5\xc5\xcc\xc9\xfa\xb3\xc9\xc1\xd9\xca\xb1\xce\xc4\xbc\xfe\xd2"
    "\xec\xb3\xa3 ";

// The copy buffer: null exactly when g_scratchSize is 0. Plain pointers, so that a release after
// static destruction has begun is still safe.
uint8_t* g_scratch = nullptr;
uint32_t g_scratchSize = 0;
// Names passed over in a row, at most, because they are taken before a creation counts as failed:
// the search for a free name ends even in a directory that holds every number.
constexpr uint32_t kMaxTakenNames = 4096;
// Temporary files named so far in this process. Never reset; after 2^31 - 1 names it wraps to
// negative numbers rather than overflowing.
int32_t g_tempCounter = 0;

// Held by every copy and by the release of the copy buffer. Never destroyed, like the buffer.
std::mutex& CopyMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}

bool IsCopiedName(const char* name, uint32_t dataStart) {
  if (dataStart >= kPngDataStartBound && std::strstr(name, kPngSubstring) != nullptr) return true;
  for (const char* substring : kAlwaysCopied) {
    if (std::strstr(name, substring) != nullptr) return true;
  }
  return false;
}

void FreeScratch() {
  delete[] g_scratch;
  g_scratch = nullptr;
  g_scratchSize = 0;
}

// Makes the buffer hold at least `bytes`; a too-small buffer is released before the new one is
// allocated. False (and no buffer) when the allocation fails.
bool ReserveScratch(uint32_t bytes) {
  if (g_scratchSize >= bytes) return true;
  FreeScratch();
  g_scratch = new (std::nothrow) uint8_t[bytes];
  if (g_scratch == nullptr) return false;
  g_scratchSize = bytes;
  return true;
}

std::string NextTempName() {
  g_tempCounter = static_cast<int32_t>(static_cast<uint32_t>(g_tempCounter) + 1u);
  return std::to_string(g_tempCounter);
}

// Appends one line to the log; a log that cannot be opened loses the line.
void AppendToLog(const char* prefix, const char* storedName) {
  std::unique_ptr<platform::File> log =
      platform::CurrentEnv()->Open(InOutputDirectory(kLogPath), "a");
  if (log == nullptr) return;
  std::string line = prefix;
  line += storedName;
  line += '\n';
  log->Write(line.data(), line.size());
}

}  // namespace

void ReleaseExtractionBuffer() {
  std::lock_guard<std::mutex> copying(CopyMutex());
  FreeScratch();
}

uint32_t ExtractionBufferSize() { return g_scratchSize; }

FILE* CVFile::GetStdFile() try {
  if (!open_ || package_ == nullptr) return nullptr;
  std::lock_guard<platform::KeeperLock> lock(package_->streamLock());
  if (!IsCopiedName(GetName(), dataStart_)) return HostStream();
  // One copy at a time in the process: they share the copy buffer and the numbering.
  std::lock_guard<std::mutex> copying(CopyMutex());
  return ExtractToTemp();
} catch (const std::bad_alloc&) {
  return nullptr;  // memory for the copy's name or its bookkeeping was refused
}

// The copy always holds the stored file from its first byte, whatever the handle's position, and
// leaves the handle at the end of the data. A record whose size runs past the end of the package
// is copied as far as the package goes.
FILE* CVFile::ExtractToTemp() {
  platform::File* shared = SharedFile();
  if (shared == nullptr) return nullptr;
  uint64_t packageSize = shared->Size();
  uint64_t held = packageSize > dataStart_ ? packageSize - dataStart_ : 0;
  uint32_t length = held < GetSize() ? static_cast<uint32_t>(held) : GetSize();
  if (!ReserveScratch(std::min(length, kExtractionChunkBytes))) return nullptr;

  // The number is used up even when no file can be made under it. A name that is already taken
  // in the current directory (a host's own file "1", say) is passed over for the next number, so
  // that a copy never opens anything that was there.
  std::string tempName = NextTempName();
  temp_.reset();
  platform::Env* env = package_->env();
  std::unique_ptr<platform::File> temp;
  bool taken = false;
  for (uint32_t tries = 0; tries < kMaxTakenNames; ++tries) {
    temp = env->CreateNew(InOutputDirectory(tempName), platform::TempFileKind::kTemporary, &taken);
    if (!taken) break;
    tempName = NextTempName();
  }
  if (temp == nullptr) {
    AppendToLog(kTemporaryFailedPrefix, GetName());
    for (uint32_t tries = 0; tries < kMaxTakenNames; ++tries) {
      temp = env->CreateNew(InOutputDirectory(tempName), platform::TempFileKind::kFallback, &taken);
      if (!taken) break;
      tempName = NextTempName();
    }
  }
  if (temp == nullptr) {
    AppendToLog(kFallbackFailedPrefix, GetName());
    return nullptr;
  }

  uint32_t savedPosition = position_;
  position_ = dataStart_;
  bool ok = true;
  for (uint32_t copied = 0; ok && copied < length;) {
    uint32_t chunk = std::min(length - copied, g_scratchSize);
    ok = Read(g_scratch, 1, chunk) == chunk && temp->Write(g_scratch, chunk);
    copied += chunk;
  }
  ok = ok && temp->Flush();
  if (!ok) {
    // A copy that is not the stored file is not handed out. A fallback file keeps what was written.
    temp.reset();
    position_ = savedPosition;
    return nullptr;
  }
  position_ = DataEnd();
  temp->Rewind();
  temp_ = std::move(temp);
  return temp_->HostStream();
}

}  // namespace VFS
