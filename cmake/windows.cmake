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

# SQLite from the amalgamation that scripts/windows-sqlite.sh makes of Debian's source package.
set(sqlite_dir ${CMAKE_BINARY_DIR}/_deps/sqlite)
if(NOT EXISTS ${sqlite_dir}/sqlite3.c)
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/windows-sqlite.sh ${sqlite_dir} RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "could not make the SQLite amalgamation (scripts/install-deps.sh --windows)")
  endif()
endif()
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

foreach(folder base platform runtime store scan insights history cache browse comparison folders cleanup scanning app)
  add_subdirectory(src/${folder})
endforeach()

if(SORVANE_BUILD_TESTS)
  add_subdirectory(tests/windows)
endif()
