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
  set(env TZ=UTC LC_ALL=C.UTF-8 ${T_ENV})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "${env}")
endfunction()
