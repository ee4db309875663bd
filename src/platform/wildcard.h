// wildcard.h - shell wildcards ('*', '?', "[...]") matched without regard to letter case, as
// fnmatch(3) with FNM_CASEFOLD matches them, for systems that have no fnmatch.
#ifndef VFS_PLATFORM_WILDCARD_H_
#define VFS_PLATFORM_WILDCARD_H_

#include <string_view>

namespace VFS::platform {

// Whether `name` matches `pattern`. '*' matches any run of characters and '?' any one character,
// '/' included; "[abc]", "[a-z]" and "[!abc]" (or "[^abc]") match one character of a set; '\'
// takes the next character as it is. Letters compare in ASCII case folding. A '[' without its ']'
// stands for itself.
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_WILDCARD_H_
