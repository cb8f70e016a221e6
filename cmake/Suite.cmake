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
