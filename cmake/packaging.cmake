# packaging.cmake - Debian packages from the build tree: `cpack -G DEB` makes one package per
# component: libvfs0 (the shared library, named after its SONAME), libvfs-dev (vfs.h, vfs_c.h, the
# libvfs.so link, the CMake package and vfs.pc) and paktool (the tool, its man page and its bash
# completion). scripts/debs.sh builds them as a distribution would (prefix /usr, hardening flags)
# and checks them with lintian.
set(CPACK_PACKAGE_NAME vfs)
set(CPACK_PACKAGE_VENDOR "vfs developers")
# The maintainer of the packages: who builds them for a distribution sets their own.
set(VFS_PACKAGE_CONTACT "vfs developers <vfs@example.org>" CACHE STRING
  "Maintainer of the Debian packages, as \"Name <address>\"")
set(CPACK_PACKAGE_CONTACT "${VFS_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})

get_target_property(VFS_LIBRARY_TYPE vfs TYPE)
if(VFS_LIBRARY_TYPE STREQUAL "SHARED_LIBRARY")
  set(CPACK_COMPONENTS_ALL library development tool)
else()
  # A static library has nothing to run with: the development package is the whole library.
  set(CPACK_COMPONENTS_ALL development tool)
endif()
set(CPACK_COMPONENT_LIBRARY_DISPLAY_NAME "vfs library")
set(CPACK_COMPONENT_DEVELOPMENT_DISPLAY_NAME "vfs development files")
set(CPACK_COMPONENT_TOOL_DISPLAY_NAME "paktool")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# The descriptions: each package's own summary line (no CPACK_PACKAGE_DESCRIPTION_SUMMARY, which
# CPack would put before every one), then the text, wrapped by hand (the control file's lines are
# at most 80 columns); an empty line starts a paragraph.
set(VFS_DEB_ABOUT
  "A host reads its resource files through stdio-like calls (Hfopen, Hfread,
Hfseek, Hfgets, ...) while the files live inside package files (.pak).
Every lookup is answered from an in-memory index, and stored files are
added, replaced and deleted in place.")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libvfs${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "virtual file system that reads resource files from packages
${VFS_DEB_ABOUT}

This package holds the shared library that hosts run with.")
# The shlibs file that lets dpkg-shlibdeps name this package for programs linked with it, and the
# trigger that updates the loader's cache.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
file(WRITE ${PROJECT_BINARY_DIR}/debian/library/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/library/triggers)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvfs-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "virtual file system that reads resource files from packages (development)
${VFS_DEB_ABOUT}

This package holds what hosts are built with: the C++ header vfs.h, the
C header vfs_c.h, the link to the shared library, a CMake package
(find_package(vfs), target vfs::vfs) and vfs.pc for pkg-config.")
if(VFS_LIBRARY_TYPE STREQUAL "SHARED_LIBRARY")
  # The development package needs the library of its own version.
  set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
endif()

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME paktool)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOL_DESCRIPTION "makes, lists, reads, checks, edits and compacts vfs packages
${VFS_DEB_ABOUT}

paktool works on the packages from the command line: it creates them from
directory trees, lists, extracts and checks them, adds and removes stored
files and compacts the space that deleted files leave.")

# Run-time dependencies computed from the binaries. paktool carries its own copy of the library;
# both need only the C and C++ run-time.
find_program(VFS_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VFS_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_STRIP_FILES ON)

# What a Debian package carries beside the installed files, written into each package's tree
# before it is packed (cmake/debian_files.cmake), so that `cmake --install` installs none of it:
# the copyright file made from LICENSE, a changelog, the man pages compressed, and binaries without
# the sections that only record the compiler's version.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE VFS_LICENSE_LINES)
set(VFS_COPYRIGHT_HOLDER "")
set(VFS_LICENSE_TEXT "")
foreach(line IN LISTS VFS_LICENSE_LINES)
  if(NOT VFS_COPYRIGHT_HOLDER AND line MATCHES "^Copyright \\(c\\) (.+)$")
    set(VFS_COPYRIGHT_HOLDER "${CMAKE_MATCH_1}")
  elseif(VFS_COPYRIGHT_HOLDER AND (VFS_LICENSE_TEXT OR NOT line STREQUAL ""))
    if(line STREQUAL "")
      string(APPEND VFS_LICENSE_TEXT " .\n")
    else()
      string(APPEND VFS_LICENSE_TEXT " ${line}\n")
    endif()
  endif()
endforeach()
if(NOT VFS_COPYRIGHT_HOLDER)
  message(FATAL_ERROR "LICENSE has no \"Copyright (c) ...\" line")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/debian/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: vfs

Files: *
Copyright: ${VFS_COPYRIGHT_HOLDER}
License: Zlib

License: Zlib
${VFS_LICENSE_TEXT}")
# The packages are native (no Debian revision): one changelog entry for the version. Its date
# follows SOURCE_DATE_EPOCH when that is set, so that packages can be built again bit for bit.
string(TIMESTAMP VFS_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${PROJECT_BINARY_DIR}/debian/changelog
"vfs (${PROJECT_VERSION}) unstable; urgency=medium

  * Version ${PROJECT_VERSION}. CHANGELOG.md in the source tree lists the changes.

 -- ${VFS_PACKAGE_CONTACT}  ${VFS_DEB_DATE}
")
set(CPACK_VFS_DEBIAN_DIR ${PROJECT_BINARY_DIR}/debian)
set(CPACK_VFS_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_files.cmake)
include(CPack)
