// local_os.cc - the tests' local system calls: utimensat, geteuid, /proc and fcntl on POSIX;
// SetFileTime, GetProcessHandleCount and _get_osfhandle on Windows.
#include "support/local_os.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>

#include <vector>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#endif

#include <cstdlib>

namespace vfs_test {

#if defined(_WIN32)

bool SetModificationTime(const std::string& path, int64_t seconds, int32_t nanoseconds) {
  // Attribute access is all SetFileTime needs, and the full sharing flags let the open succeed
  // beside other handles. The backup flag allows directories too.
  HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // FILETIME counts 100 ns ticks from 1601, so the seconds are shifted from the 1970 epoch first.
  // With 0 seconds and 250 nanoseconds the value is 116444736000000002; the odd 50 ns are dropped.
  const uint64_t value = static_cast<uint64_t>(seconds + 11644473600LL) * 10000000ULL +
                         static_cast<uint64_t>(nanoseconds) / 100;
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(value);
  time.dwHighDateTime = static_cast<DWORD>(value >> 32);
  const bool ok = SetFileTime(file, nullptr, &time, &time);
  CloseHandle(file);
  return ok;
}

bool GetModificationTime(const std::string& path, int64_t* seconds, int32_t* nanoseconds) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  // The reverse of SetModificationTime: nanoseconds come back as a multiple of 100, so 250 written
  // is read as 200.
  const uint64_t value = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                         data.ftLastWriteTime.dwLowDateTime;
  *seconds = static_cast<int64_t>(value / 10000000ULL) - 11644473600LL;
  *nanoseconds = static_cast<int32_t>(value % 10000000ULL) * 100;
  return true;
}

bool WritesReadOnlyFiles() {
  // Administrators under Windows are held to the read-only attribute, but a compatibility layer
  // running as a privileged user may not be: ask.
  static const bool writes = [] {
    char dir[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof dir, dir);
    // The process id keeps test programs that run at the same time off each other's probe.
    const std::string probe = std::string(dir, length) + "vfs_read_only_probe_" +
                              std::to_string(GetCurrentProcessId());
    // The read-only attribute does not bind the handle that creates the file, so this open
    // succeeds and only the second one puts the question.
    HANDLE made = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_READONLY, nullptr);
    if (made == INVALID_HANDLE_VALUE) return false;
    // Must be closed before the second open: it shares nothing, so the second open would fail
    // whatever the attribute says.
    CloseHandle(made);
    HANDLE again = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool opened = again != INVALID_HANDLE_VALUE;
    if (opened) CloseHandle(again);
    // DeleteFileA refuses a read-only file, so the attribute has to go first.
    SetFileAttributesA(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(probe.c_str());
    return opened;
  }();
  return writes;
}

namespace {
// Replaces the runtime's default handler, which would end the process; as this one returns,
// _get_osfhandle can answer -1 for a closed descriptor.
void IgnoreInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t) {}
}  // namespace

int OpenFileCount() {
  // The library's files are C runtime descriptors: those that hold a handle are counted, as
  // /proc/self/fd counts them on POSIX. Asking about a closed one is no error here.
  const _invalid_parameter_handler previous = _set_invalid_parameter_handler(IgnoreInvalidParameter);
  int count = 0;
  // Descriptors from 2048 upwards are not counted.
  for (int fd = 0; fd < 2048; ++fd) {
    if (_get_osfhandle(fd) != -1) ++count;
  }
  // Put back so that invalid arguments elsewhere in the program are treated as before.
  _set_invalid_parameter_handler(previous);
  return count;
}

bool StreamIsOpen(FILE* stream) { return _get_osfhandle(_fileno(stream)) != -1; }

bool MakeSymbolicLink(const std::string& target, const std::string& link) {
  // The target is stored in the link as text, and Windows does not follow one written with forward
  // slashes.
  std::string native = target;
  for (char& c : native) {
    if (c == '/') c = '\\';
  }
  if (!CreateSymbolicLinkA(link.c_str(), native.c_str(), 0)) return false;
  // A link counts only when the system follows it to the target.
  auto id = [](const std::string& path) {
    // Opened without the reparse point flag, so a link leads to its target's identity. Access 0 is
    // enough to query it.
    HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return known ? (static_cast<uint64_t>(info.dwVolumeSerialNumber) << 40) ^
                       (static_cast<uint64_t>(info.nFileIndexHigh) << 32) ^ info.nFileIndexLow
                 : 0;
  };
  const uint64_t linked = id(link);
  // id() gives 0 for a file it cannot open; without the first test a dangling link and its missing
  // target would compare equal.
  if (linked != 0 && linked == id(native)) return true;
  // A false return leaves no link behind.
  DeleteFileA(link.c_str());
  return false;
}

void SetEnvironment(const char* name, const char* value) {
  // The Windows runtime removes a variable that is set to "", so an empty value acts like null
  // here, while on POSIX it stays set and empty.
  _putenv_s(name, value != nullptr ? value : "");
}

namespace {

// Splits `line` into words as a POSIX shell does (quotes and backslashes, no expansions).
std::vector<std::string> ShellWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from word.empty() so that a quoted empty string still makes an argument: a '' "b c"
  // gives three words, the second empty.
  bool inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\'') {
      while (++i < line.size() && line[i] != '\'') word += line[i];
    } else if (c == '"') {
      while (++i < line.size() && line[i] != '"') {
        // Inside double quotes a backslash escapes only these four characters and otherwise stays:
        // "a\n" keeps both the backslash and the n.
        if (line[i] == '\\' && i + 1 < line.size() &&
            std::string("\"\\$`").find(line[i + 1]) != std::string::npos) {
          ++i;
        }
        word += line[i];
      }
    } else if (c == '\\' && i + 1 < line.size()) {
      // Outside quotes the next character is taken literally, even a blank. A backslash at the
      // very end falls through and is kept.
      word += line[++i];
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// One argument quoted for the command line that the CRT splits again.
std::string WindowsQuoted(const std::string& word) {
  // Backslashes alone need no quoting, as they are special only before a quote. An empty word must
  // go on to become "".
  if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // n backslashes before a quote become 2n+1: n for themselves and one for the quote. So a\"b
    // turns into "a\\\"b".
    if (c == '"') backslashes = backslashes * 2 + 1;
    out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

HANDLE InheritableFile(const std::string& path, bool write) {
  // TRUE makes the handle inheritable, without which the child could not use it as a standard
  // stream. The caller closes it.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int RunProgram(const std::string& program, const std::string& shellArgs,
               const std::string& outPath, const std::string& errPath) {
  std::string path = program;
  if (path.find_first_of("/\\") == std::string::npos) {
    char self[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    std::string dir(self, length);
    const size_t cut = dir.find_last_of("/\\");
    path = (cut == std::string::npos ? std::string() : dir.substr(0, cut + 1)) + program;
  }
  std::string commandLine = WindowsQuoted(path);
  std::string inPath;
  for (const std::string& word : ShellWords(shellArgs)) {
    // Tested after the quotes are gone, so '<x' in quotes redirects as well. A lone < remains an
    // argument, and the last redirection wins.
    if (word.size() > 1 && word[0] == '<') {
      inPath = word.substr(1);
    } else {
      commandLine += " " + WindowsQuoted(word);
    }
  }
  HANDLE in = inPath.empty() ? INVALID_HANDLE_VALUE : InheritableFile(inPath, false);
  HANDLE out = InheritableFile(outPath, true);
  HANDLE err = InheritableFile(errPath, true);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in != INVALID_HANDLE_VALUE ? in : GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // CreateProcessA takes the command line through a non-const pointer, hence this copy with its
  // own terminator.
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  const bool started = out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                       CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  // The child holds its own inherited copies, so the parent's are closed whether or not it
  // started.
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
  if (!started) return -1;
  // There is no time limit: a program that hangs holds up the test.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  const bool exited = GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return exited ? static_cast<int>(status) : -1;
}

#else

bool SetModificationTime(const std::string& path, int64_t seconds, int32_t nanoseconds) {
  // The first entry is the access time and the second the modification time. Flags of 0 below make
  // the call follow a symbolic link.
  const struct timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                                    {static_cast<time_t>(seconds), nanoseconds}};
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool GetModificationTime(const std::string& path, int64_t* seconds, int32_t* nanoseconds) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  *seconds = st.st_mtim.tv_sec;
  *nanoseconds = static_cast<int32_t>(st.st_mtim.tv_nsec);
  return true;
}

bool WritesReadOnlyFiles() { return geteuid() == 0; }

int OpenFileCount() {
  int count = 0;
  // The iterator's own descriptor on the directory is listed too, so the count is one higher than
  // without the call. Compare two counts rather than rely on one.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// F_GETFD changes nothing and fails for a closed descriptor. A number that has since been reused
// for another file counts as open.
bool StreamIsOpen(FILE* stream) { return fcntl(fileno(stream), F_GETFD) != -1; }

bool MakeSymbolicLink(const std::string& target, const std::string& link) {
  // Succeeds even when the target does not exist, unlike the Windows branch, which checks that the
  // link leads there.
  return symlink(target.c_str(), link.c_str()) == 0;
}

void SetEnvironment(const char* name, const char* value) {
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

int RunProgram(const std::string& program, const std::string& shellArgs,
               const std::string& outPath, const std::string& errPath) {
  // The shell splits shellArgs and handles "<FILE" itself. The program and both output paths are
  // inserted unquoted, so they must hold no blanks or shell characters.
  const std::string command = program + " " + shellArgs + " >" + outPath + " 2>" + errPath;
  const int rc = std::system(command.c_str());
  // system() gives a wait status, not the exit code: on Linux exit 3 arrives as 768 and is
  // unpacked to 3. Its own failure value -1 must not be unpacked.
  return rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

#endif

}  // namespace vfs_test
