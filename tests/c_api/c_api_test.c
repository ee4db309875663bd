/* c_api_test.c - a C host of the C interface: it mounts a base and a patch package, reads the
 * patched file from the patch, lists a directory, adds and deletes a file, reports a missing file
 * with its reason, views a file in place, and goes through every other call once. Compiled as C99.
 *
 * Usage: c_api_test BASE_PAK PATCH_PAK (see run_c_api_test.sh for their contents). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vfs_c.h"

/* main calls the test functions in a fixed order, and they share the library's process-wide state:
   the packages that test_patch_wins mounts serve the tests after it, until test_stream_and_unmount
   takes the patch away. The order therefore matters, since stored files, directories and settings
   left by one test are visible to the next. A failed CHECK prints its place, adds to g_failures
   and lets the run go on, and main turns the count into the exit code. A test returns early where
   a NULL handle would leave nothing to check. */
static int g_failures = 0;

/* The do/while (0) makes the macro a single statement, so it can be the body of an unbraced for or
   if. The condition is evaluated once, which lets checks contain calls that move a file position
   or change a package. */
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: CHECK failed: %s\n", __FILE__, __LINE__, #cond); \
      ++g_failures;                                                            \
    }                                                                          \
  } while (0)

/* Reads the whole stored file `path` into `buffer` (NUL-terminated); the bytes read, or -1. */
static long read_all(const char* path, char* buffer, size_t capacity) {
  size_t got;
  vfs_file* file = vfs_open(path, NULL);
  if (file == NULL) return -1;
  /* One byte is held back for the NUL, so capacity must be at least 1: with 0 the subtraction
     would wrap to a huge count. A file longer than capacity - 1 is cut off without a sign of it. */
  got = vfs_read(file, buffer, 1, capacity - 1);
  buffer[got] = '\0';
  vfs_close(file);
  return (long)got;
}

/* Whether `package` (NULL: any) holds `path`; the handle is closed again. */
static int opens(const char* path, const char* package) {
  vfs_file* file = vfs_open(path, package);
  vfs_close(file);
  return file != NULL;
}

static void test_errors_and_version(void) {
  CHECK(strlen(vfs_version()) >= 5);
  CHECK(strcmp(vfs_error_text(VFS_NOT_STORED), "not stored") == 0);
  CHECK(strcmp(vfs_error_text(12345), "unknown error") == 0);
  CHECK(vfs_mount("no-such.pak", 0) == VFS_NO_PACKAGE);
  /* The last error is read directly after the failing call, before another call can record its
     own. */
  CHECK(vfs_last_error() == VFS_NO_PACKAGE);
  CHECK(strstr(vfs_last_error_message(), "no such file") != NULL);
  CHECK(vfs_mount(NULL, 0) == VFS_BAD_NAME);
  /* A bad handle yields 0 bytes, the same as a read at the end of a file; the last error is what
     tells the two apart. */
  CHECK(vfs_read(NULL, NULL, 1, 1) == 0);
  CHECK(vfs_last_error() == VFS_BAD_HANDLE);
  CHECK(vfs_size(NULL) == 0 && strcmp(vfs_name(NULL), "") == 0 && vfs_time(NULL) == 0);
}

static void test_patch_wins(const char* base, const char* patch) {
  char text[256];
  CHECK(vfs_mount(base, 0) == VFS_OK);
  /* The higher number wins: 10 against the base's 0 puts the patch first in the search, so
     data/level.txt comes from it. Both packages stay mounted for the tests that follow. */
  CHECK(vfs_mount(patch, 10) == VFS_OK);
  CHECK(read_all("data/level.txt", text, sizeof text) > 0);
  CHECK(strcmp(text, "patched level\n") == 0);
  /* Upper case and a backslash reach the same stored file as data/base_only.txt, and the search
     falls through to the base because the patch lacks it. */
  CHECK(read_all("DATA\\base_only.txt", text, sizeof text) > 0);
  CHECK(strcmp(text, "only in base\n") == 0);
  CHECK(vfs_exists("data/level.txt") == 1);
  CHECK(opens("data/level.txt", base)); /* the base copy is still there */
}

static void test_handle_calls(void) {
  char line[64];
  vfs_file* file = vfs_open("docs/readme.txt", NULL);
  CHECK(file != NULL);
  if (file == NULL) return;
  CHECK(vfs_size(file) == 12); /* "line1\nline2\n" */
  /* The name comes back with backslashes, although the file was opened with a forward slash. */
  CHECK(strcmp(vfs_name(file), "docs\\readme.txt") == 0);
  CHECK(vfs_time(file) != 0);
  CHECK(vfs_gets(file, line, sizeof line) == line && strcmp(line, "line1\n") == 0);
  /* The six bytes of "line1\n" are consumed, so the next character, at offset 6, is the 'l' of
     "line2". */
  CHECK(vfs_tell(file) == 6);
  CHECK(vfs_getc(file) == 'l');
  /* Two before the end of 12 bytes is offset 10, the '2'; reading it moves the position to 11,
     which the next check relies on. */
  CHECK(vfs_seek(file, -2, SEEK_END) == 0 && vfs_getc(file) == '2');
  /* A seek to before the start fails and leaves the position where it was. */
  CHECK(vfs_seek(file, -1, SEEK_SET) == -1 && vfs_tell(file) == 11);
  /* From 11 one step reaches 12, the end. vfs_eof reports it at once, without a read having to
     fail first as with feof. */
  CHECK(vfs_seek(file, 1, SEEK_CUR) == 0 && vfs_eof(file) == 1 && vfs_getc(file) == EOF);
  CHECK(vfs_gets(file, line, sizeof line) == NULL);
  CHECK(vfs_std_file(file) != NULL); /* the shared stream: not closed by the host */
  CHECK(vfs_sync_position(file) >= 0 && vfs_stream_offset(file) <= 12);
  CHECK(vfs_unmount("no-such.pak") == VFS_NO_PACKAGE);
  CHECK(vfs_close(file) == 0);
}

static void test_listing(void) {
  int level = 0, base_only = 0, others = 0;
  vfs_file* file;
  /* The loop closes no handle itself: each one is passed back to vfs_find_next, and NULL ends the
     walk. */
  for (file = vfs_find_first("data/", NULL, NULL); file != NULL; file = vfs_find_next(file, NULL)) {
    if (strcmp(vfs_name(file), "data\\level.txt") == 0) {
      ++level;
    } else if (strcmp(vfs_name(file), "data\\base_only.txt") == 0) {
      ++base_only;
    } else {
      ++others;
    }
  }
  CHECK(level == 2 && base_only == 1 && others == 0); /* one level.txt in each package */
  file = vfs_find_first("data/", "bin", NULL);
  CHECK(file == NULL && vfs_last_error() == VFS_NOT_STORED);
}

/* Totals that count_entry adds to through the context pointer. The caller zeroes them, since the
   callback only increments. */
struct seen {
  int level_files, data_dirs, calls;
};

/* Returns 0 for each entry, and the walk goes on after it, as the expected totals of two calls
   show. */
static int count_entry(const vfs_entry_info* entry, void* context) {
  struct seen* seen = (struct seen*)context;
  ++seen->calls;
  if (strcmp(entry->name, "level.txt") == 0 && !entry->is_directory) ++seen->level_files;
  if (strcmp(entry->name, "data") == 0 && entry->is_directory) ++seen->data_dirs;
  return 0;
}

static void test_enumerate_and_stat(void) {
  struct seen data = {0, 0, 0}, root = {0, 0, 0};
  vfs_stat_info info;
  CHECK(vfs_enumerate("data", count_entry, &data) == VFS_OK);
  /* Unlike the vfs_find_first walk, which meets level.txt once per package, the enumeration merges
     the packages and reports a name once. */
  CHECK(data.level_files == 1 && data.calls == 2); /* level.txt once, base_only.txt */
  CHECK(vfs_enumerate("", count_entry, &root) == VFS_OK);
  CHECK(root.data_dirs == 1 && root.calls == 2); /* data, docs */
  CHECK(vfs_enumerate("nowhere/", count_entry, &root) == VFS_NOT_STORED);
  CHECK(vfs_stat("data/level.txt", &info) == VFS_OK);
  /* "patched level" and its newline make 14 bytes. The source check needs the patch package's path
     to contain patch.pak. */
  CHECK(info.size == 14 && !info.is_directory && strstr(info.source, "patch.pak") != NULL);
  CHECK(vfs_stat("docs/", &info) == VFS_OK && info.is_directory);
  CHECK(vfs_stat("data/none", &info) == VFS_NOT_STORED);
  CHECK(vfs_stat("data", NULL) == VFS_BAD_NAME);
  CHECK(vfs_mount_directory("no/such/dir", 1) == VFS_NO_PACKAGE);
  /* 13 is the length of the text without its NUL. */
  CHECK(vfs_mount_memory("not a package", 13, "bad.pak", 1) == VFS_NOT_A_PACKAGE);
}

static void test_add_and_delete(const char* patch) {
  char text[64];
  FILE* local = fopen("new.txt", "wb");
  CHECK(local != NULL);
  if (local == NULL) return;
  fputs("added\n", local);
  /* Closing flushes the buffered text, so that vfs_add finds all six bytes in the file. */
  fclose(local);
  vfs_set_add_message(0);
  CHECK(vfs_add("data/new.txt", "new.txt", patch) == VFS_OK);
  CHECK(read_all("data/new.txt", text, sizeof text) == 6 && strcmp(text, "added\n") == 0);
  CHECK(opens("data/new.txt", patch));
  CHECK(vfs_add("data/other.txt", "missing-source.txt", patch) == VFS_SOURCE_UNREADABLE);
  CHECK(vfs_last_error() == VFS_SOURCE_UNREADABLE);
  CHECK(vfs_durability() == VFS_DURABILITY_FULL);
  /* The setter answers 1 for accepted and 0 for refused, not a VFS_ result code. A refused value
     is followed by a valid one, whose effect is then read back. */
  CHECK(vfs_set_durability(VFS_DURABILITY_FULL + 1) == 0);
  CHECK(vfs_set_durability(VFS_DURABILITY_ORDERED) == 1);
  CHECK(vfs_durability() == VFS_DURABILITY_ORDERED);
  vfs_begin_batch();
  CHECK(vfs_add("data/batched.txt", "new.txt", patch) == VFS_OK);
  CHECK(vfs_end_batch() == VFS_OK);
  CHECK(opens("data/batched.txt", patch));
  /* Back to full durability, so that the deletes below and the later tests do not run with the
     ordered setting. */
  CHECK(vfs_set_durability(VFS_DURABILITY_FULL) == 1);
  CHECK(vfs_delete("data/batched.txt", NULL) == VFS_OK);
  CHECK(vfs_delete("data/new.txt", NULL) == VFS_OK);
  CHECK(vfs_exists("data/new.txt") == 0);
  /* The result is VFS_NO_PACKAGE and not VFS_NOT_STORED because the package is looked up by the
     path, and by now none holds it. */
  CHECK(vfs_delete("data/new.txt", NULL) == VFS_NO_PACKAGE);
  remove("new.txt");
}

static void test_named_package(const char* base) {
  /* Neither 0 nor 1, so the checks below prove that the call wrote the flag. */
  int replaced = 7;
  FILE* local = fopen("named.txt", "wb");
  CHECK(local != NULL);
  if (local == NULL) return;
  fputs("named\n", local);
  fclose(local);
  CHECK(vfs_mount_package_locked(base, 0, 99, 0) == VFS_BAD_NAME);
  /* Into the base package, though the patch comes first in the search order. */
  CHECK(vfs_store_file_in(base, "data/named.txt", "named.txt", &replaced) == VFS_OK);
  CHECK(replaced == 0);
  CHECK(vfs_store_file_in(base, "data/named.txt", "named.txt", &replaced) == VFS_OK);
  CHECK(replaced == 1);
  CHECK(opens("data/named.txt", base));
  CHECK(vfs_set_stored_file_time(base, "data/named.txt", 5) == VFS_OK);
  CHECK(vfs_set_stored_file_time(base, "data/none.txt", 5) == VFS_NOT_STORED);
  /* This directory is not removed again. test_enumerate_and_stat, which expects exactly two
     entries in data, runs earlier. */
  CHECK(vfs_create_stored_directory(base, "data/empty") == VFS_OK);
  /* With the package named, a missing file is VFS_NOT_STORED; vfs_delete, which searches for the
     owner, answers VFS_NO_PACKAGE. */
  CHECK(vfs_delete_stored_file(base, "data/none.txt") == VFS_NOT_STORED);
  CHECK(vfs_delete_stored_file(base, "data/named.txt") == VFS_OK);
  CHECK(vfs_store_file_in(NULL, "data/named.txt", "named.txt", NULL) == VFS_NO_PACKAGE);
  remove("named.txt");
}

static void test_package_listing(const char* base) {
  vfs_package_listing* listing = NULL;
  unsigned record = 0;
  vfs_file* file = vfs_open("data/base_only.txt", base);
  CHECK(file != NULL);
  if (file == NULL) return;
  CHECK(vfs_open_package_listing("none.pak", &listing) == VFS_NO_PACKAGE && listing == NULL);
  CHECK(vfs_open_package_listing(base, &listing) == VFS_OK);
  CHECK(vfs_listed_directory_count(listing) > 0 && vfs_listed_file_count(listing) > 0);
  /* The directory at index 0 is the root, whose name is empty. */
  CHECK(strcmp(vfs_listed_directory(listing, 0), "") == 0);
  CHECK(vfs_find_listed_record(listing, "data/base_only.txt", &record) == VFS_OK);
  /* The listing and an open handle must give the same number for one stored file; the handle is
     therefore still open here. */
  CHECK(record != 0 && record == vfs_stored_record_of(file));
  vfs_close(file);
  file = vfs_open_listed_record(listing, record);
  CHECK(file != NULL);
  if (file != NULL) vfs_close(file);
  /* One past a valid record number is not a record itself, so the open is refused. */
  CHECK(vfs_open_listed_record(listing, record + 1) == NULL);
  CHECK(vfs_last_error() == VFS_NOT_STORED);
  vfs_close_package_listing(listing);
}

static void test_missing_file(void) {
  vfs_file* file = vfs_open("data/missing.txt", NULL);
  CHECK(file == NULL);
  CHECK(vfs_last_error() == VFS_NOT_STORED);
  /* The message quotes the path as the caller wrote it, with its forward slash. */
  CHECK(strcmp(vfs_last_error_message(), "not stored: data/missing.txt") == 0);
  printf("reported: %s\n", vfs_last_error_message());
}

/* Counts the completions that the library's threads report. */
static void count_completion(const vfs_load_result* result, void* context) {
  (void)result;
  ++*(int*)context; /* one thread: vfs_set_load_workers(1) */
}

static void test_load_batch(void) {
  char own[4];
  int called = 0;
  uint64_t i;
  vfs_load_result result;
  vfs_load_result taken[4];
  vfs_load_request requests[4] = {
      {"data/level.txt", NULL, NULL, 0, 0, NULL},
      {"DATA\\base_only.txt", NULL, NULL, 0, 5, NULL},
      {"data/missing.txt", NULL, NULL, 0, 0, NULL},
      {"data/level.txt", NULL, NULL, 0, 0, NULL},
  };
  vfs_batch* batch;
  requests[3].buffer = own;
  requests[3].capacity = sizeof own;
  CHECK(vfs_set_load_workers(0) == 0);
  /* A single worker makes the start order predictable and lets count_completion increment its
     counter without a lock. */
  CHECK(vfs_set_load_workers(1) == 1 && vfs_load_workers() == 1);
  /* The library's thread writes to called and the fourth request is given own as its buffer, so
     both locals must outlive the batch's work. */
  batch = vfs_load_batch(requests, 4, count_completion, &called);
  CHECK(batch != NULL);
  if (batch == NULL) return;
  CHECK(vfs_load_wait(batch, -1) == 0);
  /* Failed requests are reported too: the missing file and the small buffer count among the four. */
  CHECK(called == 4);
  CHECK(vfs_load_result_of(batch, 0, &result) == 1);
  CHECK(result.result == VFS_OK && result.size == 14 &&
        memcmp(result.data, "patched level\n", 14) == 0);
  CHECK(vfs_load_result_of(batch, 1, &result) == 1 && result.result == VFS_OK && result.size == 13);
  CHECK(vfs_load_result_of(batch, 2, &result) == 1 && result.result == VFS_NOT_STORED);
  CHECK(vfs_load_result_of(batch, 3, &result) == 1 && result.result == VFS_LOAD_BUFFER_TOO_SMALL);
  /* The size is the 14 bytes needed, not the 4 available, so a caller can learn how large a buffer
     to provide. */
  CHECK(result.size == 14 && result.data == own);
  CHECK(vfs_load_result_of(batch, 4, &result) == 0);
  /* With one thread the request of priority 5 starts first. */
  CHECK(vfs_load_next(batch, taken, 4, 0) == 4 && taken[0].index == 1);
  /* The remaining requests come in index order with 1 left out: i = 1 gives 0, i = 2 gives 2 and i
     = 3 gives 3. */
  for (i = 1; i < 4; ++i) CHECK(taken[i].index == i - 1 + (i > 1));
  /* The request has already finished, so there is nothing left to cancel. */
  CHECK(vfs_load_cancel(batch, 0) == VFS_IN_USE);
  vfs_load_cancel_all(batch);
  CHECK(vfs_load_close(batch) == VFS_OK);
  CHECK(strcmp(vfs_error_text(VFS_LOAD_CANCELLED), "cancelled") == 0);
  CHECK(vfs_set_load_workers(4) == 1);
}

static void test_views_and_read_mode(const char* patch) {
  vfs_view* view = vfs_view_open("data/level.txt", NULL);
  CHECK(view != NULL);
  if (view == NULL) return;
  CHECK(vfs_view_size(view) == 14 && memcmp(vfs_view_data(view), "patched level\n", 14) == 0);
  CHECK(vfs_view_open("data/missing.txt", NULL) == NULL && vfs_last_error() == VFS_NOT_STORED);
  CHECK(vfs_view_data(NULL) == NULL && vfs_view_size(NULL) == 0);
  /* Closing NULL returns 0, just as closing the real view does below; only the last error shows
     the difference. */
  CHECK(vfs_view_close(NULL) == 0 && vfs_last_error() == VFS_BAD_HANDLE);
  CHECK(vfs_set_read_mode(VFS_READ_MAPPED, patch) == VFS_OK);
  CHECK(vfs_set_read_mode(7, NULL) == VFS_BAD_NAME);
  {
    char text[64];
    CHECK(read_all("data/level.txt", text, sizeof text) == 14);
    CHECK(strcmp(text, "patched level\n") == 0);
  }
  CHECK(vfs_set_read_mode(VFS_READ_POSITIONAL, patch) == VFS_OK);
  /* The view was opened before the read mode changed and is closed after both switches, so it
     spans them. */
  CHECK(vfs_view_close(view) == 0);
}

/* A verified read of an intact file reads it whole; the switch reads back. */
static void test_verified_read(void) {
  char text[64];
  vfs_file* file;
  CHECK(vfs_verify_reads() == 0);
  vfs_set_verify_reads(1);
  CHECK(vfs_verify_reads() == 1);
  file = vfs_open("docs/readme.txt", NULL);
  CHECK(file != NULL);
  /* Asking for 64 bytes of a 12-byte file reaches its end in one read. */
  CHECK(vfs_read(file, text, 1, sizeof text) == 12 && vfs_eof(file) == 1);
  CHECK(vfs_content_mismatch(file) == 0 && vfs_content_mismatch(NULL) == 0);
  CHECK(vfs_close(file) == 0);
  vfs_set_verify_reads(0);
  CHECK(strcmp(vfs_error_text(VFS_CONTENT_MISMATCH),
               "the stored bytes do not match their content hash") == 0);
}

static void test_stream_and_unmount(const char* patch) {
  char text[64];
  size_t got;
  vfs_file* file;
  FILE* stream = vfs_open_stream("data/level.txt", NULL);
  CHECK(stream != NULL);
  if (stream == NULL) return;
  got = fread(text, 1, sizeof text - 1, stream);
  text[got] = '\0';
  CHECK(strcmp(text, "patched level\n") == 0);
  /* "patched " takes offsets 0 to 7, so offset 8 is the 'l' of "level". */
  CHECK(fseek(stream, 8, SEEK_SET) == 0 && fgetc(stream) == 'l');
  CHECK(fclose(stream) == 0);

  file = vfs_open("data/level.txt", NULL);
  /* An open file keeps its package mounted; the same call succeeds once the handle is closed, and
     the base copy then shows through. */
  CHECK(vfs_unmount(patch) == VFS_IN_USE);
  vfs_close(file);
  CHECK(vfs_unmount(patch) == VFS_OK);
  CHECK(read_all("data/level.txt", text, sizeof text) > 0 && strcmp(text, "base level\n") == 0);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s BASE_PAK PATCH_PAK\n", argv[0]);
    return 2;
  }
  test_errors_and_version();
  test_patch_wins(argv[1], argv[2]);
  test_handle_calls();
  test_verified_read();
  test_listing();
  test_enumerate_and_stat();
  test_add_and_delete(argv[2]);
  test_named_package(argv[1]);
  test_package_listing(argv[1]);
  test_missing_file();
  test_load_batch();
  test_views_and_read_mode(argv[2]);
  test_stream_and_unmount(argv[2]);
  /* The patch calls below take packages by file path, after the mounted ones have been shut down. */
  vfs_shutdown();
  /* A patch from the patch package back to itself changes nothing; a package is no patch. */
  CHECK(vfs_make_patch(argv[2], argv[2], "same.patch") == VFS_OK);
  CHECK(vfs_apply_patch(argv[2], "same.patch") == VFS_OK);
  CHECK(vfs_apply_patch(argv[2], argv[1]) == VFS_NOT_A_PATCH);
  CHECK(vfs_make_patch(NULL, argv[2], "x.patch") == VFS_BAD_NAME);
  CHECK(vfs_set_package_dir("") == VFS_BAD_NAME);
  /* A directory that does not exist is accepted here and gets a closing slash; the failure shows
     in vfs_init, which finds no package. */
  CHECK(vfs_set_package_dir("no/such/dir") == VFS_OK);
  CHECK(strcmp(vfs_package_dir(), "no/such/dir/") == 0);
  CHECK(vfs_init() == 0 && vfs_last_error() == VFS_NO_PACKAGE);
  CHECK(vfs_set_package_dir(NULL) == VFS_OK);
  CHECK(vfs_set_output_dir(NULL) == VFS_OK);
  vfs_shutdown();
  /* Failed checks exit with 1, wrong usage with 2, so a calling script can tell them apart. */
  if (g_failures != 0) {
    fprintf(stderr, "%d checks failed\n", g_failures);
    return 1;
  }
  printf("all checks passed\n");
  return EXIT_SUCCESS;
}
