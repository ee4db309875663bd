# Fails unless every dynamic symbol that libvfs defines belongs to namespace VFS or is a vfs_ call
# of the C interface.
execute_process(COMMAND nm -D --defined-only -C ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(bad "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] " "" name "${line}")
  if(NOT name MATCHES "VFS::" AND NOT name MATCHES "^vfs_[a-z_]+$"
      AND NOT name MATCHES "^_(init|fini|edata|end|_bss_start)$")
    list(APPEND bad "${name}")
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "symbols exported outside the public surface: ${bad}")
endif()
foreach(want InitVFS ShutdownVFS FileExist Hfopen Hfread Hfclose AddFile DelFile GetVersion g_vfs_dir
    MountPackage UnmountPackage LastError ErrorText OpenStdStream "typeinfo for VFS::IFile"
    vfs_init vfs_mount vfs_open vfs_read vfs_find_first vfs_add vfs_delete vfs_open_stream
    vfs_last_error vfs_error_text)
  if(NOT out MATCHES "${want}")
    message(FATAL_ERROR "missing export: ${want}")
  endif()
endforeach()
