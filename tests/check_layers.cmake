# Structural checks on the library sources under ${SRC} (src/), run as tests:
#   -DCHECK=package_includes  no file under src/package/ includes anything of src/edit/,
#                             src/handle/, src/vfs/ or the public header: the package layer sees
#                             only itself and the layers below it (src/format/, src/platform/).
#   -DCHECK=edit_includes     no file under src/edit/ includes anything of src/handle/, src/vfs/ or
#                             the public header: the editor sees the package and the layers below
#                             it, and only src/vfs/ (and the tools) use it.
#   -DCHECK=format_includes   no file under src/format/ includes anything of src/edit/,
#                             src/package/, src/handle/, src/vfs/ or the public header: the bytes
#                             of a package are described without the open package, and only the
#                             platform layer lies below them.
#   -DCHECK=tools_includes    no file under ${TOOLS} (tools/) includes anything of the library's
#                             sources but format/inspect.h: the tools use the public headers and
#                             the read-only inspection.
#   -DCHECK=os_calls          no file outside src/platform/ calls the operating system or stdio's
#                             file functions: every such call goes through platform/env.h.
# Comments are left out of the search; a name is a call when "(" follows it and it is not a
# member (after "." or "->") or part of a longer name.
cmake_minimum_required(VERSION 3.25)
if(NOT CHECK MATCHES "^(package_includes|edit_includes|format_includes|tools_includes|os_calls)$")
  message(FATAL_ERROR
    "CHECK must be package_includes, edit_includes, format_includes, tools_includes or os_calls")
endif()
if(CHECK STREQUAL "tools_includes")
  set(SRC ${TOOLS})
endif()
file(GLOB_RECURSE sources RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cc)
set(os_calls fopen fdopen freopen tmpfile fclose fread fwrite fflush fseek fseeko ftell ftello
  rewind feof ferror fileno fgets fgetc fputs fputc puts printf fprintf open openat close read
  write pread pwrite lseek dup fcntl stat lstat fstat truncate ftruncate access realpath unlink
  remove rename mkdir rmdir chdir getcwd opendir readdir closedir fnmatch mkstemp mkdtemp mmap
  getenv isatty)
list(JOIN os_calls "|" os_pattern)
set(bad "")
foreach(source IN LISTS sources)
  if(CHECK STREQUAL "package_includes" AND NOT source MATCHES "^package/")
    continue()
  endif()
  if(CHECK STREQUAL "edit_includes" AND NOT source MATCHES "^edit/")
    continue()
  endif()
  if(CHECK STREQUAL "format_includes" AND NOT source MATCHES "^format/")
    continue()
  endif()
  if(CHECK STREQUAL "os_calls" AND source MATCHES "^platform/")
    continue()
  endif()
  # One list element per line: a ";" inside a line would split it.
  file(READ ${SRC}/${source} content)
  string(REPLACE ";" "," content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(REGEX REPLACE "//.*$" "" code "${line}")
    if(CHECK STREQUAL "package_includes")
      if(code MATCHES "#[ \t]*include[ \t]*[<\"](edit/|handle/|vfs/|vfs\\.h)")
        list(APPEND bad "${source}:${number}: ${line}")
      endif()
    elseif(CHECK STREQUAL "edit_includes")
      if(code MATCHES "#[ \t]*include[ \t]*[<\"](handle/|vfs/|vfs\\.h)")
        list(APPEND bad "${source}:${number}: ${line}")
      endif()
    elseif(CHECK STREQUAL "tools_includes")
      if(code MATCHES "#[ \t]*include[ \t]*[<\"](format|edit|package|handle|vfs|platform)/" AND
         NOT code MATCHES "#[ \t]*include[ \t]*[<\"]format/inspect\\.h[>\"]")
        list(APPEND bad "${source}:${number}: ${line}")
      endif()
    elseif(CHECK STREQUAL "format_includes")
      if(code MATCHES "#[ \t]*include[ \t]*[<\"](edit/|package/|handle/|vfs/|vfs\\.h|vfs_c\\.h)")
        list(APPEND bad "${source}:${number}: ${line}")
      endif()
    elseif(code MATCHES "(^|[^A-Za-z0-9_.>])(${os_pattern})[ \t]*\\(")
      list(APPEND bad "${source}:${number}: ${line}")
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "${CHECK}:\n  ${text}")
endif()
