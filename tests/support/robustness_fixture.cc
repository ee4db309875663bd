// robustness_fixture.cc - the package and the writing calls of the robustness tests.
#include "support/robustness_fixture.h"

#include <cstdio>
#include <cstdlib>

#include "vfs.h"

namespace vfs_test {

namespace {

// Supplies one package, its expected contents and the calls that change it, plus helpers to
// compare and log results. Pattern derives bytes from size and seed alone, so contents are the
// same in each run. RobustnessFiles feeds both the package and the "before" bytes of the calls,
// which keeps the two in step. The calls name their source files relative to the working
// directory, so it must not change between WritingCalls and running them.
std::string Pattern(size_t size, unsigned seed) {
  std::string data(size, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the low byte of such a generator repeats every 256 steps.
    data[i] = static_cast<char>(x >> 16);
  }
  return data;
}

}  // namespace

const std::map<std::string, std::string>& RobustnessFiles() {
  static const std::map<std::string, std::string> files = {
      {"a\\keep1.txt", Pattern(500, 1)},     {"a\\x.bin", Pattern(3000, 2)},
      {"a\\b\\keep2.dds", Pattern(9000, 3)}, {"c\\keep3.txt", Pattern(1, 4)},
      {"c\\del.txt", Pattern(700, 5)},       {"c\\keep4", std::string()},
  };
  return files;
}

PackageImage RobustnessPackage(Layout* layout) {
  // Each file becomes the first of its directory's list, so "c\" lists keep4, del.txt, keep3.txt.
  PackageBuilder builder;
  // Six places for six files leave none free; the builder's default of 64 would.
  builder.IndexCapacity(6);
  // The order is spelled out because the map iterates by name, which would add del.txt before
  // keep3.txt and put it last in its directory's list.
  for (const char* name :
       {"a\\keep1.txt", "a\\x.bin", "a\\b\\keep2.dds", "c\\keep3.txt", "c\\del.txt", "c\\keep4"}) {
    builder.File(name, RobustnessFiles().at(name));
  }
  return builder.FreeSlot(12000).FreeSlot(100).FreeDirNode().Build(layout);
}

std::vector<WritingCall> WritingCalls() {
  const std::string added = Pattern(20000, 10);
  const std::string small = Pattern(5000, 11);
  const std::string replaced = Pattern(2500, 12);
  WriteLocalFile("added.bin", added);
  WriteLocalFile("small.bin", small);
  WriteLocalFile("replaced.bin", replaced);
  return {
      {"add", "d\\e\\new.bin", std::nullopt, added,
       [] { return VFS::AddFile("d\\e\\new.bin", "added.bin", nullptr); }},
      {"add into a free slot", "a\\small.txt", std::nullopt, small,
       [] { return VFS::AddFile("a\\small.txt", "small.bin", nullptr); }},
      {"replace", "a\\x.bin", RobustnessFiles().at("a\\x.bin"), replaced,
       [] { return VFS::AddFile("a\\x.bin", "replaced.bin", nullptr); }},
      {"delete", "c\\del.txt", RobustnessFiles().at("c\\del.txt"), std::nullopt,
       [] { return VFS::DelFile("c\\del.txt", nullptr); }},
  };
}

std::vector<std::string> OthersThan(const std::string& target) {
  std::vector<std::string> names;
  for (const auto& entry : RobustnessFiles()) {
    if (entry.first != target) names.push_back(entry.first);
  }
  return names;
}

const std::vector<std::string>& RobustnessDirs() {
  static const std::vector<std::string> dirs = {"", "a\\", "a\\b\\", "c\\", "d\\", "d\\e\\"};
  return dirs;
}

::testing::AssertionResult SameContent(const std::optional<std::string>& got,
                                       const std::optional<std::string>& want) {
  // A missing file and an empty one differ here: nullopt is not equal to an empty string.
  if (got == want) return ::testing::AssertionSuccess();
  auto describe = [](const std::optional<std::string>& v) {
    return v ? std::to_string(v->size()) + " bytes" : std::string("not stored");
  };
  ::testing::AssertionResult result = ::testing::AssertionFailure();
  result << "got " << describe(got) << ", want " << describe(want);
  if (got && want) {
    // If one is a prefix of the other, this stops at the shorter length: 500 matching bytes
    // against 700 report byte 500.
    size_t i = 0;
    while (i < got->size() && i < want->size() && (*got)[i] == (*want)[i]) ++i;
    result << ", first difference at byte " << i;
  }
  return result;
}

void RecordFigure(const std::string& line) {
  const char* path = std::getenv("VFS_ROBUSTNESS_FIGURES");
  if (path == nullptr || *path == '\0') return;
  FILE* out = std::fopen(path, "a");
  // A figure that cannot be written is dropped, so it does not fail the test.
  if (out == nullptr) return;
  std::fprintf(out, "%s\n", line.c_str());
  std::fclose(out);
}

}  // namespace vfs_test
