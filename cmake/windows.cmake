# The Windows build (cross-compiled with mingw-w64): the headless core, the command harness and
# their tests, which run under Wine. Included by the top-level file in place of its Linux part.
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
include(cmake/sorvane.cmake)

# The JSON library is header-only: the build machine's copy, without the rest of its headers.
set(json_dir ${CMAKE_BINARY_DIR}/_deps/json)
file(MAKE_DIRECTORY ${json_dir})
file(CREATE_LINK /usr/include/nlohmann ${json_dir}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${json_dir})

# The C libraries, cross-built from Debian's source packages by scripts/windows-libs.sh and kept
# in build-windows-libs/, a folder for each Debian version, so that a new build dir or a clean
# build does not build them again.
set(windows_libs ${PROJECT_SOURCE_DIR}/build-windows-libs)
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/windows-libs.sh ${windows_libs} RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "could not build the Windows libraries (scripts/install-deps.sh --windows)")
endif()
# windows_library(TARGET FOLDER ARCHIVE [DEPS...]): the archive of one cross-built library.
function(windows_library target folder archive)
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${windows_libs}/${folder}/lib/${archive}
    INTERFACE_INCLUDE_DIRECTORIES ${windows_libs}/${folder}/include
    INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()
# The names the feature folders link on Linux, where find_package and pkg-config make them.
windows_library(PNG::PNG libpng1.6 libpng16.a ZLIB::ZLIB)
windows_library(JPEG::JPEG libjpeg-turbo libjpeg.a)
windows_library(PkgConfig::DEFLATE libdeflate libdeflate.a)
windows_library(PkgConfig::SODIUM libsodium libsodium.a)
set_target_properties(PkgConfig::SODIUM PROPERTIES INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
windows_library(PkgConfig::LIBZIP libzip libzip.a ZLIB::ZLIB)

# SQLite from the amalgamation of its source package, compiled here with the build's settings.
set(sqlite_dir ${windows_libs}/sqlite3)
add_library(sorvane_sqlite3 STATIC ${sqlite_dir}/sqlite3.c)
target_include_directories(sorvane_sqlite3 SYSTEM PUBLIC ${sqlite_dir})
target_compile_definitions(sorvane_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION)
target_compile_options(sorvane_sqlite3 PRIVATE -w)

# The executables' resources: the icon group, the version block and the manifest.
set(resource_object ${CMAKE_BINARY_DIR}/sorvane_resources.o)
add_custom_command(
  OUTPUT ${resource_object}
  COMMAND ${CMAKE_RC_COMPILER} --include-dir ${PROJECT_SOURCE_DIR}/config -O coff
          -i ${PROJECT_SOURCE_DIR}/config/sorvane.rc -o ${resource_object}
  DEPENDS ${PROJECT_SOURCE_DIR}/config/sorvane.rc ${PROJECT_SOURCE_DIR}/config/sorvane.manifest
          ${PROJECT_SOURCE_DIR}/config/icons/icon.ico
  COMMENT "Compiling the Windows resources"
  VERBATIM)
add_custom_target(sorvane_resources DEPENDS ${resource_object})
# Links the resources into the executable `target`.
function(sorvane_windows_resources target)
  add_dependencies(${target} sorvane_resources)
  target_link_libraries(${target} PRIVATE ${resource_object})
endfunction()

if(SORVANE_BUILD_TESTS)
  enable_testing()
  # Test binaries run under Wine in the build's own prefix.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL)
  target_compile_options(gtest PRIVATE -Wno-error)
  target_compile_options(gtest_main PRIVATE -Wno-error)
endif()

# Every folder of the back end but the desktop shell, in the order of the layer table.
foreach(folder base platform runtime config store net plist scan insights history cache browse inspect photos music
               contacts comparison folders organize shortcuts cleanup crash_reporting bug_report app_update scanning app)
  if(folder STREQUAL "config")
    add_subdirectory(config)
  else()
    add_subdirectory(src/${folder})
  endif()
endforeach()

if(SORVANE_BUILD_TESTS)
  add_subdirectory(tests/windows)
endif()
