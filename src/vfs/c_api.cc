// c_api.cc - the C interface (vfs_c.h): each call converts its arguments and calls the export of
// vfs.h that it names. A vfs_file is an IFile.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "vfs.h"
#include "vfs/last_error.h"
#include "vfs/load_batch.h"
#include "vfs_c.h"

namespace {

// The C codes are the values of VFS::Result.
constexpr int kCodePairs[][2] = {
    {VFS_OK, VFS::kOk},
    {VFS_NO_PACKAGE, VFS::kNoPackage},
    {VFS_NO_ROOT_PREFIX, VFS::kNoRootPrefix},
    {VFS_NOT_STORED, VFS::kNotStored},
    {VFS_SOURCE_UNREADABLE, VFS::kSourceUnreadable},
    {VFS_NO_DIRECTORY, VFS::kNoDirectory},
    {VFS_NOT_WRITABLE, VFS::kNotWritable},
    {VFS_TOO_LARGE, VFS::kTooLarge},
    {VFS_NOT_A_PACKAGE, VFS::kNotAPackage},
    {VFS_IN_USE, VFS::kInUse},
    {VFS_IO_ERROR, VFS::kIoError},
    {VFS_BAD_NAME, VFS::kBadName},
    {VFS_BAD_HANDLE, VFS::kBadHandle},
    {VFS_IN_USE_ELSEWHERE, VFS::kInUseElsewhere},
    {VFS_OUT_OF_MEMORY, VFS::kOutOfMemory},
    {VFS_CONTENT_MISMATCH, VFS::kContentMismatch},
    {VFS_PATCH_WRONG_BASE, VFS::kPatchWrongBase},
    {VFS_NOT_A_PATCH, VFS::kNotAPatch},
};
// Walks the table at compile time and stops at the first pair whose numbers differ, so a mismatch
// breaks the build instead of reaching a C caller. The wrappers rely on this: vfs_stat, for one,
// returns the value of VFS::Stat as it came, with no translation. Only codes listed in kCodePairs
// are compared, so a new code needs its row there.
constexpr bool CodesAgree() {
  for (const auto& pair : kCodePairs) {
    if (pair[0] != pair[1]) return false;
  }
  return true;
}
static_assert(CodesAgree(), "the C interface's codes are the Result codes");

// The load structures are the same in both interfaces, field for field.
#define VFS_SAME_FIELD(c, cpp, field) \
  static_assert(offsetof(c, field) == offsetof(cpp, field), #field " lies where it does in C++")
// Equal sizes matter as well as equal offsets: requests arrive as an array, and after the cast in
// AsRequests the library steps through it by its own element size. With sizes that differed,
// element 0 would still be read correctly and element 1 would not.
static_assert(sizeof(vfs_load_request) == sizeof(VFS::LoadRequest));
static_assert(sizeof(vfs_load_result) == sizeof(VFS::LoadResult));
VFS_SAME_FIELD(vfs_load_request, VFS::LoadRequest, path);
VFS_SAME_FIELD(vfs_load_request, VFS::LoadRequest, package);
VFS_SAME_FIELD(vfs_load_request, VFS::LoadRequest, buffer);
VFS_SAME_FIELD(vfs_load_request, VFS::LoadRequest, capacity);
VFS_SAME_FIELD(vfs_load_request, VFS::LoadRequest, priority);
VFS_SAME_FIELD(vfs_load_request, VFS::LoadRequest, user);
VFS_SAME_FIELD(vfs_load_result, VFS::LoadResult, result);
VFS_SAME_FIELD(vfs_load_result, VFS::LoadResult, size);
VFS_SAME_FIELD(vfs_load_result, VFS::LoadResult, data);
VFS_SAME_FIELD(vfs_load_result, VFS::LoadResult, index);
VFS_SAME_FIELD(vfs_load_result, VFS::LoadResult, user);
#undef VFS_SAME_FIELD
// These two values have no row in kCodePairs, so each is checked by itself.
static_assert(VFS_LOAD_CANCELLED == VFS::kLoadCancelled);
static_assert(VFS_LOAD_BUFFER_TOO_SMALL == VFS::kLoadBufferTooSmall);

// Reinterprets the caller's array in place, with nothing copied or converted. That holds only
// while the size and offset assertions above do; a field added to one of the structures has to be
// added to the other at the same place, with its own VFS_SAME_FIELD line.
const VFS::LoadRequest* AsRequests(const vfs_load_request* requests) {
  return reinterpret_cast<const VFS::LoadRequest*>(requests);
}
// The C type is only another name for the same pointer, so a null batch stays null in both
// directions.
VFS::BatchLoad* AsBatch(vfs_batch* batch) { return reinterpret_cast<VFS::BatchLoad*>(batch); }
vfs_batch* AsCBatch(VFS::BatchLoad* batch) { return reinterpret_cast<vfs_batch*>(batch); }

// A C callback and its context, called with the C view of a result.
struct CCallback {
  // Must not be null, since Call uses it without a test; vfs_load_batch handles a null callback
  // before it makes a CCallback.
  vfs_load_callback callback;
  void* context;
  // Static, so that its address is a plain function pointer the library can hold; `self` is the
  // CCallback that vfs_load_batch passed as the context.
  static void Call(const VFS::LoadResult* result, void* self) {
    auto* c = static_cast<CCallback*>(self);
    c->callback(reinterpret_cast<const vfs_load_result*>(result), c->context);
  }
};

// The cast adjusts nothing, so the pointer has to be one that AsCFile made from an IFile*. A
// pointer to a derived object cast directly to vfs_file* could be a different address.
VFS::IFile* AsIFile(vfs_file* file) { return reinterpret_cast<VFS::IFile*>(file); }
vfs_file* AsCFile(VFS::IFile* file) { return reinterpret_cast<vfs_file*>(file); }

// The C listing is the library's own, under its C name.
VFS::PackageListing* AsListing(vfs_package_listing* listing) {
  return reinterpret_cast<VFS::PackageListing*>(listing);
}
const VFS::PackageListing* AsListing(const vfs_package_listing* listing) {
  return reinterpret_cast<const VFS::PackageListing*>(listing);
}

// Records kBadHandle for a null handle; true when there is one.
bool HandleGiven(vfs_file* file) {
  // Guards the wrappers that call a method on the handle themselves, and those such as vfs_read
  // and vfs_tell that choose their own value for a null handle. Others, vfs_close and vfs_eof
  // among them, pass the pointer on as given.
  if (file == nullptr) VFS::RecordError(VFS::kBadHandle, "null handle");
  return file != nullptr;
}

}  // namespace

extern "C" {

const char* vfs_version(void) { return VFS::GetVersion(); }
int vfs_last_error(void) { return VFS::LastError(); }
const char* vfs_error_text(int code) { return VFS::ErrorText(code); }
const char* vfs_last_error_message(void) { return VFS::LastErrorMessage(); }

int vfs_init(void) { return VFS::InitVFS(); }
void vfs_shutdown(void) { VFS::ShutdownVFS(); }
int vfs_set_package_dir(const char* dir) { return VFS::SetPackageDir(dir); }
const char* vfs_package_dir(void) { return VFS::GetPackageDir(); }
int vfs_mount(const char* path, int priority) { return VFS::MountPackage(path, priority); }
int vfs_unmount(const char* path) { return VFS::UnmountPackage(path); }
int vfs_mount_directory(const char* dir, int priority) {
  return VFS::MountDirectory(dir, priority);
}
int vfs_mount_memory(const void* data, size_t size, const char* name, int priority) {
  return VFS::MountMemory(data, size, name, priority);
}
int vfs_exists(const char* path) { return VFS::FileExist(path) ? 1 : 0; }

vfs_file* vfs_open(const char* path, const char* package) {
  // The mode is fixed, so a C caller can ask only for binary reading.
  return AsCFile(VFS::Hfopen(path, "rb", package));
}

int vfs_close(vfs_file* file) { return VFS::Hfclose(AsIFile(file)); }

size_t vfs_read(vfs_file* file, void* buffer, size_t size, size_t count) {
  if (!HandleGiven(file)) return 0;
  constexpr size_t kMax = std::numeric_limits<uint32_t>::max();
  // Every request goes to Hfread, the empty ones too: they stand the package's stream at the
  // handle's position as any read does. No stored file holds more than kMax bytes, so a larger
  // count reads what a count of kMax reads, and an item larger than kMax reads the rest of the
  // file (as Hfread reads a part item) without completing one.
  if (count > kMax) count = kMax;
  // The result of Hfread is dropped on purpose: it counts items of kMax bytes, while the caller's
  // item is larger and so cannot be complete. The count is cut to 1 because the first oversized
  // item already takes the rest of the file; a count of 0 stays 0.
  if (size > kMax) {
    VFS::Hfread(buffer, static_cast<unsigned int>(kMax), count != 0 ? 1 : 0, AsIFile(file));
    return 0;
  }
  // Both values are at most kMax by now, so the casts lose nothing. Without the limits, a 64-bit
  // count of 0x100000001 would be cut to 1.
  return VFS::Hfread(buffer, static_cast<unsigned int>(size), static_cast<unsigned int>(count),
                     AsIFile(file));
}

int vfs_seek(vfs_file* file, int64_t offset, int whence) {
  if (!HandleGiven(file)) return -1;
  // The target is worked out in 64 bits and handed over as an absolute one: IFile::Seek takes its
  // offset modulo 2^32, which would turn a target past the end into one inside the file.
  constexpr int64_t kMax = std::numeric_limits<uint32_t>::max();
  // No position lies further than kMax from another, so a larger offset cannot land in the file.
  // Refusing it first also keeps the sum below from overflowing, as INT64_MAX added to a position
  // above 0 would.
  if (offset > kMax || offset < -kMax) return -1;
  VFS::IFile* f = AsIFile(file);
  int64_t base;
  switch (whence) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      // The cast undoes the sign of a 32-bit result: position 3000000000 may come back as
      // -1294967296, and is 3000000000 again here.
      base = static_cast<uint32_t>(VFS::Hftell(f));
      break;
    case SEEK_END:
      base = f->GetSize();
      break;
    default:
      return -1;
  }
  const int64_t target = base + offset;
  // The end itself is a valid target. In a file of 100 bytes, SEEK_END with -10 gives 90 and with
  // 0 gives 100, both accepted; with 1 it gives 101 and is refused before Hfseek is called.
  if (target < 0 || target > f->GetSize()) return -1;
  return VFS::Hfseek(f, static_cast<unsigned int>(target), SEEK_SET);
}

// Hftell's position is below 2^32 but may be past 2^31: it is read back as unsigned.
int64_t vfs_tell(vfs_file* file) {
  // The result is 64 bits wide so that positions past 2^31 stay positive and -1 remains free for
  // the null handle.
  if (!HandleGiven(file)) return -1;
  return static_cast<uint32_t>(VFS::Hftell(AsIFile(file)));
}
int vfs_eof(vfs_file* file) { return VFS::Hfeof(AsIFile(file)); }
// The handle comes first here as in the other C calls, but last in Hfgets.
char* vfs_gets(vfs_file* file, char* buffer, int n) {
  return VFS::Hfgets(buffer, n, AsIFile(file));
}
int vfs_getc(vfs_file* file) { return VFS::Hfgetc(AsIFile(file)); }

// An empty file also has size 0; for a null handle the recorded kBadHandle is what tells the
// difference.
uint32_t vfs_size(vfs_file* file) { return HandleGiven(file) ? AsIFile(file)->GetSize() : 0; }
uint64_t vfs_time(vfs_file* file) { return HandleGiven(file) ? AsIFile(file)->GetFileTime() : 0; }
// A null handle gives an empty string rather than a null pointer, so the result can be printed
// without a test.
const char* vfs_name(vfs_file* file) { return HandleGiven(file) ? AsIFile(file)->GetName() : ""; }

FILE* vfs_std_file(vfs_file* file) {
  return HandleGiven(file) ? AsIFile(file)->GetStdFile() : nullptr;
}
uint32_t vfs_stream_offset(vfs_file* file) {
  return HandleGiven(file) ? AsIFile(file)->GetStreamOffset() : 0;
}
int64_t vfs_sync_position(vfs_file* file) {
  return HandleGiven(file) ? AsIFile(file)->SyncPosition() : -1;
}

FILE* vfs_open_stream(const char* path, const char* package) {
  return VFS::OpenStdStream(path, package);
}

vfs_file* vfs_find_first(const char* dir, const char* ext, const char* package) {
  return AsCFile(VFS::FindFileInDir(dir, ext, package));
}

vfs_file* vfs_find_next(vfs_file* file, const char* ext) {
  return AsCFile(VFS::FindNextFileInDir(AsIFile(file), ext));
}

int vfs_enumerate(const char* dir, vfs_enumerate_callback callback, void* context) {
  // Carries the C callback and its context through the single context pointer of Enumerate. It
  // lives on this function's stack, so it may be used only until Enumerate returns.
  struct Forward {
    vfs_enumerate_callback callback;
    void* context;
  } forward{callback, context};
  auto each = [](const VFS::EntryInfo* entry, void* raw) {
    const Forward* to = static_cast<const Forward*>(raw);
    // Copied field by field, so these two records need not share a layout, unlike the load
    // structures. The copy lasts only for this one call: a callback that wants to keep the record
    // must copy it.
    const vfs_entry_info info{entry->name, entry->source, entry->size, entry->fileTime,
                              entry->isDirectory};
    return to->callback(&info, to->context);
  };
  // A null callback is passed on as null, because the lambda would otherwise hide it and then call
  // it. The plus sign turns the lambda into a function pointer, which the conditional needs to
  // have a common type with nullptr.
  return VFS::Enumerate(dir, callback != nullptr ? +each : nullptr, &forward);
}

int vfs_stat(const char* path, vfs_stat_info* info) {
  static_assert(sizeof(vfs_stat_info) == sizeof(VFS::StatInfo) &&
                    offsetof(vfs_stat_info, source) == offsetof(VFS::StatInfo, source),
                "the C stat record is laid out as StatInfo");
  // A null record is left for Stat to judge, so the code returned is the library's own.
  if (info == nullptr) return VFS::Stat(path, nullptr);
  VFS::StatInfo got{};
  const int code = VFS::Stat(path, &got);
  // The caller's record is written only on success; after any other code it holds what it held
  // before.
  if (code == VFS::kOk) std::memcpy(info, &got, sizeof got);
  return code;
}

int vfs_add(const char* path, const char* source, const char* package) {
  return VFS::AddFile(path, source, package);
}

int vfs_delete(const char* path, const char* package) { return VFS::DelFile(path, package); }
void vfs_set_add_message(int on) { VFS::SetAddMessage(on != 0); }
int vfs_set_output_dir(const char* dir) { return VFS::SetOutputDir(dir); }
int vfs_set_durability(int level) { return VFS::SetDurability(level) ? 1 : 0; }
int vfs_durability(void) { return VFS::GetDurability(); }
void vfs_set_verify_reads(int on) { VFS::SetVerifyReads(on != 0); }
int vfs_verify_reads(void) { return VFS::GetVerifyReads() ? 1 : 0; }
int vfs_content_mismatch(vfs_file* file) { return VFS::ContentMismatch(AsIFile(file)) ? 1 : 0; }
int vfs_make_patch(const char* old_package, const char* new_package, const char* patch) {
  return VFS::MakePatch(old_package, new_package, patch);
}
int vfs_apply_patch(const char* target, const char* patch) {
  return VFS::ApplyPatch(target, patch);
}
void vfs_begin_batch(void) { VFS::BeginBatch(); }
int vfs_end_batch(void) { return VFS::EndBatch(); }

int vfs_repair_package(const char* path, unsigned int* cleared, unsigned int* remaining) {
  // Starts at zero, and both counts are handed out whatever the code, so the caller's variables
  // are set even when the repair fails. Either pointer may be null.
  VFS::RepairCounts counts{};
  const int code = VFS::RepairPackage(path, &counts);
  if (cleared != nullptr) *cleared = counts.cleared;
  if (remaining != nullptr) *remaining = counts.remaining;
  return code;
}
vfs_batch* vfs_load_batch(const vfs_load_request* requests, uint64_t count,
                          vfs_load_callback callback, void* context) {
  // Wrapping a null callback would give the library a non-null function that calls through null,
  // so this case goes to LoadBatch with the null visible.
  if (callback == nullptr) {
    return AsCBatch(VFS::LoadBatch(AsRequests(requests), count, nullptr, context));
  }
  // The C callback is called through a trampoline that lives as long as the batch's last call.
  auto call = std::make_shared<CCallback>(CCallback{callback, context});
  // The fourth argument is the raw pointer that Call receives as `self`; the fifth shares
  // ownership of the same object. Without it the CCallback would be destroyed as this function
  // returns, while loads could still be calling it.
  return AsCBatch(
      VFS::StartLoadBatch(AsRequests(requests), count, &CCallback::Call, call.get(), call));
}
uint64_t vfs_load_next(vfs_batch* batch, vfs_load_result* results, uint64_t capacity,
                       int timeout_ms) {
  return VFS::NextLoaded(AsBatch(batch), reinterpret_cast<VFS::LoadResult*>(results), capacity,
                         timeout_ms);
}
uint64_t vfs_load_wait(vfs_batch* batch, int timeout_ms) {
  return VFS::WaitLoadBatch(AsBatch(batch), timeout_ms);
}
int vfs_load_result_of(vfs_batch* batch, uint64_t index, vfs_load_result* result) {
  return VFS::GetLoadResult(AsBatch(batch), index, reinterpret_cast<VFS::LoadResult*>(result)) ? 1
                                                                                               : 0;
}
int vfs_load_cancel(vfs_batch* batch, uint64_t index) {
  return VFS::CancelLoad(AsBatch(batch), index);
}
void vfs_load_cancel_all(vfs_batch* batch) { VFS::CancelLoadBatch(AsBatch(batch)); }
int vfs_load_close(vfs_batch* batch) { return VFS::CloseLoadBatch(AsBatch(batch)); }
int vfs_set_load_workers(int count) { return VFS::SetLoadWorkers(count) ? 1 : 0; }
int vfs_load_workers(void) { return VFS::GetLoadWorkers(); }
int vfs_set_read_mode(int mode, const char* package) { return VFS::SetReadMode(mode, package); }

vfs_view* vfs_view_open(const char* path, const char* package) {
  // The const_cast is there only because the C handle type is not const; nothing here writes to
  // the View through it.
  return reinterpret_cast<vfs_view*>(const_cast<VFS::View*>(VFS::OpenView(path, package)));
}
const void* vfs_view_data(const vfs_view* view) {
  // Null is accepted, so the result of a vfs_view_open that failed can be passed straight in; it
  // gives null data and, below, size 0.
  return view != nullptr ? reinterpret_cast<const VFS::View*>(view)->data : nullptr;
}
uint32_t vfs_view_size(const vfs_view* view) {
  return view != nullptr ? reinterpret_cast<const VFS::View*>(view)->size : 0;
}
int vfs_view_close(vfs_view* view) { return VFS::CloseView(reinterpret_cast<VFS::View*>(view)); }

int vfs_mount_package_locked(const char* path, int priority, int lock, double wait_seconds) {
  // Only the time is set from C, the other two members stay null. The structure is local, so its
  // address is good just for the length of the call.
  const VFS::LockWait wait{wait_seconds, nullptr, nullptr};
  return VFS::MountPackageLocked(path, priority, lock, &wait);
}

int vfs_store_file_in(const char* package, const char* path, const char* source, int* replaced) {
  // A local bool is needed because the C flag is an int. It starts false, so *replaced becomes 0
  // when StoreFileIn does not set it, and it is written whatever the code.
  bool was = false;
  const int code = VFS::StoreFileIn(package, path, source, &was);
  if (replaced != nullptr) *replaced = was ? 1 : 0;
  return code;
}

int vfs_set_stored_file_time(const char* package, const char* path, unsigned long long file_time) {
  return VFS::SetStoredFileTime(package, path, file_time);
}

int vfs_create_stored_directory(const char* package, const char* dir) {
  return VFS::CreateStoredDirectory(package, dir);
}

int vfs_delete_stored_file(const char* package, const char* path) {
  return VFS::DeleteStoredFile(package, path);
}

int vfs_open_package_listing(const char* package, vfs_package_listing** listing) {
  VFS::PackageListing* made = nullptr;
  // A null `listing` is passed on as null, so that the library sees the missing argument instead
  // of making a listing nobody could close.
  const int code = VFS::OpenPackageListing(package, listing != nullptr ? &made : nullptr);
  // Written on failure too: `made` starts null, so *listing is null unless the library set it, and
  // an old pointer kept there is overwritten.
  if (listing != nullptr) *listing = reinterpret_cast<vfs_package_listing*>(made);
  return code;
}

void vfs_close_package_listing(vfs_package_listing* listing) {
  VFS::ClosePackageListing(AsListing(listing));
}

const char* vfs_listed_root_prefix(const vfs_package_listing* listing) {
  return VFS::ListedRootPrefix(AsListing(listing));
}

size_t vfs_listed_directory_count(const vfs_package_listing* listing) {
  return VFS::ListedDirectoryCount(AsListing(listing));
}

const char* vfs_listed_directory(const vfs_package_listing* listing, size_t i) {
  return VFS::ListedDirectory(AsListing(listing), i);
}

unsigned long long vfs_listed_file_count(const vfs_package_listing* listing) {
  return VFS::ListedFileCount(AsListing(listing));
}

unsigned vfs_stored_record_of(vfs_file* file) { return VFS::StoredRecordOf(AsIFile(file)); }

int vfs_find_listed_record(vfs_package_listing* listing, const char* path, unsigned* record) {
  return VFS::FindListedRecord(AsListing(listing), path, record);
}

vfs_file* vfs_open_listed_record(vfs_package_listing* listing, unsigned record) {
  // The result is an ordinary vfs_file, of the same type as one from vfs_open.
  return AsCFile(VFS::OpenListedRecord(AsListing(listing), record));
}

}  // extern "C"
