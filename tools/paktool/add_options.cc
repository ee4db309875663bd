// add_options.cc - the options of add, which create takes too.
#include "add_options.h"

namespace paktool {

// True marks an option that takes a value; the names must match those AddOptionsFrom looks up.
const std::vector<OptionRule> kAddOptions = {{"-r", false},       {"--dereference", false},
                                             {"--as", true},      {"--name", true},
                                             {"--include", true}, {"--exclude", true}};

AddOptions AddOptionsFrom(const ParsedArgs& parsed) {
  AddOptions options;
  options.recursive = parsed.Has("-r");
  options.dereference = parsed.Has("--dereference");
  options.as = parsed.Value("--as");
  options.name = parsed.Value("--name");
  // The filter options can be repeated, so all their values are gathered, while --as and --name
  // give one string each.
  options.include = parsed.All("--include");
  options.exclude = parsed.All("--exclude");
  return options;
}

}  // namespace paktool
