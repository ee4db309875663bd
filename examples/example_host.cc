// example_host - a tiny host program: opens the packages of ../resources/ (or one package named on
// the command line) and prints a stored file through the stdio-like calls. A stored image (.bmp,
// .tga or .dds) is instead handed to a reader that takes only a FILE stream, as an image decoder
// would: the stream comes from GetStdFile and is read with plain fread.
//
//   example_host [STORED_PATH [PACKAGE]]
#include <cstdint>
#include <cstdio>
#include <cstring>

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

// Reads an image header from `in` with fread alone and prints what it says. The stream stands at
// the start of the image. Returns false when the header is not what the name promises.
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

bool IsImageName(const char* name) {
  return EndsWith(name, ".bmp") || EndsWith(name, ".tga") || EndsWith(name, ".dds");
}

}  // namespace

int main(int argc, char** argv) {
  const char* stored = argc > 1 ? argv[1] : "docs\\readme.txt";
  const char* package = argc > 2 ? argv[2] : nullptr;
  if (package == nullptr) std::printf("packages opened: %d\n", VFS::InitVFS());

  VFS::IFile* file = VFS::Hfopen(stored, "rb", package);
  if (file == nullptr) {
    std::fprintf(stderr, "example_host: %s: not found in any package\n", stored);
    VFS::ShutdownVFS();
    return 1;
  }
  std::printf("%s: %u bytes\n", file->GetName(), file->GetSize());
  int status = 0;
  if (IsImageName(file->GetName())) {
    // The stream belongs to the handle: it is not closed here, and it is gone after Hfclose.
    FILE* image = file->GetStdFile();
    if (image == nullptr) {
      std::fprintf(stderr, "example_host: %s: no stream (see vfs.log)\n", stored);
      status = 1;
    } else if (!DescribeImage(file->GetName(), image)) {
      std::fprintf(stderr, "example_host: %s: not a readable image\n", stored);
      status = 1;
    }
  } else {
    char line[256];
    while (VFS::Hfgets(line, sizeof line, file) != nullptr) std::fputs(line, stdout);
  }
  VFS::Hfclose(file);
  VFS::ShutdownVFS();
  return status;
}
