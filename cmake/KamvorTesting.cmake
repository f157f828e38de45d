# kamvor_add_gtest(NAME SOURCES a.cpp b.cpp LIBS lib... [LABELS l...] [ENV K=V...])
# One GoogleTest executable; every test case becomes a CTest test. Tests run with
# TZ=UTC and LC_ALL=C.UTF-8 unless ENV says otherwise.
set(KAMVOR_TESTDATA_DIR "${CMAKE_SOURCE_DIR}/../shared/testdata" CACHE PATH
  "Real recordings, GPS files and schemas some tests read; they skip when it is missing")

function(kamvor_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    KAMVOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KAMVOR_BINARY_DIR="${CMAKE_BINARY_DIR}"
    KAMVOR_TESTDATA_DIR="${KAMVOR_TESTDATA_DIR}")
  # The environment goes through the test launcher: list-valued test properties
  # do not survive test discovery.
  set_target_properties(${name} PROPERTIES
    CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;TZ=UTC;LC_ALL=C.UTF-8;${T_ENV}")
  set(props)
  if(T_LABELS)
    string(REPLACE ";" "\\;" labels "${T_LABELS}")
    set(props PROPERTIES LABELS "${labels}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST ${props})
endfunction()
