// wildcard.h - shell wildcards ('*', '?', "[...]") matched without regard to letter case, as
// fnmatch(3) with FNM_CASEFOLD matches them, in one implementation for every platform.
#ifndef VFS_PLATFORM_WILDCARD_H_
#define VFS_PLATFORM_WILDCARD_H_

#include <string_view>

namespace VFS::platform {

// Whether `name` matches `pattern`. '*' matches any run of characters and '?' any one character,
// '/' included; "[abc]", "[a-z]" and "[!abc]" (or "[^abc]") match one character of a set, which
// may also hold the POSIX classes "[:alpha:]", "[:digit:]", "[:alnum:]", "[:upper:]",
// "[:lower:]", "[:xdigit:]", "[:space:]", "[:blank:]", "[:punct:]", "[:graph:]", "[:print:]" and
// "[:cntrl:]" (ASCII, as in the C locale) and one-character "[.c.]" and "[=c=]"; '\' takes the
// next character as it is. Letters and ranges compare in ASCII case folding; classes test the
// character as it is. A '[' without its ']' stands for itself. The same answers as fnmatch(3)
// with FNM_CASEFOLD in the C locale, on every platform.
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace VFS::platform

#endif  // VFS_PLATFORM_WILDCARD_H_
