# Shared build settings and the helpers every folder uses:
#   cardhall_library(NAME DIR dir [ROOTS folder...] [DEPS ...])
#                                                 a static library of every .cpp under dir
#   cardhall_library(NAME GLOBS pattern... [ROOTS folder...] [DEPS ...])
#                                                 the same for the files the patterns match
#   cardhall_include_roots(TARGET folder...)      what a library may include (below)
#   cardhall_test(NAME DIR dir [DEPS ...])        a GoogleTest program registered with ctest
#   cardhall_fuzz(NAME SOURCE file [SEEDS dir] [DICT file] [DEPS ...])
#                                                 a libFuzzer target run for a bounded time by ctest
#
# Include roots. A layered library names the folders of the tree it may include (ROOTS);
# it is compiled against a view of the tree that holds only those folders, so including
# anything else fails to compile. Its dependents see its view too, which is what they may
# use of it. Without ROOTS (tools), and for tests and benchmarks, the whole tree is visible.

if(NOT EMSCRIPTEN)
  find_package(Threads REQUIRED)
  find_package(GTest REQUIRED)
endif()

# cardhall_flags: warnings, sanitizers, threads. cardhall_options: those and the whole tree
# as include root.
add_library(cardhall_flags INTERFACE)
target_compile_options(cardhall_flags INTERFACE -Wall -Wextra -Werror)
if(EMSCRIPTEN)
  # Emscripten's clang sees a whole class in more translation units than the desktop's, and
  # so finds fields the desktop build uses only in code it does not compile here.
  target_compile_options(cardhall_flags INTERFACE -Wno-unused-private-field)
endif()
if(CARDHALL_SANITIZE)
  target_compile_options(cardhall_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(cardhall_flags INTERFACE -fsanitize=address,undefined)
endif()
if(CARDHALL_FUZZ)
  # Coverage instrumentation for the libraries too, so fuzz targets are guided by the code
  # they exercise, not only by their own source file. Ordinary programs link unchanged.
  target_compile_options(cardhall_flags INTERFACE -fsanitize=fuzzer-no-link)
endif()
if(NOT EMSCRIPTEN)
  target_link_libraries(cardhall_flags INTERFACE Threads::Threads)
endif()
# One version for every program (`--version`): "cardhall_version.h" in the build tree.
configure_file(${PROJECT_SOURCE_DIR}/cmake/cardhall_version.h.in
  ${PROJECT_BINARY_DIR}/generated/cardhall_version.h @ONLY)
target_include_directories(cardhall_flags INTERFACE ${PROJECT_BINARY_DIR}/generated)

add_library(cardhall_options INTERFACE)
target_include_directories(cardhall_options INTERFACE ${PROJECT_SOURCE_DIR})
target_link_libraries(cardhall_options INTERFACE cardhall_flags)

function(cardhall_include_roots target)
  set(view ${PROJECT_BINARY_DIR}/include-roots/${target})
  file(REMOVE_RECURSE ${view})
  foreach(folder ${ARGN})
    if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${folder})
      message(FATAL_ERROR "${target}: include root '${folder}' is not a folder of the tree")
    endif()
    get_filename_component(parent ${view}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${view})
endfunction()

function(cardhall_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;GLOBS;ROOTS" ${ARGN})
  if(ARG_DIR)
    if(NOT IS_DIRECTORY ${ARG_DIR})
      message(FATAL_ERROR "${name}: the folder ${ARG_DIR} is missing")
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${ARG_GLOBS})
  endif()
  if(NOT sources)
    # An empty library would quietly stand in for a module that is not there.
    message(FATAL_ERROR "${name}: no sources in ${ARG_DIR}${ARG_GLOBS}")
  endif()
  add_library(${name} STATIC ${sources})
  if(ARG_ROOTS)
    target_link_libraries(${name} PUBLIC cardhall_flags ${ARG_DEPS})
    cardhall_include_roots(${name} ${ARG_ROOTS})
  else()
    target_link_libraries(${name} PUBLIC cardhall_options ${ARG_DEPS})
  endif()
endfunction()

# A test program started by hand, outside ctest, finds the build's data files as under ctest;
# a CARDHALL_DATA of its own still wins.
set(CARDHALL_TEST_DATA_SOURCE ${PROJECT_BINARY_DIR}/test_data_folder.cpp)
file(CONFIGURE OUTPUT ${CARDHALL_TEST_DATA_SOURCE} CONTENT [=[
#include <cstdlib>
namespace {
[[maybe_unused]] const int kDataFolder = [] { return ::setenv("CARDHALL_DATA", "@PROJECT_BINARY_DIR@/data", 0); }();
}  // namespace
]=] @ONLY)

function(cardhall_test name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources} ${CARDHALL_TEST_DATA_SOURCE})
  target_link_libraries(${name} PRIVATE cardhall_options ${ARG_DEPS} GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "CARDHALL_DATA=${PROJECT_BINARY_DIR}/data")
endfunction()

function(cardhall_fuzz name)
  cmake_parse_arguments(ARG "" "SOURCE;SEEDS;DICT" "DEPS" ${ARGN})
  if(NOT CARDHALL_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCE})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE cardhall_options ${ARG_DEPS})
  # libFuzzer writes new inputs into the first folder only: the seeds stay as they are.
  set(corpus ${PROJECT_BINARY_DIR}/fuzz-corpus/${name})
  file(MAKE_DIRECTORY ${corpus})
  set(dict)
  if(ARG_DICT)
    set(dict -dict=${ARG_DICT})
  endif()
  add_test(NAME fuzz.${name}
    COMMAND ${name} -max_total_time=${CARDHALL_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
            -print_final_stats=1 ${dict} ${corpus} ${ARG_SEEDS})
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 600 LABELS fuzz)
endfunction()

if(EMSCRIPTEN)
  # The browser build: its sysroot holds the C and C++ libraries, so rapidjson (headers only)
  # is seen through a folder of its own rather than the whole of /usr/include.
  set(RAPIDJSON_INCLUDE_DIR ${PROJECT_BINARY_DIR}/web-include)
  file(MAKE_DIRECTORY ${RAPIDJSON_INCLUDE_DIR})
  file(CREATE_LINK /usr/include/rapidjson ${RAPIDJSON_INCLUDE_DIR}/rapidjson SYMBOLIC)
else()
  include(GoogleTest)

  # Third-party packages, found once for every folder.
  find_package(PkgConfig REQUIRED)
  find_package(Boost 1.74 REQUIRED)
  find_package(OpenSSL REQUIRED)
  find_package(SQLite3 REQUIRED)
  find_package(JNI)
  pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
  pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
  pkg_check_modules(SDL2_TTF REQUIRED IMPORTED_TARGET SDL2_ttf)
  pkg_check_modules(SDL2_IMAGE REQUIRED IMPORTED_TARGET SDL2_image)
  pkg_check_modules(SDL2_MIXER REQUIRED IMPORTED_TARGET SDL2_mixer)
  pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
  find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
endif()
add_library(cardhall_rapidjson INTERFACE)
target_include_directories(cardhall_rapidjson SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIR})
if(CARDHALL_SANITIZE)
  target_compile_options(cardhall_rapidjson INTERFACE
    -fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/cmake/rapidjson.ignorelist)
endif()
if(NOT EMSCRIPTEN)
  add_library(cardhall_boost INTERFACE)
  target_include_directories(cardhall_boost SYSTEM INTERFACE ${Boost_INCLUDE_DIRS})
  target_compile_definitions(cardhall_boost INTERFACE BOOST_BEAST_SEPARATE_COMPILATION BOOST_ASIO_SEPARATE_COMPILATION BOOST_ASIO_NO_DEPRECATED)
endif()
