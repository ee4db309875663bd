# python_binding.cmake - cmake --install puts the Python binding (bindings/python/vfs) where the
# system's python3 imports from under the prefix (found when configuring; VFS_INSTALL_PYTHONDIR
# chooses another, relative to the prefix or absolute), with a _location.py that tells the binding
# the way from there to the installed library.
set(VFS_INSTALL_PYTHONDIR "" CACHE PATH "Where cmake --install puts the Python binding")
set(VFS_PYTHON_DIR "${VFS_INSTALL_PYTHONDIR}")
if(NOT VFS_PYTHON_DIR AND NOT CMAKE_CROSSCOMPILING)
  find_program(VFS_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  find_program(VFS_PYTHON3 NAMES python3)
  if(VFS_PYTHON3)
    execute_process(COMMAND ${VFS_PYTHON3} -I ${PROJECT_SOURCE_DIR}/cmake/python_site_dir.py
                            ${CMAKE_INSTALL_PREFIX}
      OUTPUT_VARIABLE VFS_PYTHON_DIR OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
if(NOT VFS_PYTHON_DIR)
  set(VFS_PYTHON_DIR lib/python3/dist-packages)
endif()
if(WIN32)
  set(VFS_PYTHON_LIBRARY_DIR ${CMAKE_INSTALL_BINDIR})
else()
  set(VFS_PYTHON_LIBRARY_DIR ${CMAKE_INSTALL_LIBDIR})
endif()
if(IS_ABSOLUTE "${VFS_PYTHON_LIBRARY_DIR}")
  set(VFS_PYTHON_TO_LIBRARY ${VFS_PYTHON_LIBRARY_DIR})
elseif(IS_ABSOLUTE "${VFS_PYTHON_DIR}")
  set(VFS_PYTHON_TO_LIBRARY ${CMAKE_INSTALL_PREFIX}/${VFS_PYTHON_LIBRARY_DIR})
else()
  file(RELATIVE_PATH VFS_PYTHON_TO_LIBRARY "/${VFS_PYTHON_DIR}/vfs" "/${VFS_PYTHON_LIBRARY_DIR}")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/python/_location.py
  "\"\"\"Where cmake --install put the library, from this directory.\"\"\"\n\n"
  "LIBRARY_DIR = \"${VFS_PYTHON_TO_LIBRARY}\"\n")
# It loads a shared library: a static build installs none.
if(VFS_SHARED)
  install(FILES ${PROJECT_SOURCE_DIR}/bindings/python/vfs/__init__.py
                ${PROJECT_SOURCE_DIR}/bindings/python/vfs/_native.py
                ${PROJECT_BINARY_DIR}/python/_location.py
    DESTINATION ${VFS_PYTHON_DIR}/vfs COMPONENT python)
endif()
