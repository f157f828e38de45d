# kamvor_add_gtest(NAME SOURCES a.cpp b.cpp LIBS lib... [LABELS l...] [ENV K=V...])
# One GoogleTest executable; every test case becomes a CTest test.
function(kamvor_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    KAMVOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KAMVOR_BINARY_DIR="${CMAKE_BINARY_DIR}"
    KAMVOR_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/../shared/testdata")
  # The environment goes in through env(1) as the tests' launcher: list-valued
  # test properties do not survive gtest_discover_tests, and an empty LABELS
  # value would swallow the keyword after it.
  set_target_properties(${name} PROPERTIES
    CROSSCOMPILING_EMULATOR "/usr/bin/env;TZ=UTC;LC_ALL=C.UTF-8;${T_ENV}")
  if(T_LABELS)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${T_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()
