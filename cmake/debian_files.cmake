# debian_files.cmake - run by CPack (CPACK_PRE_BUILD_SCRIPTS) once every component is installed
# into its staging tree and before the packages are packed: puts into each Debian package what
# Debian wants beside the installed files, which a plain `cmake --install` leaves out. Each
# package gets /usr/share/doc/<package>/copyright and changelog.gz, man pages are compressed
# (gzip -9n: no name or time in the header, so that builds repeat bit for bit), and the binaries
# (already stripped) lose the .comment and .note sections, which only name the compiler.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(VFS_GZIP gzip REQUIRED)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER "${component}" upper)
  set(package "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
  set(root "${CPACK_TEMPORARY_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}")
  if(NOT package OR NOT IS_DIRECTORY "${root}")
    message(FATAL_ERROR "debian_files: no package name or staging tree for ${component} (${root})")
  endif()
  set(doc "${root}/share/doc/${package}")
  file(MAKE_DIRECTORY "${doc}")
  file(COPY_FILE "${CPACK_VFS_DEBIAN_DIR}/copyright" "${doc}/copyright")
  execute_process(COMMAND ${VFS_GZIP} -9n -c "${CPACK_VFS_DEBIAN_DIR}/changelog"
    OUTPUT_FILE "${doc}/changelog.gz" COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB pages "${root}/share/man/man*/*")
  foreach(page IN LISTS pages)
    if(NOT page MATCHES "\\.gz$")
      execute_process(COMMAND ${VFS_GZIP} -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endforeach()
  file(GLOB_RECURSE binaries LIST_DIRECTORIES false "${root}/bin/*" "${root}/lib/*")
  foreach(binary IN LISTS binaries)
    if(NOT IS_SYMLINK "${binary}" AND CPACK_VFS_STRIP)
      file(READ "${binary}" magic LIMIT 4 HEX)
      if(magic STREQUAL "7f454c46")
        execute_process(COMMAND ${CPACK_VFS_STRIP} --remove-section=.comment
          --remove-section=.note "${binary}" COMMAND_ERROR_IS_FATAL ANY)
      endif()
    endif()
  endforeach()
  # The modes a package's files need, whatever the umask of the build.
  file(GLOB_RECURSE written "${doc}/*" "${root}/share/man/*")
  file(CHMOD ${written} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
