option(VORN_UNITY_TESTS "Compile each test binary's sources eight to a file" OFF)

# vorn_test(NAME n SOURCES ... DEPS ... [LABELS unit|e2e] [SEPARATE])
# One GoogleTest binary registered as one CTest test (label "unit" unless told).
#
# A test binary's sources are compiled eight to a file (a unity build): most of their
# time goes into the same headers, and together they build in about half the time. So
# names at file scope (anonymous namespaces included) must differ between the test files
# of one binary; SEPARATE compiles them one by one instead.
function(vorn_test)
  cmake_parse_arguments(T "SEPARATE" "NAME" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  # Test sources are glue around the libraries they exercise: unoptimised they build in
  # a third of the time, while the code under test keeps the build's own flags.
  target_compile_options(${T_NAME} PRIVATE -O0)
  if(VORN_UNITY_TESTS AND NOT T_SEPARATE)
    set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 600
                       WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()
