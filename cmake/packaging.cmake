# packaging.cmake - Debian packages from the build tree: `cpack -G DEB` makes one package per
# component, the library (libvfs.so, vfs.h, the CMake package and vfs.pc) and the tool (paktool,
# its man page and its bash completion).
set(CPACK_PACKAGE_NAME vfs)
set(CPACK_PACKAGE_VENDOR "vfs developers")
set(CPACK_PACKAGE_CONTACT "vfs developers <vfs@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "virtual file system that reads resource files from packages")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_COMPONENTS_ALL library tool)
set(CPACK_COMPONENT_LIBRARY_DISPLAY_NAME "vfs library")
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION "libvfs.so, its header, a CMake package and vfs.pc")
set(CPACK_COMPONENT_TOOL_DISPLAY_NAME "paktool")
set(CPACK_COMPONENT_TOOL_DESCRIPTION "makes, lists, reads, checks, edits and compacts packages")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libvfs${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME paktool)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
# paktool carries its own copy of the library; both need only the C and C++ run-time.
find_program(VFS_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VFS_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_STRIP_FILES ON)
include(CPack)
