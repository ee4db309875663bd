// unload_test.cc - unloading the shared library while threads that called it live on.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "support/package_builder.h"
#include "support/test_env.h"

namespace vfs_test {
namespace {

class UnloadTest : public VfsTest {};

// Loads the library, has a worker thread make calls that leave state of its own (a lookup, an
// open, a read, an error, the lock of a package), unloads the library, and only then lets the
// worker end and forks once more. Returns the exit status of the child process it all runs in:
// neither the worker's end nor the fork may touch the library.
int RunUnloadInChild(const std::string& pak) {
  const pid_t child = fork();
  if (child == 0) {
    void* library = dlopen(VFS_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) _exit(10);
    auto init = reinterpret_cast<int (*)()>(dlsym(library, "vfs_init"));
    auto shutdown = reinterpret_cast<void (*)()>(dlsym(library, "vfs_shutdown"));
    auto mount = reinterpret_cast<int (*)(const char*, int)>(dlsym(library, "vfs_mount"));
    auto exists = reinterpret_cast<int (*)(const char*)>(dlsym(library, "vfs_exists"));
    auto open = reinterpret_cast<void* (*)(const char*, const char*)>(dlsym(library, "vfs_open"));
    auto read = reinterpret_cast<size_t (*)(void*, void*, size_t, size_t)>(
        dlsym(library, "vfs_read"));
    auto close = reinterpret_cast<int (*)(void*)>(dlsym(library, "vfs_close"));
    if (!init || !shutdown || !mount || !exists || !open || !read || !close) _exit(11);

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
    if (dlclose(library) != 0) _exit(16);
    {
      std::lock_guard<std::mutex> lock(mutex);
      unloaded = true;
      changed.notify_all();
    }
    worker.join();
    // The library's fork handlers went with it.
    const pid_t grandchild = fork();
    if (grandchild == 0) _exit(0);
    int status = 0;
    if (grandchild < 0 || waitpid(grandchild, &status, 0) != grandchild || status != 0) _exit(17);
    _exit(result);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return status;
}

TEST_F(UnloadTest, AThreadThatCalledTheLibraryEndsSafelyAfterTheLibraryIsUnloaded) {
  const std::string pak = Resource("p.pak");
  PackageBuilder().File("d\\a.txt", "alpha").WriteTo(pak);
  const int status = RunUnloadInChild(pak);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died with signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vfs_test
