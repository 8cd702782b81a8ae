# krx_add_test(NAME SOURCES... LIBS...): one GoogleTest program, registered with ctest.
# Every test runs with its own scratch KRX_ROOT so no test sees another's store.
function(krx_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} krx_testing GTest::gtest GTest::gmock Threads::Threads)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "KRX_TEST_BIN=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
endfunction()

# krx_add_com_module(NAME SOURCES... LIBS...): an in-process COM server, the shared object NAME.so that
# LoadLibraryW finds as NAME.dll. Built with hidden visibility, so it exports only what it marks KRX_EXPORT
# (its Dll* entry points) and keeps its own module lock count.
function(krx_add_com_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${M_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so"
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PRIVATE krxcom ${M_LIBS})
endfunction()
