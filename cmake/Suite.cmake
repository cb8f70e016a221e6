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
  gtest_discover_tests(${T_NAME}_tests
    TEST_PREFIX "${T_NAME}."
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_NAME};${T_LABELS}" TIMEOUT 300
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
      set_tests_properties(fuzz.${F_NAME} PROPERTIES LABELS "fuzz" TIMEOUT 300
        ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp:print_suppressions=0")
    endif()
  endif()
endfunction()
