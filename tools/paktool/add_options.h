// add_options.h - the options of add, which create takes too.
#ifndef VFS_TOOLS_PAKTOOL_ADD_OPTIONS_H_
#define VFS_TOOLS_PAKTOOL_ADD_OPTIONS_H_

#include <vector>

#include "adder.h"
#include "options.h"

namespace paktool {

extern const std::vector<OptionRule> kAddOptions;

AddOptions AddOptionsFrom(const ParsedArgs& parsed);

}  // namespace paktool

#endif  // VFS_TOOLS_PAKTOOL_ADD_OPTIONS_H_
