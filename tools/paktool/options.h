// options.h - the command line of one command: options in the usual forms, then the operands.
#ifndef VFS_TOOLS_PAKTOOL_OPTIONS_H_
#define VFS_TOOLS_PAKTOOL_OPTIONS_H_

#include <map>
#include <string>
#include <vector>

namespace paktool {

struct OptionRule {
  const char* name;  // "-r", "--as"
  bool takesValue;
};

// What Parse found. Options given more than once keep every value, in order.
struct ParsedArgs {
  std::vector<std::string> operands;
  std::multimap<std::string, std::string> values;

  bool Has(const std::string& name) const { return values.count(name) != 0; }
  // The last value given for `name`, or `fallback`.
  std::string Value(const std::string& name, const std::string& fallback = "") const;
  std::vector<std::string> All(const std::string& name) const;
};

// Parses `args` against `rules`, with -q, -v, --json and --wait SECONDS known to every command
// (--wait sets WaitSeconds; a value that is no number of seconds is refused). Single-letter flags
// may be bundled ("-rl"), values follow as the next word or after '=' ("--as=dir"), "--" ends the
// options and "-" alone is an operand. An unknown option or a missing value prints a message and
// returns false: the caller answers with its usage and exit status 2.
bool Parse(const std::vector<std::string>& args, const std::vector<OptionRule>& rules,
           ParsedArgs* out);

}  // namespace paktool

#endif  // VFS_TOOLS_PAKTOOL_OPTIONS_H_
