# The C libraries the back end links, from the static archives of their Debian packages, as the
# Windows build links its own: a start then maps no shared library of ours for them (the most of
# what a short start such as the storage report's costs in time and in memory), and the program
# carries only the parts it calls. The target names are those the feature folders link.
# The window's libraries load their own shared copies; the program exports none of these symbols.

# Parts of the C library itself stay shared.
set(system_archive_shared m pthread dl rt c)

# system_archive(TARGET PACKAGE...): the pkg-config packages as one target of their archives, in
# pkg-config's order for static linking.
function(system_archive target)
  string(MAKE_C_IDENTIFIER ${target} var)
  pkg_check_modules(${var} REQUIRED QUIET ${ARGN})
  set(links)
  foreach(lib IN LISTS ${var}_STATIC_LIBRARIES)
    if(lib IN_LIST system_archive_shared)
      list(APPEND links ${lib})
      continue()
    endif()
    find_library(archive NAMES lib${lib}.a HINTS ${${var}_STATIC_LIBRARY_DIRS} NO_CACHE REQUIRED)
    list(APPEND links ${archive})
    unset(archive)
  endforeach()
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    INTERFACE_LINK_LIBRARIES "${links}"
    INTERFACE_INCLUDE_DIRECTORIES "${${var}_STATIC_INCLUDE_DIRS}")
endfunction()

system_archive(ZLIB::ZLIB zlib)
system_archive(PNG::PNG libpng16)
system_archive(JPEG::JPEG libjpeg)
system_archive(PkgConfig::DEFLATE libdeflate)
system_archive(PkgConfig::SODIUM libsodium)
system_archive(PkgConfig::SQLITE3 sqlite3)
system_archive(PkgConfig::BROTLI libbrotlienc libbrotlidec)
