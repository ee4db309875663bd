// adder.cc - gathering local files, deciding every refusal up front, then storing through the
// library's StoreFileIn.
#include "adder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "file_times.h"
#include "format/inspect.h"
#include "listing.h"
#include "local_files.h"
#include "progress.h"
#include "quiet_stdout.h"
#include "stored_name.h"
#include "tool.h"
#include "vfs.h"

namespace paktool {

namespace fs = std::filesystem;

namespace {

// A local name may hold a '\'; a package would read it as a separator and store another name.
const char kBackslash[] = "the local name holds a '\\', which a package reads as a separator";

// The operand as a stored name: tar's and zip's leading '/' and "./" dropped.
std::string NameOfOperand(const std::string& operand) {
  // Strips in any mix and number: "/./a/b" loses '/', then "./", and becomes "a/b". "../x" stays
  // as it is, and a lone "/" is kept because a '/' is dropped only when something follows it.
  size_t at = 0;
  for (;;) {
    if (operand.compare(at, 2, "./") == 0) {
      at += 2;
    } else if (at < operand.size() && operand[at] == '/' && at + 1 < operand.size()) {
      ++at;
    } else {
      return operand.substr(at);
    }
  }
}

// An empty dir adds no separator, so Consider can pass "" as the base and get the operand back
// unchanged. An empty name gives "dir/", which is how Walk opens the top directory.
std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' || dir.back() == '\\' ? dir + name : dir + "/" + name;
}

}  // namespace

// Passes the library's code through unchanged. The null means the caller does not learn whether a
// file was replaced; Adder::Store needs that and calls StoreFileIn itself.
int StoreLocalFile(const Registered& package, const std::string& path, const std::string& source) {
  return VFS::StoreFileIn(package.path.c_str(), path.c_str(), source.c_str(), nullptr);
}

bool EnsureDirectory(const Registered& package, const std::string& dir) {
  return VFS::CreateStoredDirectory(package.path.c_str(), dir.c_str()) == VFS::kOk;
}

int RemoveStoredFile(const Registered& package, const std::string& name) {
  // With the prefix in front, a name that holds the prefix's text is not cut at it.
  return VFS::DeleteStoredFile(package.path.c_str(), (RootPrefix(package) + name).c_str());
}

bool SetRecordTime(const Registered& package, const std::string& path, uint64_t fileTime) {
  return VFS::SetStoredFileTime(package.path.c_str(), path.c_str(), fileTime) == VFS::kOk;
}

// filter_ is built from options_, not from the moved-from parameter, so options_ has to be
// declared before it in the class. The package's device and inode are kept so that Consider can
// recognise the package among the files to add.
Adder::Adder(const Registered& package, AddOptions options)
    : package_(package), options_(std::move(options)), filter_(options_.include, options_.exclude) {
  LocalInfo info;
  if (Inspect(package_.path, true, &info)) {
    packageDevice_ = info.device;
    packageInode_ = info.inode;
  }
}

// why is the full message for this one file; rule is the shorter text it is counted under, or why
// itself when rule is empty. Two unreadable directories with different system messages thus end up
// as one line with count 2. The linear search keeps the rules in the order they first occurred,
// which is the order Store prints them.
void Adder::Refuse(const std::string& what, const std::string& why, const std::string& rule) {
  Error(what, "refused: " + why);
  ++refused_;
  const std::string& key = rule.empty() ? why : rule;
  auto it = std::find_if(refusedByRule_.begin(), refusedByRule_.end(),
                         [&](const auto& counted) { return counted.first == key; });
  if (it == refusedByRule_.end()) {
    refusedByRule_.emplace_back(key, 1);
  } else {
    ++it->second;
  }
}

// Skips are counted for the summary but do not change the result of Store.
void Adder::Skip(const std::string& what, const std::string& why) {
  Warn(what, "skipped: " + why);
  ++skipped_;
}

// A single failure makes Store return kUsage, whatever was stored or refused.
void Adder::Fail(const std::string& what, const std::string& why) {
  Error(what, why);
  ++failed_;
}

// Copies standard input to a temporary file, because the library stores from a path. False means
// errno describes the failure.
bool Adder::SpoolStandardInput(std::string* path) {
  std::string pattern = TemporaryDirectory() + "/paktool-stdin-XXXXXX";
  // mkstemp writes the chosen name over the X's, so it needs a writable buffer with its own
  // terminator.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  int fd = mkstemp(buf.data());
  if (fd < 0) return false;
  *path = buf.data();
  // Recorded before any data is copied, so that Store also removes a spool whose copying failed
  // halfway.
  spooled_.push_back(*path);
  std::vector<char> chunk(1 << 16);
  for (;;) {
    ssize_t n = read(STDIN_FILENO, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    // write may take only part of the chunk; the loop goes on from where it stopped.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(fd, chunk.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        close(fd);
        return false;
      }
      done += w;
    }
  }
  // The result of close counts, since some file systems report a failed write only then.
  return close(fd) == 0;
}

void Adder::Gather(const std::string& operand) {
  if (operand == "-") {
    std::string spool;
    if (!SpoolStandardInput(&spool)) {
      Fail("-", std::string("standard input cannot be spooled: ") + std::strerror(errno));
      return;
    }
    // The spool's path serves as the source with an empty base, and the stored name can only come
    // from --name.
    Consider("", spool, options_.name);
    return;
  }
  LocalInfo info;
  // Looked at without following links, so that a link is seen as one; only --dereference makes the
  // second Inspect replace info with the target's. A link to a directory given as an operand is
  // then walked, whereas Walk skips such links below it.
  if (!Inspect(operand, false, &info)) {
    Fail(operand, std::strerror(errno));
    return;
  }
  if (info.kind == LocalInfo::Kind::kLink) {
    if (!options_.dereference) {
      Skip(operand, "a symbolic link (--dereference stores what it points to)");
      return;
    }
    if (!Inspect(operand, true, &info)) {
      Skip(operand, "a symbolic link to nothing");
      return;
    }
  }
  if (info.kind == LocalInfo::Kind::kDirectory) {
    if (!options_.recursive) {
      Skip(operand, "a directory (add -r to store the files below it)");
    } else if (!options_.name.empty()) {
      Refuse(operand, "--name names one file, not a directory");
    } else {
      Walk(operand, "");
    }
    return;
  }
  // A name given with --name is taken as it stands: the stripping, the backslash check and the
  // warning below apply only to names derived from the operand.
  std::string name = options_.name.empty() ? NameOfOperand(operand) : options_.name;
  if (options_.name.empty() && operand.find('\\') != std::string::npos) {
    Refuse(operand, kBackslash);
    return;
  }
  // Dropping "./" also shortens the name but goes without a warning; only an operand that began
  // with '/' gets one.
  if (options_.name.empty() && name.size() != operand.size() && operand[0] == '/')
    Warn(operand, "stored without its leading '/'");
  Consider("", operand, name);
}

// dir stays the operand throughout the recursion and rel grows, so names are relative to the
// operand: for the operand photos, photos/x/y.tga is named x/y.tga.
void Adder::Walk(const std::string& dir, const std::string& rel) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(Join(dir, rel), ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(*it);
  // The listing is complete before any entry is considered, so an error partway refuses the
  // directory without having taken some of its files.
  if (ec) {
    Refuse(Join(dir, rel), "the directory cannot be read: " + ec.message(),
           "a directory cannot be read");
    return;
  }
  // A directory is read in no particular order. Sorting makes runs repeatable, including which of
  // two clashing names is kept, as the first to reach Consider wins.
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) {
              return a.path().filename().string() < b.path().filename().string();
            });
  for (const fs::directory_entry& e : entries) {
    const std::string leaf = e.path().filename().string();
    const std::string name = rel.empty() ? leaf : rel + "/" + leaf;
    const std::string source = Join(dir, name);
    if (leaf.find('\\') != std::string::npos) {
      Refuse(source, kBackslash);
      continue;
    }
    // The entry's type comes from the directory read; only a link costs a stat here.
    if (e.is_symlink(ec)) {
      // Filtered first, so that an excluded link is neither reported nor counted as skipped.
      if (!filter_.Takes(name)) continue;
      if (!options_.dereference) {
        Skip(source, "a symbolic link (--dereference stores what it points to)");
        continue;
      }
      fs::file_status s = e.status(ec);
      if (ec || !fs::exists(s)) {
        Skip(source, "a symbolic link to nothing");
      } else if (fs::is_directory(s)) {
        // Not following these also keeps a link to a parent directory from making the walk
        // endless.
        Skip(source, "a symbolic link to a directory (not followed)");
      } else {
        Consider(dir, name, name);
      }
    } else if (e.is_directory(ec)) {
      // Directories are entered without asking the filter; it is applied to the relative name of
      // each file and link below them.
      Walk(dir, name);
    } else if (filter_.Takes(name)) {
      Consider(dir, name, name);
    }
  }
}

// The form in which names are compared. Taking the root prefix off gives a name typed with the
// prefix and the same name without it one key. A name that cannot be normalized is used as it is.
std::string Adder::RelativeKey(const std::string& name) const {
  std::string key = VFS::NormalizedName(name.c_str()).value_or(name);
  const std::string prefix = RootPrefix(package_);
  if (!prefix.empty() && key.compare(0, prefix.size(), prefix) == 0) key.erase(0, prefix.size());
  return key;
}

// Turns one candidate into an item for Store or reports why not. The name rules come first as they
// need no disk access; the file is inspected only once its name is acceptable.
void Adder::Consider(const std::string& base, const std::string& rel, const std::string& given) {
  const std::string name = options_.as.empty() ? given : Join(options_.as, given);
  const std::string source = Join(base, rel);
  // The rules hold for the name as given (where a doubled separator is still visible) and for the
  // name the package will hold: normalized, relative to the root prefix.
  const std::string key = RelativeKey(name);
  std::optional<std::string> rule = UnsafeNameRule(name);
  if (!rule) rule = AddNameRule(key);
  if (rule) {
    // What to do, for the rules that whole trees meet.
    std::string why = *rule, summary = *rule;
    if (*rule == kNoDirectoryRule) {
      why += " (a package keeps every file in a directory: --as DIR stores them under DIR)";
      summary += " (--as DIR)";
    } else if (*rule == TooLongRule()) {
      why += " (" + std::to_string(key.size()) +
             " with its directories: shorten it, or leave it out with --exclude)";
      summary += " (shorten, or --exclude)";
    }
    Refuse(source == name ? name : source + " as " + name, why, summary);
    return;
  }
  LocalInfo info;
  // Follows links, so the size and time recorded are those of the file whose bytes are stored.
  if (!Inspect(source, true, &info)) {
    Fail(source, std::strerror(errno));
    return;
  }
  if (info.kind != LocalInfo::Kind::kRegular) {
    Skip(source, "not a regular file");
    return;
  }
  // Comparing device and inode recognises the package under any path, hard link or followed
  // symbolic link.
  if (info.device == packageDevice_ && info.inode == packageInode_) {
    const std::string shown =
        shownName_.empty() ? source
                           : std::filesystem::path(source).replace_filename(shownName_).string();
    Skip(shown, "the package itself");
    return;
  }
  // Claimed last, so a file refused or skipped above does not block its name for another. emplace
  // leaves an existing entry alone, so it->second is the earlier file's name for the message.
  auto [it, fresh] = claimed_.emplace(key, name);
  if (!fresh) {
    Refuse(name,
           "its name is the same as " + it->second +
               "'s once letter case and separators are set aside (the package keeps one)",
           "the same name as another file once letter case and separators are set aside");
    return;
  }
  items_.push_back({base, rel, name, info.size, info.fileTime});
}

int Adder::Store() {
  uint64_t totalBytes = 0;
  for (const Item& item : items_) totalBytes += item.size;
  const std::string prefix = RootPrefix(package_);
  uint64_t stored = 0, replaced = 0, bytes = 0;
  Progress progress(items_.size(), totalBytes);
  // Each file is stored from inside the directory it was walked from: the library records the
  // time of the local file named like the stored path, which is then the source itself, and the
  // tool has no record to correct.
  HomeDirectory home;
  // Points into items_, which must not change during the loop. It starts null so that the first
  // item always enters its base, even an empty one; after that the directory changes only when the
  // base does.
  const std::string* inside = nullptr;
  bool stop = false;  // the package is not written any further
  {
    // The library prints a line on standard output after every add; add itself prints nothing
    // there, so the stream is sent to /dev/null once for the whole run.
    QuietStdout quiet;
    for (const Item& item : items_) {
      std::string path = item.name;
      std::replace(path.begin(), path.end(), '/', '\\');
      std::string normalized = VFS::NormalizedName(path.c_str()).value_or("");
      // The prefix goes in front unless the name already starts with it; the library cuts the
      // name at the prefix's first occurrence, so that occurrence has to be at the start.
      if (!prefix.empty() && normalized.compare(0, prefix.size(), prefix) != 0)
        path = prefix + path;
      if (inside == nullptr || *inside != item.base) {
        if (!home.Enter(item.base)) {
          Fail(item.base, std::string("cannot enter: ") + std::strerror(errno));
          stop = true;
          break;
        }
        inside = &item.base;
      }
      bool replacing = false;
      int rc =
          VFS::StoreFileIn(package_.path.c_str(), path.c_str(), item.source.c_str(), &replacing);
      // Counts the file whatever the outcome, so refused files do not leave the progress short of
      // its total.
      progress.Step(item.size);
      switch (rc) {
        case VFS::kOk:
          break;
        case VFS::kSourceUnreadable:
          Refuse(Join(item.base, item.source),
                 "the file cannot be read (or shrank while it was stored)");
          // Inside the switch, continue moves on to the next item, so a refused file reaches
          // neither the counters nor the hook.
          continue;
        case VFS::kNoDirectory:
          Refuse(item.name, "its directory cannot be created in the package (run check)");
          continue;
        case VFS::kTooLarge:
          Refuse(item.name, "the file or the package would reach 4 GiB");
          continue;
        default:
          Fail(item.name, "the package could not be written (code " + std::to_string(rc) + ")");
          // break leaves only the switch, so the flag is what ends the loop.
          stop = true;
          break;
      }
      if (stop) break;
      std::string local = path;
      std::replace(local.begin(), local.end(), '\\', '/');
      // With --as tex, source a/b is stored as tex\a\b; the library would look for a local
      // tex/a/b, so the time gathered from the real source is set here. When both names agree, the
      // recorded time is already right.
      if (local != item.source) SetRecordTime(package_, path, item.fileTime);
      ++(replacing ? replaced : stored);
      // Calls the hook when the byte total passes a multiple of hookEvery_. With hookEvery_ 100,
      // going from 90 to 110 calls it (0 becomes 1) and 110 to 150 does not; a file that passes
      // several multiples calls it once. hookEvery_ must not be zero while a hook is set.
      if (hook_ && (bytes + item.size) / hookEvery_ != bytes / hookEvery_) hook_();
      bytes += item.size;
      Verbose(std::string(replacing ? "replaced " : "stored ") + item.name);
    }
  }
  if (!home.Return()) Fail(".", "cannot return to the working directory");
  double seconds = progress.Finish();
  // Reached after an early stop too, so the spooled copies of standard input do not stay behind.
  for (const std::string& spool : spooled_) unlink(spool.c_str());
  char line[256];
  std::snprintf(
      line, sizeof line,
      "stored %llu file%s (%llu new, %llu replaced; %s) in %.2f s, skipped %llu, "
      "refused %llu",
      static_cast<unsigned long long>(stored + replaced), stored + replaced == 1 ? "" : "s",
      static_cast<unsigned long long>(stored), static_cast<unsigned long long>(replaced),
      SizeText(static_cast<double>(bytes)).c_str(), seconds,
      static_cast<unsigned long long>(skipped_), static_cast<unsigned long long>(refused_));
  Summary(line);
  for (const auto& [rule, count] : refusedByRule_)
    Summary("refused " + std::to_string(count) + ": " + rule);
  // A failure outranks refusals; skipped files alone still give kOk.
  if (failed_) return kUsage;
  return refused_ ? kProblem : kOk;
}

}  // namespace paktool
