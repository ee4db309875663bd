// prepare.cc - writing the data set in all its forms, each step once.
#include "prepare.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "format/empty_package.h"
#include "format/records.h"
#include "format/verify.h"
#include "synthetic_package.h"
#include "synthetic_set.h"
#include "vfs.h"

namespace bench {

namespace {

namespace fs = std::filesystem;

// Brings the data directory to its full state through a series of named steps, each skipped once
// its stamp exists. The loose tree comes first, since the game's package and zip are built from
// it, and rewriting it drops their stamps. That package is filled through the library's AddFile
// and then verified, while the other packages are assembled by SyntheticPackage. File contents
// follow from the seed or are constant, so a repeated step produces the same bytes. A step that
// ends in Fail exits before its stamp is written and runs again at the next start.
void MakeDirs(const std::string& dir) {
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) Fail("cannot create " + dir + ": " + error.message());
}

void WriteFile(const std::string& path, const void* data, size_t size) {
  FILE* out = std::fopen(path.c_str(), "wb");
  bool ok = out != nullptr && std::fwrite(data, 1, size, out) == size;
  // The file is closed even after a short write, which is why fclose stands before `&& ok`.
  // Buffered data may reach the disk only here, so a full disk can first show up as a failed
  // close.
  if (out != nullptr) ok = std::fclose(out) == 0 && ok;
  if (!ok) Fail("cannot write " + path);
}

// Runs `step` unless its stamp exists, then writes the stamp. True when it ran.
bool Step(const Context& context, const std::string& name, const std::function<void()>& step) {
  const std::string stamp = context.layout().Stamp(name);
  // Only the stamp's existence counts, not its contents or the step's output, so deleting the
  // stamp is what makes a step run again.
  if (fs::exists(stamp)) return false;
  std::fprintf(stderr, "vfs_bench: preparing %s ...\n", name.c_str());
  step();
  // The stamp comes last, so an interrupted step is repeated from its beginning.
  WriteFile(stamp, "", 0);
  return true;
}

void Shell(const std::string& command) {
  // A shell that could not be started (-1) and a command that exits with an error both give a
  // nonzero value.
  if (std::system(command.c_str()) != 0) Fail("failed: " + command);
}

// The blob (every file back to back) and the loose tree.
void WriteFiles(const Context& context) {
  const DataSet& set = context.set();
  const DataLayout& layout = context.layout();
  // Files left by an interrupted run would otherwise end up in the zip, which packs the whole
  // tree.
  fs::remove_all(layout.loose());
  FILE* blob = std::fopen(layout.blob().c_str(), "wb");
  if (blob == nullptr) Fail("cannot write " + layout.blob());
  std::vector<uint8_t> bytes;
  // The blob holds no table of its own, so this order has to match the offsets in DataFile: sizes
  // of 3000 and 5000 put the third file at 8000.
  for (size_t i = 0; i < set.files().size(); ++i) {
    const DataFile& file = set.files()[i];
    bytes.resize(file.size);
    set.Fill(i, bytes.data());
    if (std::fwrite(bytes.data(), 1, bytes.size(), blob) != bytes.size()) Fail("blob write");
    const std::string path = layout.loose() + "/" + file.name;
    MakeDirs(fs::path(path).parent_path());
    WriteFile(path, bytes.data(), bytes.size());
  }
  if (std::fclose(blob) != 0) Fail("blob write");
}

// The bytes of an empty package as `paktool create` writes it.
std::vector<uint8_t> EmptyPackage() { return VFS::EmptyPackageImage(""); }

// Redirects the descriptor itself, so output that code in the library sends to stdout is dropped
// too, while progress on stderr still shows. The calls must come in pairs, on then off, because
// there is room for just one saved descriptor.
void Silence(bool on) {
  static int saved = -1;
  // Text still in stdio's buffer has to leave before the switch, or it would go to the new
  // destination.
  std::fflush(stdout);
  if (on) {
    saved = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDOUT_FILENO);
    close(null);
  } else {
    dup2(saved, STDOUT_FILENO);
    close(saved);
  }
}

void CheckPackage(const std::string& path) {
  std::vector<VFS::Violation> faults = VFS::VerifyPackage(path);
  if (!faults.empty()) Fail(path + ": " + VFS::DescribeViolation(faults.front()));
}

// The package, through the library's AddFile: one call per file, in name order.
void WritePackage(const Context& context) {
  const DataLayout& layout = context.layout();
  MakeDirs(fs::path(layout.package()).parent_path());
  MakeDirs(layout.work());
  std::vector<uint8_t> empty = EmptyPackage();
  WriteFile(layout.package(), empty.data(), empty.size());
  // This leaves the recorded state at kNone. The InitVFS below bypasses UseVfs, and the
  // ShutdownVFS at the end makes the record true again.
  UseVfs(context, VfsState::kNone);
  if (chdir(layout.work().c_str()) != 0 || VFS::InitVFS() != 1) Fail("cannot open the package");
  // Pointers are sorted because the set itself must keep its order, on which the blob offsets and
  // the indices passed to Fill depend.
  std::vector<const DataFile*> files;
  for (const DataFile& file : context.set().files()) files.push_back(&file);
  std::sort(files.begin(), files.end(),
            [](const DataFile* a, const DataFile* b) { return a->name < b->name; });
  Silence(true);
  size_t done = 0;
  for (const DataFile* file : files) {
    const std::string source = layout.loose() + "/" + file->name;
    int rc = VFS::AddFile(file->name.c_str(), source.c_str(), nullptr);
    if (rc != 0) {
      // Fail does not return, so stdout is restored before it is called.
      Silence(false);
      Fail("AddFile " + file->name + " returned " + std::to_string(rc));
    }
    if (++done % 2000 == 0) std::fprintf(stderr, "  %zu / %zu files stored\n", done, files.size());
  }
  Silence(false);
  VFS::ShutdownVFS();
  CheckPackage(layout.package());
}

void WriteAddSources(const Context& context) {
  const std::string dir = context.layout().addSources();
  MakeDirs(dir);
  // A single stream runs through all the files, so the bytes of one depend on the sizes of those
  // before it.
  Rng rng(context.set().seed() ^ 0xadd);
  for (uint32_t i = 0; i < kAdds; ++i) {
    std::vector<uint8_t> bytes(AddedSize(i, context.set().seed()));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng.Next());
    WriteFile(dir + "/" + std::to_string(i) + ".dat", bytes.data(), bytes.size());
  }
}

// A package of `count` small files (64 to 256 bytes each).
void WriteSynthetic(const Context& context, uint32_t count, bool listDir, const std::string& path) {
  SyntheticPackage package;
  // Mixing in the count gives the packages of different sizes different streams. Each file draws
  // its length first and then its bytes, so the order of the draws is part of the result.
  Rng rng(context.set().seed() ^ count);
  std::string data;
  for (const std::string& name : SyntheticNames(count, listDir, context.set().seed())) {
    // Both ends are included: the draw modulo 193 gives 0 to 192, hence 64 to 256 bytes.
    data.resize(rng.Range(64, 256));
    for (char& c : data) c = static_cast<char>(rng.Next());
    package.Add(name, data);
  }
  MakeDirs(fs::path(path).parent_path());
  if (!package.WriteTo(path)) Fail("cannot write " + path);
}

void WriteSyntheticPackages(const Context& context) {
  const DataLayout& layout = context.layout();
  WriteSynthetic(context, kSmallPackageFiles, false, layout.smallPackage());
  WriteSynthetic(context, kLargePackageFiles, true, layout.largePackage());
  MakeDirs(fs::path(layout.startupPackage()).parent_path());
  MakeDirs(layout.startupWork());
  // Without overwrite_existing, a copy left by an interrupted step would make this call throw.
  fs::copy_file(layout.largePackage(), layout.startupPackage(),
                fs::copy_options::overwrite_existing);
  MakeDirs(fs::path(layout.scratchPackage()).parent_path());
  MakeDirs(layout.scratchWork());
}

// W7's package of 1,000,000 entries, laid out as the one of 100,000.
void WriteHugeStartupPackage(const Context& context) {
  const DataLayout& layout = context.layout();
  WriteSynthetic(context, kHugePackageFiles, true, layout.hugeStartupPackage());
  MakeDirs(layout.hugeStartupWork());
}

void WriteListDir(const Context& context) {
  const DataLayout& layout = context.layout();
  fs::remove_all(layout.listLoose());
  const std::string dir = layout.listLoose() + "/" + kListDir;
  MakeDirs(dir);
  std::vector<uint8_t> bytes(128, 0x5a);
  for (uint32_t i = 0; i < kListDirFiles; ++i) {
    WriteFile(dir + ListFileName(i), bytes.data(), bytes.size());
  }
  // zip updates an archive that already exists, so a leftover one could keep entries that are no
  // longer in the tree.
  fs::remove(layout.listZip());
  // Packing `sounds` from inside the directory makes the entries start with "sounds/voice/en/", as
  // kListDir does. -0 stores without compression and -D leaves out directory entries.
  Shell("cd '" + layout.listLoose() + "' && zip -0 -r -q -X -D '" + layout.listZip() + "' sounds");
}

// W9w's package: every file of W2s, under its own name, and the local file its writer stores.
void WriteW9wPackage(const Context& context) {
  const DataLayout& layout = context.layout();
  SyntheticPackage package;
  std::string data;
  // smallOrder is shuffled, so the files are added in visiting order rather than by name.
  for (uint32_t i : context.smallOrder()) {
    const DataFile& file = context.file(i);
    data.resize(file.size);
    context.set().Fill(i, reinterpret_cast<uint8_t*>(data.data()));
    std::string name = file.name;
    // The package gets backslashes where the set has '/': "scripts/text/a.txt" is added as
    // "scripts\text\a.txt".
    std::replace(name.begin(), name.end(), '/', '\\');
    package.Add(name, data);
  }
  MakeDirs(fs::path(layout.w9wPackage()).parent_path());
  if (!package.WriteTo(layout.w9wPackage())) Fail("cannot write " + layout.w9wPackage());
  const std::vector<uint8_t> source(4096, 0x77);
  WriteFile(layout.w9wSource(), source.data(), source.size());
}

}  // namespace

void PrepareData(const Context& context) {
  const DataLayout& layout = context.layout();
  MakeDirs(layout.root);
  // Step returns true only when it ran, so an existing loose tree leaves the package and the zip
  // alone.
  if (Step(context, "files", [&] { WriteFiles(context); })) {
    // The package and the zip are made from the loose tree just written.
    fs::remove(layout.Stamp("package"));
    fs::remove(layout.Stamp("zip"));
  }
  Step(context, "package", [&] { WritePackage(context); });
  Step(context, "zip", [&] {
    fs::remove(layout.zip());
    Shell("cd '" + layout.loose() + "' && zip -0 -r -q -X -D '" + layout.zip() + "' .");
  });
  // From here on the steps draw on the Context and not on the loose tree, so rewriting the tree
  // does not make them run again.
  Step(context, "add-sources", [&] { WriteAddSources(context); });
  Step(context, "synthetic", [&] { WriteSyntheticPackages(context); });
  Step(context, "list-dir", [&] { WriteListDir(context); });
  Step(context, "w9w", [&] { WriteW9wPackage(context); });
  Step(context, "startup-1m", [&] { WriteHugeStartupPackage(context); });
}

}  // namespace bench
