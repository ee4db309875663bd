// options.cc - option parsing shared by the commands.
#include "options.h"

#include <cstdlib>
#include <optional>

#include "tool.h"

namespace paktool {

// Splits a command's arguments into operands and option values, and applies the settings shared by
// the commands. Parse looks each option up with Find, stores what it finds in the multimap, and at
// the end hands --wait, -q and -v to the tool's global settings. Commands then read the result
// through Has, Value and All. After a false return `out` may be partly filled.
std::string ParsedArgs::Value(const std::string& name, const std::string& fallback) const {
  auto range = values.equal_range(name);
  if (range.first == range.second) return fallback;
  // A multimap keeps equal keys in the order they were inserted, so the element before the end of
  // the range is the last one given.
  return std::prev(range.second)->second;
}

std::vector<std::string> ParsedArgs::All(const std::string& name) const {
  std::vector<std::string> out;
  for (auto range = values.equal_range(name); range.first != range.second; ++range.first)
    out.push_back(range.first->second);
  return out;
}

namespace {

const OptionRule* Find(const std::vector<OptionRule>& rules, const std::string& name) {
  static const OptionRule kCommon[] = {
      {"-q", false}, {"-v", false}, {"--json", false}, {"--wait", true}};
  // The command's own rules come first, so they take precedence over a common option of the same
  // name.
  for (const OptionRule& s : rules)
    if (name == s.name) return &s;
  for (const OptionRule& s : kCommon)
    if (name == s.name) return &s;
  return nullptr;
}

// The seconds of --wait: a number, fractions allowed, not below 0.
std::optional<double> Seconds(const std::string& text) {
  // strtod would also accept signs, exponents, hex, "inf" and "nan"; this test keeps them out.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) {
    return std::nullopt;
  }
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // "1.2.3" stops at the second point and "." converts nothing, so `end` falls short for both. The
  // limit also refuses a number that overflowed to infinity.
  if (end != text.c_str() + text.size() || !(seconds < 1e9)) return std::nullopt;
  return seconds;
}

}  // namespace

bool Parse(const std::vector<std::string>& args, const std::vector<OptionRule>& rules,
           ParsedArgs* out) {
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" is too short to be an option. Operands and options may be mixed until "--"
    // appears.
    if (optionsEnded || a.size() < 2 || a[0] != '-') {
      out->operands.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = a, value;
    bool inlineValue = false;
    if (a.compare(0, 2, "--") == 0) {
      // Split at the first '=', so a value may contain more of them: --as=a=b gives the value a=b.
      size_t eq = a.find('=');
      if (eq != std::string::npos) {
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
        inlineValue = true;
      }
    }
    const OptionRule* rule = Find(rules, name);
    if (rule == nullptr && a.compare(0, 2, "--") != 0 && a.size() > 2) {
      // A bundle of single-letter flags, none of which takes a value.
      bool allFlags = true;
      for (size_t k = 1; k < a.size() && allFlags; ++k) {
        const OptionRule* s = Find(rules, std::string("-") + a[k]);
        // One letter that is unknown or takes a value spoils the whole bundle, and the word is
        // then reported as it was typed.
        allFlags = s != nullptr && !s->takesValue;
      }
      if (allFlags) {
        for (size_t k = 1; k < a.size(); ++k) out->values.emplace(std::string("-") + a[k], "");
        continue;
      }
    }
    if (rule == nullptr) {
      Error(a, "unknown option");
      return false;
    }
    if (rule->takesValue && !inlineValue) {
      if (i + 1 >= args.size()) {
        Error(a, "needs a value");
        return false;
      }
      // The next word is taken as it stands, even when it begins with '-'.
      value = args[++i];
    } else if (!rule->takesValue && inlineValue) {
      Error(name, "takes no value");
      return false;
    }
    out->values.emplace(name, value);
  }
  if (out->Has("--wait")) {
    std::optional<double> seconds = Seconds(out->Value("--wait"));
    if (!seconds) {
      Error("--wait", "needs a number of seconds (0 or more)");
      return false;
    }
    SetWaitSeconds(*seconds);
  }
  // -q wins when both are given.
  SetVerbosity(out->Has("-q")   ? Verbosity::kQuiet
               : out->Has("-v") ? Verbosity::kVerbose
                                : Verbosity::kNormal);
  return true;
}

}  // namespace paktool
