# Shared build settings and the three helpers every folder uses:
#   cardhall_library(NAME DIR dir [DEPS ...])     a static library of every .cpp under dir
#   cardhall_library(NAME GLOBS pattern... [DEPS ...])  the same for the files the patterns match
#   cardhall_test(NAME DIR dir [DEPS ...])        a GoogleTest program registered with ctest
#   cardhall_fuzz(NAME SOURCE file [SEEDS dir] [DICT file] [DEPS ...])
#                                                 a libFuzzer target run for a bounded time by ctest

find_package(Threads REQUIRED)
find_package(GTest REQUIRED)

add_library(cardhall_options INTERFACE)
target_include_directories(cardhall_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(cardhall_options INTERFACE -Wall -Wextra -Werror)
if(CARDHALL_SANITIZE)
  target_compile_options(cardhall_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(cardhall_options INTERFACE -fsanitize=address,undefined)
endif()
if(CARDHALL_FUZZ)
  # Coverage instrumentation for the libraries too, so fuzz targets are guided by the code
  # they exercise, not only by their own source file. Ordinary programs link unchanged.
  target_compile_options(cardhall_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
target_link_libraries(cardhall_options INTERFACE Threads::Threads)

function(cardhall_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;GLOBS" ${ARGN})
  if(ARG_DIR)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${ARG_GLOBS})
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC cardhall_options ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE cardhall_options ${ARG_DEPS})
  endif()
endfunction()

function(cardhall_test name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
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
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
add_library(cardhall_rapidjson INTERFACE)
target_include_directories(cardhall_rapidjson SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIR})
if(CARDHALL_SANITIZE)
  target_compile_options(cardhall_rapidjson INTERFACE
    -fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/cmake/rapidjson.ignorelist)
endif()
add_library(cardhall_boost INTERFACE)
target_include_directories(cardhall_boost SYSTEM INTERFACE ${Boost_INCLUDE_DIRS})
target_compile_definitions(cardhall_boost INTERFACE BOOST_BEAST_SEPARATE_COMPILATION BOOST_ASIO_SEPARATE_COMPILATION BOOST_ASIO_NO_DEPRECATED)
