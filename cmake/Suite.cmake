# Small helpers shared by every folder's CMakeLists.txt.

# suite_test(NAME name SOURCES ... LIBS ...): one GoogleTest program per folder, registered with CTest
# under the folder's name so that `ctest -R name` runs one deliverable's tests. Each test case is its
# own CTest test, so the run spreads over the cores.
function(suite_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT SUITE_TESTS)
    return()
  endif()
  add_executable(${T_NAME}_tests ${T_SOURCES})
  target_link_libraries(${T_NAME}_tests PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  # Helpers only tests use (a file-size limit standing in for a full disk) live beside the tests, out of the
  # libraries' public headers.
  target_include_directories(${T_NAME}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  gtest_discover_tests(${T_NAME}_tests
    TEST_PREFIX "${T_NAME}."
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_NAME};${T_LABELS}" TIMEOUT 900
               # Leaks inside outside libraries are not ours to free; one list serves every test.
               ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp:print_suppressions=0")
endfunction()

# suite_fuzzer(NAME name SOURCES ... LIBS ... [CORPUS dir]): one harness of a reader of stored or outside
# data, defining LLVMFuzzerTestOneInput. In the ordinary trees it is linked with a small driver that replays
# its seed corpus (default: the folder corpus/ beside the harness) as the CTest test fuzz.<name>; with
# SUITE_FUZZ (clang, scripts/fuzz) it is linked with libFuzzer instead and explores for as long as it is told.
function(suite_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_CORPUS)
    set(F_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  endif()
  foreach(lib IN LISTS F_LIBS)
    if(NOT TARGET ${lib} AND lib MATCHES "^(platform_|chartengine|pdfbuilder|pdfwrap|dbgate|envconfig|taskhost)")
      return() # the folder that reads this format is not in this tree (SUITE_ONLY)
    endif()
  endforeach()
  add_executable(fuzz_${F_NAME} ${F_SOURCES})
  target_link_libraries(fuzz_${F_NAME} PRIVATE ${F_LIBS})
  if(SUITE_FUZZ)
    target_link_options(fuzz_${F_NAME} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(fuzz_${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    if(SUITE_TESTS)
      add_test(NAME fuzz.${F_NAME} COMMAND fuzz_${F_NAME} ${F_CORPUS})
      # Replaying the seeds checks that no file makes a drawing run away; the one-second bound on a draw
      # is the explorer's (scripts/fuzz), not a speed goal for a sanitized build on a loaded machine.
      set_tests_properties(fuzz.${F_NAME} PROPERTIES LABELS "fuzz" TIMEOUT 900
        ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp:print_suppressions=0;HBW_FUZZ_DRAW_SECONDS=30")
    endif()
  endif()
endfunction()

# suite_install_library(target [VERSION x.y.z] [DESCRIPTION text] [HEADERS path ...])
# Installs a library that programs outside this tree link: the library in lib/ with its version and
# soname, its public headers under include/<target>/, a pkg-config file <target>.pc and a CMake package
# <target> (target <target>::<target>). A folder named in HEADERS gives all of its headers, in their own
# layout; a single file keeps the folder it is included by (".../gdi/x.h" is installed as <target>/gdi/x.h).
# Users compile with -I<prefix>/include/<target> and -I<prefix>/include, so both "x.h" and "<target>/x.h"
# resolve as they do inside this tree. Every path in the generated files is relative to the file itself,
# so a prefix can be moved or copied whole. A library not in this tree (SUITE_ONLY, or not written yet)
# is skipped, and a second call for the same library does nothing.
set(SUITE_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
include(CMakePackageConfigHelpers)
function(suite_install_library target)
  cmake_parse_arguments(L "" "VERSION;DESCRIPTION" "HEADERS" ${ARGN})
  get_property(installed GLOBAL PROPERTY SUITE_INSTALLED_LIBRARIES)
  if(NOT TARGET ${target} OR ${target} IN_LIST installed)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY SUITE_INSTALLED_LIBRARIES ${target})
  if(NOT L_VERSION)
    set(L_VERSION 1.0.0)
  endif()
  if(NOT L_DESCRIPTION)
    set(L_DESCRIPTION "${target} of the Talvex suite")
  endif()
  string(REGEX MATCH "^[0-9]+" major "${L_VERSION}")
  set_target_properties(${target} PROPERTIES VERSION ${L_VERSION} SOVERSION ${major})
  install(TARGETS ${target} LIBRARY DESTINATION lib)

  foreach(path IN LISTS L_HEADERS)
    if(IS_DIRECTORY ${path})
      install(DIRECTORY ${path}/ DESTINATION include/${target} FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
    else()
      get_filename_component(folder ${path} DIRECTORY)
      get_filename_component(folder ${folder} NAME)
      install(FILES ${path} DESTINATION include/${target}/${folder})
    endif()
  endforeach()

  # A library built with the sanitizers needs their run-time in the program that loads it, which must
  # be built the same way: the flags travel with the library to its users.
  set(SUITE_PC_FLAGS "")
  if(SUITE_SANITIZE)
    set(SUITE_PC_FLAGS "-fsanitize=address,undefined")
  endif()
  set(SUITE_PC_NAME ${target})
  set(SUITE_PC_VERSION ${L_VERSION})
  set(SUITE_PC_DESCRIPTION "${L_DESCRIPTION}")
  set(SUITE_PC_SONAME lib${target}.so.${major})
  set(SUITE_PC_FILE lib${target}.so.${L_VERSION})
  configure_file(${SUITE_CMAKE_DIR}/library.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.pc @ONLY)
  configure_file(${SUITE_CMAKE_DIR}/library-config.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/${target}-config.cmake @ONLY)
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${target}-config-version.cmake
    VERSION ${L_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}.pc DESTINATION lib/pkgconfig)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}-config.cmake
                ${CMAKE_CURRENT_BINARY_DIR}/${target}-config-version.cmake
          DESTINATION lib/cmake/${target})
endfunction()
