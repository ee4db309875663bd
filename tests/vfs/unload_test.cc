// unload_test.cc - unloading the shared library while threads that called it live on.
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "support/package_builder.h"
#include "support/test_env.h"

namespace vfs_test {
namespace {

class UnloadTest : public VfsTest {};

#if defined(_WIN32)
using Library = HMODULE;
Library Load() { return LoadLibraryA("vfs.dll"); }  // beside the test program
void* Symbol(Library library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(library, name));
}
bool Unload(Library library) { return FreeLibrary(library) != 0; }
#else
using Library = void*;
Library Load() { return dlopen(VFS_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL); }
void* Symbol(Library library, const char* name) { return dlsym(library, name); }
bool Unload(Library library) { return dlclose(library) == 0; }
#endif

template <typename Function>
Function* Find(Library library, const char* name) {
  return reinterpret_cast<Function*>(Symbol(library, name));
}

// Loads the library, has a worker thread make calls that leave state of its own (a lookup, an
// open, a read, an error, the lock of a package), unloads the library, and only then lets the
// worker end. 0 when all went well, else the number of the step that failed; a worker whose end
// touches the library takes the process down.
int UnloadWhileAWorkerLives(const std::string& pak) {
  Library library = Load();
  if (library == nullptr) return 10;
  auto init = Find<int()>(library, "vfs_init");
  auto shutdown = Find<void()>(library, "vfs_shutdown");
  auto mount = Find<int(const char*, int)>(library, "vfs_mount");
  auto exists = Find<int(const char*)>(library, "vfs_exists");
  auto open = Find<void*(const char*, const char*)>(library, "vfs_open");
  auto read = Find<size_t(void*, void*, size_t, size_t)>(library, "vfs_read");
  auto close = Find<int(void*)>(library, "vfs_close");
  if (!init || !shutdown || !mount || !exists || !open || !read || !close) return 11;

  std::mutex mutex;
  std::condition_variable changed;
  bool called = false;
  bool unloaded = false;
  int result = 0;
  std::thread worker([&] {
    init();
    if (mount(pak.c_str(), 0) != 0) result = 12;
    if (exists("d/a.txt") != 1) result = 13;
    if (mount("missing.pak", 0) == 0) result = 14;  // an error kept for this thread
    void* file = open("d/a.txt", nullptr);
    char bytes[8] = {};
    if (file == nullptr || read(file, bytes, 1, 5) != 5 || std::string(bytes) != "alpha") {
      result = 15;
    }
    if (file != nullptr) close(file);
    shutdown();
    std::unique_lock<std::mutex> lock(mutex);
    called = true;
    changed.notify_all();
    changed.wait(lock, [&] { return unloaded; });
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return called; });
  }
  const bool gone = Unload(library);
  {
    std::lock_guard<std::mutex> lock(mutex);
    unloaded = true;
    changed.notify_all();
  }
  worker.join();
  return gone ? result : 16;
}

TEST_F(UnloadTest, AThreadThatCalledTheLibraryEndsSafelyAfterTheLibraryIsUnloaded) {
  const std::string pak = Resource("p.pak");
  PackageBuilder().File("d\\a.txt", "alpha").WriteTo(pak);
#if defined(_WIN32)
  EXPECT_EQ(UnloadWhileAWorkerLives(pak), 0);
#else
  // In a child process, so that a crash is a failure of this test alone; after the unload it
  // also forks once more, which must not call the fork handlers the library had installed.
  const pid_t child = fork();
  if (child == 0) {
    const int result = UnloadWhileAWorkerLives(pak);
    const pid_t grandchild = fork();
    if (grandchild == 0) _exit(0);
    int status = 0;
    if (grandchild < 0 || waitpid(grandchild, &status, 0) != grandchild || status != 0) _exit(17);
    _exit(result);
  }
  ASSERT_GE(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died with signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
}  // namespace vfs_test
