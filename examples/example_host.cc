// example_host - a tiny host program. It registers packages (those of ../resources/, or the ones
// named with -m, each with a priority: a patch mounted above its base wins), opens a stored file
// and hands it to a decoder that knows only stdio: the FILE* of OpenStdStream, read with fgets for
// text ("role: names" lines are parsed as credits) and with fread for an image header (.bmp, .tga,
// .dds). Every failure is reported with the library's text for it.
//
//   example_host [-m PACKAGE[@PRIORITY]]... [STORED_PATH [PACKAGE]]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vfs.h"

namespace {

uint32_t Le16(const unsigned char* p) { return p[0] | p[1] << 8; }
uint32_t Le32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool EndsWith(const char* text, const char* suffix) {
  size_t n = std::strlen(text), m = std::strlen(suffix);
  return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

bool IsImageName(const char* name) {
  return EndsWith(name, ".bmp") || EndsWith(name, ".tga") || EndsWith(name, ".dds");
}

// Reads an image header from `in` with fread alone and prints what it says. Returns false when
// the header is not what the name promises.
bool DescribeImage(const char* name, FILE* in) {
  unsigned char h[128] = {};
  size_t got = std::fread(h, 1, sizeof h, in);
  if (EndsWith(name, ".bmp") && got >= 30 && h[0] == 'B' && h[1] == 'M') {
    // BITMAPINFOHEADER: width at 18, height at 22 (negative: rows top-down), bits at 28.
    int32_t height = static_cast<int32_t>(Le32(h + 22));
    std::printf("BMP image, %u x %d, %u bits per pixel\n", Le32(h + 18),
                height < 0 ? -height : height, Le16(h + 28));
    return true;
  }
  if (EndsWith(name, ".tga") && got >= 18) {
    std::printf("TGA image, %u x %u, %u bits per pixel\n", Le16(h + 12), Le16(h + 14),
                static_cast<unsigned>(h[16]));
    return true;
  }
  if (EndsWith(name, ".dds") && got >= 20 && std::memcmp(h, "DDS ", 4) == 0) {
    std::printf("DDS texture, %u x %u\n", Le32(h + 16), Le32(h + 12));
    return true;
  }
  return false;
}

// Prints a text read line by line with fgets. When every line is "role: names", the text is read
// as credits and printed as such; otherwise line by line, numbered.
void DescribeText(FILE* in) {
  char line[256];
  int lines = 0, credits = 0;
  std::string out;
  while (std::fgets(line, sizeof line, in) != nullptr) {
    ++lines;
    line[std::strcspn(line, "\r\n")] = '\0';
    const char* colon = std::strchr(line, ':');
    char numbered[300];
    if (colon != nullptr && colon != line && colon[1] == ' ') {
      ++credits;
      std::snprintf(numbered, sizeof numbered, "%4d  %-12.*s %s\n", lines,
                    static_cast<int>(colon - line), line, colon + 2);
    } else {
      std::snprintf(numbered, sizeof numbered, "%4d  %s\n", lines, line);
    }
    out += numbered;
  }
  if (lines > 0 && credits == lines) std::printf("credits, %d roles:\n", credits);
  std::fputs(out.c_str(), stdout);
}

// Registers PACKAGE[@PRIORITY]; false (after saying why) when the library refuses it.
bool Mount(const char* arg) {
  std::string path = arg;
  int priority = 0;
  const size_t at = path.rfind('@');
  if (at != std::string::npos && at + 1 < path.size()) {
    priority = std::atoi(path.c_str() + at + 1);
    path.resize(at);
  }
  if (VFS::MountPackage(path.c_str(), priority) != VFS::kOk) {
    // LastErrorMessage: the code's text and what it was about, e.g.
    // "not a package: base.pak: shorter than a package header".
    std::fprintf(stderr, "example_host: %s\n", VFS::LastErrorMessage());
    return false;
  }
  std::printf("mounted %s with priority %d\n", path.c_str(), priority);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  bool mounted = false;
  for (; arg + 1 < argc && std::strcmp(argv[arg], "-m") == 0; arg += 2) {
    if (!Mount(argv[arg + 1])) {
      VFS::ShutdownVFS();
      return 1;
    }
    mounted = true;
  }
  const char* stored = arg < argc ? argv[arg] : "docs\\readme.txt";
  const char* package = arg + 1 < argc ? argv[arg + 1] : nullptr;
  if (!mounted && package == nullptr) {
    const int opened = VFS::InitVFS();
    std::printf("packages opened: %d\n", opened);
    if (opened == 0) std::fprintf(stderr, "example_host: %s\n", VFS::LastErrorMessage());
  }

  // A handle tells the size and the stored name: the search order picks the copy of the package
  // with the highest priority.
  VFS::IFile* file = VFS::Hfopen(stored, "rb", package);
  if (file == nullptr) {
    // The code, its fixed text, and the message with the name ("not stored: docs/x.txt").
    const int code = VFS::LastError();
    std::fprintf(stderr, "example_host: %s (code %d, %s)\n", VFS::LastErrorMessage(), code,
                 VFS::ErrorText(code));
    VFS::ShutdownVFS();
    return 1;
  }
  std::printf("%s: %u bytes\n", file->GetName(), file->GetSize());
  const std::string name = file->GetName();
  VFS::Hfclose(file);

  // The decoders take a plain FILE*: OpenStdStream reads exactly the stored file, from its first
  // byte to its last, and belongs to the host, which closes it with fclose.
  FILE* in = VFS::OpenStdStream(stored, package);
  int status = 0;
  if (in == nullptr) {
    std::fprintf(stderr, "example_host: %s\n", VFS::LastErrorMessage());
    status = 1;
  } else if (IsImageName(name.c_str())) {
    if (!DescribeImage(name.c_str(), in)) {
      std::fprintf(stderr, "example_host: %s: not a readable image\n", stored);
      status = 1;
    }
  } else {
    DescribeText(in);
  }
  if (in != nullptr) std::fclose(in);
  VFS::ShutdownVFS();
  return status;
}
