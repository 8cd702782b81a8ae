# The project's CMake helpers. All of them live here and are defined before any folder is added, so a
# folder may use any of them whatever its place in the tree.

include(${CMAKE_CURRENT_LIST_DIR}/krx_interfaces.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/krx_resources.cmake)

# The four entry points of an in-process server: what every module and proxy library exports.
set(KRX_MODULE_ENTRY_POINTS_MAP ${CMAKE_CURRENT_LIST_DIR}/module_entry_points.map)
set(KRX_UI_PLUGIN_ENTRY_POINTS_MAP ${CMAKE_CURRENT_LIST_DIR}/ui_plugin_entry_points.map)

# The sources of every library, module and program are compiled together, up to KRX_PRODUCT_UNITY_BATCH
# of them in one unit: each source parses the same standard and project headers again and instantiates the
# same templates, which a combined unit does once. A source whose file-local names clash with another's of
# its target stays on its own (SKIP_UNITY_BUILD_INCLUSION, one line in its area's CMakeLists); so do sources
# with options of their own. The test programs follow KRX_UNITY_TESTS below instead. scripts/unity-check
# lists what a combined unit may compile differently: file-local functions of one name that become
# overloads of each other, and macros a source leaves defined for the next.
option(KRX_UNITY_PRODUCT "Compile the sources of each library, module and program in combined units" ON)
set(KRX_PRODUCT_UNITY_BATCH 8 CACHE STRING "Sources per combined unit of the product (0: all of a target's in one)")
# g++ warns of a type of a header (a page template's instance, a class's member) that uses a type of an
# anonymous namespace of an included file, as it would of one in a header; in a combined unit every source
# is such an included file, so the warning is silenced with it.
if(KRX_UNITY_PRODUCT)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${KRX_PRODUCT_UNITY_BATCH})
  add_compile_options(-Wno-subobject-linkage)
endif()

# The options of the tests' own code. It is compiled for quick builds, not speed: without optimisation and
# without line tables (a failure names its file and line itself) it builds in about half the time, and the
# libraries under test keep the build's options. The sanitizer tree compiles it exactly so too (it is marked
# KRX_TEST_CODE; see KRX_SANITIZE), so that it is compiled once for both trees. An unoptimised unit peaks at a
# few hundred megabytes, so the compiler's garbage collector is left to wait until a unit has grown past two
# gigabytes: its passes over the heap took about a tenth of the compile time of a test unit.
set(KRX_COMPILER_GC_OPTIONS --param=ggc-min-expand=1000 --param=ggc-min-heapsize=2000000)
set(KRX_TEST_COMPILE_OPTIONS -O0 -g0 ${KRX_COMPILER_GC_OPTIONS})

# krx_compile_as_test_code(TARGET): TARGET is the tests' own code (a test program or a library only tests
# use): compiled with the tests' options, and alike in both trees.
function(krx_compile_as_test_code target)
  target_compile_options(${target} PRIVATE ${KRX_TEST_COMPILE_OPTIONS})
  # Qt Test names the target's build folder in a definition (for QFINDTESTDATA, which no test uses): the
  # source folder instead keeps the definitions alike in every tree.
  set_target_properties(${target} PROPERTIES KRX_TEST_CODE ON QT_TESTCASE_BUILDDIR "${PROJECT_SOURCE_DIR}")
endfunction()

# krx_test_build_paths(TARGET PRIVATE|INTERFACE NAME WHAT [NAME WHAT]...): compile definitions NAME that
# name, at run time, a file of the build tree (krx::testing::build_file, <krx/testing/build_file.h>): WHAT is
# a target (its file) or a path below the top of the build tree. A build path written into a test's
# definitions would differ between the trees and make the compiler cache compile the test in each of them.
function(krx_test_build_paths target scope)
  set(definitions)
  set(rest ${ARGN})
  while(rest)
    list(POP_FRONT rest name what)
    if(TARGET ${what})
      set(what "$<PATH:RELATIVE_PATH,$<TARGET_FILE:${what}>,${CMAKE_BINARY_DIR}>")
    endif()
    list(APPEND definitions "${name}=krx::testing::build_file(\"${what}\")")
  endwhile()
  target_compile_definitions(${target} ${scope} ${definitions})
endfunction()

# The sources of a test program are compiled together, up to KRX_TEST_UNITY_BATCH of them in one unit:
# every test file instantiates and compiles again the templates and inline functions of GoogleTest and of
# the project's headers, which a combined unit does once. A test file whose file-local names clash with
# another's of the same program stays on its own (SKIP_UNITY_BUILD_INCLUSION); so do files with options of
# their own, which CMake never combines. g++ warns of a test derived from a fixture in an anonymous
# namespace of an included file, as it would of one in a header; here that file is a test source included
# by its combined unit alone, so the warning is silenced for the tests.
option(KRX_UNITY_TESTS "Compile the sources of each test program in combined units" ON)
set(KRX_TEST_UNITY_BATCH 8 CACHE STRING "Test sources per combined unit (0: all of a program's in one)")
if(KRX_UNITY_TESTS)
  list(APPEND KRX_TEST_COMPILE_OPTIONS -Wno-subobject-linkage)
endif()

# GoogleTest, GoogleMock and the standard headers every test program includes, compiled once into a
# precompiled header that all test programs reuse: each test file would parse them for about two seconds
# (the widget tests have one of their own, below).
# g++ 12 reports false -Warray-bounds warnings from the standard headers inside a precompiled header, which
# it keeps quiet about otherwise; the tests are compiled without that warning.
option(KRX_PRECOMPILED_HEADERS "Compile the tests against precompiled headers" ON)
if(KRX_PRECOMPILED_HEADERS)
  list(APPEND KRX_TEST_COMPILE_OPTIONS -Wno-array-bounds)
  # Qt Test names a test's source folder in a definition that its headers look at, which would make a
  # precompiled header invalid in every other folder; no test uses it (QFINDTESTDATA), so it is left out.
  list(APPEND KRX_TEST_COMPILE_OPTIONS -UQT_TESTCASE_SOURCEDIR)
  add_library(krx_test_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/test_pch.cpp)
  target_link_libraries(krx_test_pch PRIVATE GTest::gtest GTest::gmock Threads::Threads)
  # Compiled as the test programs are: position-independent executable code, the tests' options.
  set_target_properties(krx_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF UNITY_BUILD OFF)
  set_target_properties(krx_test_pch PROPERTIES KRX_TEST_CODE ON)
  target_compile_options(krx_test_pch PRIVATE -fPIE ${KRX_TEST_COMPILE_OPTIONS})
  set(krx_test_pch_headers <gtest/gtest.h> <gmock/gmock.h> <algorithm> <atomic> <chrono> <cstdint> <cstdio>
      <cstdlib> <cstring> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <sstream>
      <string> <thread> <vector>)
  target_precompile_headers(krx_test_pch PRIVATE ${krx_test_pch_headers})
  # The widget tests' own: the same headers and the Qt headers those tests include, compiled as those tests are
  # (their position-independent code and Qt's definitions); a widget test file would parse them for about
  # five seconds. The definition of the test's source folder is left out (see above).
  add_library(krx_qt_test_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/test_pch.cpp)
  target_link_libraries(krx_qt_test_pch PRIVATE krxqt_testing Qt6::Test GTest::gtest GTest::gmock Threads::Threads)
  set_target_properties(krx_qt_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF UNITY_BUILD OFF)
  set_target_properties(krx_qt_test_pch PROPERTIES KRX_TEST_CODE ON QT_TESTCASE_BUILDDIR "${PROJECT_SOURCE_DIR}")
  target_compile_options(krx_qt_test_pch PRIVATE -fPIE ${KRX_TEST_COMPILE_OPTIONS})
  target_precompile_headers(krx_qt_test_pch PRIVATE ${krx_test_pch_headers} <QAbstractButton> <QApplication>
                            <QComboBox> <QHeaderView> <QImage> <QLabel> <QLineEdit> <QPushButton> <QTabWidget>
                            <QTest> <QTimer> <QTreeWidget> <QWidget>)
endif()

# krx_combine_tests(PROGRAM [EXCEPT NAME...]): the test programs that krx_add_test defines after it in this
# folder (not in its subfolders), but those named, are one program PROGRAM, and a krx_add_test of PROGRAM
# itself adds to it. Each test file then pays the fixed cost of a compile unit, and the program its link
# and its test listing, once instead of once a program. The NAME of each such krx_add_test is an interface
# library of its libraries, which PROGRAM links: add_dependencies on it holds, and settings of its own go on
# it as INTERFACE ones. ctest still runs every test case as a process of its own, so only what a test file
# does to the process for every test in it (a global test environment, say) keeps it apart: name its
# program in EXCEPT. Two files of one program must not define one name outside an anonymous namespace.
# krx_add_server_test programs combine alike, into a program that runs the real server.
macro(krx_combine_tests program)
  cmake_parse_arguments(KRX_COMBINED "" "" "EXCEPT" ${ARGN})
  krx_add_test(${program} SOURCES LIBS)
  set(KRX_COMBINED_PROGRAM ${program})
  set(KRX_COMBINED_FOLDER ${CMAKE_CURRENT_SOURCE_DIR})
endmacro()

# krx_add_test(NAME SOURCES... LIBS...): one GoogleTest program, registered with ctest.
# Every test runs with its own scratch KRX_ROOT so no test sees another's store.
function(krx_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(KRX_COMBINED_PROGRAM AND KRX_COMBINED_FOLDER STREQUAL CMAKE_CURRENT_SOURCE_DIR
     AND NOT name IN_LIST KRX_COMBINED_EXCEPT)
    target_sources(${KRX_COMBINED_PROGRAM} PRIVATE ${T_SOURCES})
    if(name STREQUAL KRX_COMBINED_PROGRAM)
      target_link_libraries(${name} PRIVATE ${T_LIBS})
    else()
      add_library(${name} INTERFACE)
      target_link_libraries(${name} INTERFACE ${T_LIBS})
      target_link_libraries(${KRX_COMBINED_PROGRAM} PRIVATE ${name})
    endif()
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  set_property(GLOBAL APPEND PROPERTY KRX_TEST_PROGRAMS ${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} krx_testing GTest::gtest GTest::gmock Threads::Threads)
  krx_compile_as_test_code(${name})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${KRX_UNITY_TESTS} UNITY_BUILD_BATCH_SIZE ${KRX_TEST_UNITY_BATCH})
  if(KRX_PRECOMPILED_HEADERS)
    target_precompile_headers(${name} REUSE_FROM krx_test_pch)
    set_property(GLOBAL APPEND PROPERTY KRX_TEST_TARGETS ${name})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "KRX_TEST_BIN=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
endfunction()

# krx_add_qt_test(NAME SOURCES... LIBS...): a widget test, krx_add_test with Qt Test and krxqt_testing
# (<krx/qt/testing/qt_test.h>), run on the offscreen platform.
function(krx_add_qt_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_property(GLOBAL APPEND PROPERTY KRX_TEST_PROGRAMS ${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} krxqt_testing Qt6::Test krx_testing GTest::gtest GTest::gmock
                        Threads::Threads)
  krx_compile_as_test_code(${name})
  # Combined as the other test programs are: each widget test file parses the Qt headers for seconds.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${KRX_UNITY_TESTS} UNITY_BUILD_BATCH_SIZE ${KRX_TEST_UNITY_BATCH})
  if(KRX_PRECOMPILED_HEADERS)
    target_precompile_headers(${name} REUSE_FROM krx_qt_test_pch)
    set_property(GLOBAL APPEND PROPERTY KRX_TEST_TARGETS ${name})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "KRX_TEST_BIN=${CMAKE_RUNTIME_OUTPUT_DIRECTORY};QT_QPA_PLATFORM=offscreen")
endfunction()

# krx_add_server_test(NAME SOURCES... LIBS... MODULES... PROGRAMS...): a test program that runs the real
# server (ryn_test_support: server_process.h, peer_pair.h). It is built after the server, the registration
# programs, the interface libraries KRX.ps and RYN.ps, the MODULES the server loads and the PROGRAMS the
# test runs; KRX_REGISTER_MODULES names the script that registers the build's modules as run.sh does.
function(krx_add_server_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;MODULES;PROGRAMS" ${ARGN})
  krx_add_test(${name} SOURCES ${T_SOURCES} LIBS ryn_test_support ${T_LIBS})
  # After krx_combine_tests, name is the combined program's interface library.
  set(program ${name})
  get_target_property(type ${name} TYPE)
  if(type STREQUAL INTERFACE_LIBRARY)
    set(program ${KRX_COMBINED_PROGRAM})
  endif()
  target_compile_definitions(${program} PRIVATE KRX_REGISTER_MODULES="${PROJECT_SOURCE_DIR}/scripts/register-modules")
  add_dependencies(${name} ryn krxregsvr krxreg KRX.ps RYN.ps ${T_MODULES} ${T_PROGRAMS})
endfunction()

# krx_add_console_test(NAME SOURCES... LIBS... PLUGINS... MODULES...): a test of the real console against
# the real server (tarnview_testing: <tarnview/testing/console_harness.h>), where the build has Qt (the
# harness is defined under source/system, after some of its users). It is built after the UI PLUGINS the
# test registers and the server's MODULES it registers (proxy libraries among them) and KRX-Ctrls;
# KRX_REGISTER_MODULES names the script that registers the build's modules as run.sh does. The PLUGINS'
# library files, one "<plug-in>.so" a line, go to console_plugins/<NAME>.list in the build folder: the
# harness registers them (its plugins member) unless a case names fewer.
function(krx_add_console_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PLUGINS;MODULES" ${ARGN})
  if(NOT TARGET krxqt)
    return()
  endif()
  set(rows "")
  foreach(plugin IN LISTS T_PLUGINS)
    string(APPEND rows "${plugin}.so\n")
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/console_plugins/${name}.list CONTENT "${rows}" @ONLY)
  krx_add_test(${name} SOURCES ${T_SOURCES} LIBS tarnview_testing ${T_LIBS})
  target_compile_definitions(${name} PRIVATE KRX_REGISTER_MODULES="${PROJECT_SOURCE_DIR}/scripts/register-modules")
  add_dependencies(${name} KRX-Ctrls ${T_PLUGINS} ${T_MODULES})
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

# Exports exactly what the version script names (default: the four entry points), also of the static
# libraries the module links.
function(krx_export_only name map)
  target_link_options(${name} PRIVATE "LINKER:--exclude-libs,ALL" "LINKER:--version-script=${map}")
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()

# krx_add_service_module(NAME [SERVICE service CLSID {class} [CLASSES {class}...]] SOURCES... LIBS...
# [EXPORTS version-script]): a service module the server loads, NAME.so. It exports its four entry points
# only (or what the version script EXPORTS names) and keeps its own module state. With SERVICE and CLSID it is a row "service NAME.so {class} [{class}...]" of the generated module
# list, from which scripts/register-modules registers it; CLASSES names the other classes the module
# registers, so that a store that registered it before they existed gets them. TEST_ONLY puts the row in
# the test list instead, which only tests register. CLASS with CLSID instead of SERVICE: a module of
# classes only, the row "- NAME.so {class}", registered and listed under no service.
function(krx_add_service_module name)
  cmake_parse_arguments(M "TEST_ONLY;CLASS" "SERVICE;CLSID;EXPORTS" "SOURCES;LIBS;CLASSES" ${ARGN})
  if(M_CLASS)
    set(M_SERVICE "-")
  endif()
  if(NOT M_EXPORTS)
    set(M_EXPORTS ${KRX_MODULE_ENTRY_POINTS_MAP})
  endif()
  krx_add_com_module(${name} SOURCES ${M_SOURCES} LIBS modulekit ${M_LIBS})
  krx_export_only(${name} ${M_EXPORTS})
  if(M_SERVICE OR M_CLSID)
    set(hex "[0-9A-Fa-f]")
    string(REPEAT "${hex}" 4 hex4)
    if(NOT M_SERVICE OR NOT M_CLSID MATCHES "^[{]${hex4}${hex4}-${hex4}-${hex4}-${hex4}-${hex4}${hex4}${hex4}[}]$"
       OR M_SERVICE MATCHES "[ \t\\\\]")
      message(FATAL_ERROR "krx_add_service_module(${name}): SERVICE needs a name without blanks or "
                          "backslashes and CLSID a class id in braces")
    endif()
    set(row "${M_SERVICE} ${name}.so ${M_CLSID}")
    foreach(class IN LISTS M_CLASSES)
      if(NOT class MATCHES "^[{]${hex4}${hex4}-${hex4}-${hex4}-${hex4}-${hex4}${hex4}${hex4}[}]$")
        message(FATAL_ERROR "krx_add_service_module(${name}): CLASSES needs class ids in braces")
      endif()
      string(APPEND row " ${class}")
    endforeach()
    if(M_TEST_ONLY)
      set_property(GLOBAL APPEND PROPERTY KRX_TEST_MODULE_ROWS "${row}")
    else()
      set_property(GLOBAL APPEND PROPERTY KRX_SERVICE_MODULE_ROWS "${row}")
    endif()
  endif()
endfunction()

# krx_add_ui_plugin(NAME [TEST_ONLY] [QT] SOURCES... [RESOURCES script.krc...] [LIBS...]): the UI plug-in
# NAME.so that panekit loads, built with hidden visibility and exporting DllCanUnloadNow and its UI_Enum*
# entry points only (KRX_UI_PLUGIN_ENTRY_POINTS, <panekit/plugin.h>). It links panekit and krxui, QT adds
# krxqt; RESOURCES are compiled into it. Its row "NAME.so" goes to the build's ui_plugins.list, from which
# scripts/register-modules lists it under UserInterface\Modules; TEST_ONLY puts it in test_ui_plugins.list,
# which only tests register.
function(krx_add_ui_plugin name)
  cmake_parse_arguments(U "TEST_ONLY;QT" "" "SOURCES;RESOURCES;LIBS" ${ARGN})
  krx_add_com_module(${name} SOURCES ${U_SOURCES} LIBS panekit krxui ${U_LIBS})
  krx_export_only(${name} ${KRX_UI_PLUGIN_ENTRY_POINTS_MAP})
  if(U_QT)
    target_link_libraries(${name} PRIVATE krxqt)
  endif()
  if(U_RESOURCES)
    krx_add_resources(${name} FILES ${U_RESOURCES})
  endif()
  set_property(GLOBAL APPEND PROPERTY KRX_UI_PLUGIN_TARGETS ${name})
  if(U_TEST_ONLY)
    set_property(GLOBAL APPEND PROPERTY KRX_TEST_UI_PLUGIN_ROWS "${name}.so")
  else()
    set_property(GLOBAL APPEND PROPERTY KRX_UI_PLUGIN_ROWS "${name}.so")
  endif()
endfunction()

# krx_add_service_library(NAME [OBJECT] SOURCES... [LIBS...]): a library linked into a module, a plug-in or
# an editor (a module's objects, a plug-in's qt/ part), built once for it and its tests. Static (or an object
# library with OBJECT), position-independent, so that the module links it, and of hidden visibility, so that
# the module exports only its entry points and keeps its own module state. LIBS are linked publicly; more
# sources may follow with target_sources.
function(krx_add_service_library name)
  cmake_parse_arguments(L "OBJECT" "" "SOURCES;LIBS" ${ARGN})
  if(L_OBJECT)
    add_library(${name} OBJECT ${L_SOURCES})
  else()
    add_library(${name} STATIC ${L_SOURCES})
  endif()
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(L_LIBS)
    target_link_libraries(${name} PUBLIC ${L_LIBS})
  endif()
endfunction()

# krx_idl_class_id(VAR FILE NAME): the class id in braces of the class entry NAME of the interface file FILE,
# so that a module's row names the id its file states once. Configuring again follows a change of the file.
function(krx_idl_class_id var file name)
  get_filename_component(path ${file} ABSOLUTE)
  file(READ ${path} text)
  if(NOT text MATCHES "(^|\n)[ \t]*class[ \t]+${name}[ \t]+uuid\\(([^)]*)\\)")
    message(FATAL_ERROR "krx_idl_class_id: ${file} has no class entry ${name}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
  set(${var} "{${CMAKE_MATCH_2}}" PARENT_SCOPE)
endfunction()

# krx_add_proxy_library(NAME CLSID {class} SOURCES... [EXPORTS version-script]): the library NAME.so, which
# LoadLibraryW finds as NAME.dll. The naming library it links is built with default visibility, so the
# version script (by default the four entry points) fixes what the library exports. CLSID is its proxy/stub
# class id (the IID of its table's first row): the row "NAME.so {class}" of the generated
# proxy_libraries.list, from which scripts/register-modules registers it in a store whose class lacks
# InprocServer32. A library that registered its proxies and stubs stays loaded (-z nodelete): the
# process's table points into it.
function(krx_add_proxy_library name)
  cmake_parse_arguments(P "" "EXPORTS;CLSID" "SOURCES" ${ARGN})
  set(hex "[0-9A-Fa-f]")
  string(REPEAT "${hex}" 4 hex4)
  if(NOT P_CLSID MATCHES "^[{]${hex4}${hex4}-${hex4}-${hex4}-${hex4}-${hex4}${hex4}${hex4}[}]$")
    message(FATAL_ERROR "krx_add_proxy_library(${name}): CLSID needs the proxy/stub class id in braces")
  endif()
  if(NOT P_EXPORTS)
    set(P_EXPORTS ${KRX_MODULE_ENTRY_POINTS_MAP})
  endif()
  krx_add_com_module(${name} SOURCES ${P_SOURCES} LIBS proxy_library naming)
  target_link_options(${name} PRIVATE "LINKER:--version-script=${P_EXPORTS}" "LINKER:-z,nodelete")
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${P_EXPORTS})
  set_property(GLOBAL APPEND PROPERTY KRX_PROXY_LIBRARY_ROWS "${name}.so ${P_CLSID}")
endfunction()

# proxy_libraries.list in the build folder, written once the whole tree is read: one "library {class}" row a
# line, sorted.
function(krx_write_proxy_library_list)
  get_property(rows GLOBAL PROPERTY KRX_PROXY_LIBRARY_ROWS)
  list(SORT rows)
  list(JOIN rows "\n" text)
  if(rows)
    string(APPEND text "\n")
  endif()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/proxy_libraries.list CONTENT "${text}" @ONLY)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL krx_write_proxy_library_list)

# The module lists, written once the whole tree is read: service_modules.list (what run.sh registers) and
# test_modules.list in the build folder, one "service library class" row a line, sorted; and the UI
# plug-in lists ui_plugins.list and test_ui_plugins.list, one "library" row a line, sorted.
function(krx_write_module_lists)
  foreach(list service test ui test_ui)
    string(TOUPPER ${list} property)
    if(list MATCHES "ui$")
      get_property(rows GLOBAL PROPERTY KRX_${property}_PLUGIN_ROWS)
      set(file ${CMAKE_BINARY_DIR}/${list}_plugins.list)
    else()
      get_property(rows GLOBAL PROPERTY KRX_${property}_MODULE_ROWS)
      set(file ${CMAKE_BINARY_DIR}/${list}_modules.list)
    endif()
    list(SORT rows)
    list(JOIN rows "\n" text)
    if(rows)
      string(APPEND text "\n")
    endif()
    file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL krx_write_module_lists)

# A source of target with compile options or definitions of its own compiles without the target's
# precompiled header, which was built without them.
function(krx_skip_precompiled_headers_of_own_options target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(source MATCHES "[$<>]")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder})
    get_source_file_property(options ${source} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
    get_source_file_property(definitions ${source} TARGET_DIRECTORY ${target} COMPILE_DEFINITIONS)
    if(options OR definitions)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# A test source compiled with other options than the precompiled header's (such as -UNDEBUG for debug
# checks in every build type) cannot use it: it compiles without, instead of the compiler refusing the
# header with a warning. Run once the whole tree is read, as such options are set after krx_add_test.
function(krx_skip_foreign_precompiled_headers)
  get_property(targets GLOBAL PROPERTY KRX_TEST_TARGETS)
  foreach(target IN LISTS targets)
    krx_skip_precompiled_headers_of_own_options(${target})
  endforeach()
endfunction()
if(KRX_PRECOMPILED_HEADERS)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL krx_skip_foreign_precompiled_headers)
endif()

# krx_linked_targets(VAR TARGETS...): TARGETS and the project targets they reach through their link
# libraries, into VAR.
function(krx_linked_targets var)
  set(found "")
  set(pending ${ARGN})
  while(pending)
    list(POP_FRONT pending target)
    if(NOT TARGET ${target} OR target IN_LIST found)
      continue()
    endif()
    get_target_property(aliased ${target} ALIASED_TARGET)
    if(aliased)
      list(APPEND pending ${aliased})
      continue()
    endif()
    get_target_property(imported ${target} IMPORTED)
    if(imported)
      continue()
    endif()
    list(APPEND found ${target})
    get_target_property(type ${target} TYPE)
    set(libs "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(libs ${target} LINK_LIBRARIES)
    endif()
    get_target_property(interface_libs ${target} INTERFACE_LINK_LIBRARIES)
    foreach(lib IN LISTS libs interface_libs)
      # Generator expressions name no target this walk can follow; $<LINK_ONLY:x> names x.
      if(lib MATCHES "^\\$<LINK_ONLY:([^$<>]+)>$")
        list(APPEND pending ${CMAKE_MATCH_1})
      elseif(lib AND NOT lib MATCHES "[$<>]")
        list(APPEND pending ${lib})
      endif()
    endforeach()
  endwhile()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# Every target the tree's folders define, into the variable out.
function(krx_all_targets out)
  set(dirs ${CMAKE_SOURCE_DIR})
  set(targets "")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(sub DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    get_property(own DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND dirs ${sub})
    list(APPEND targets ${own})
  endwhile()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Test code outside the test programs (the test kits, fakes, stand-in modules and peer programs of the
# tests/ and testing/ folders) is compiled with the tests' options too: like the tests' own code, it is
# built for quick builds and checked by AddressSanitizer alone. What a benchmark links keeps the build's
# options, so that its figures measure optimised code.
function(krx_compile_test_code_as_tests)
  krx_all_targets(targets)
  set(benchmarks "")
  foreach(target IN LISTS targets)
    get_target_property(folder ${target} SOURCE_DIR)
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${folder}" NORMALIZE inside)
    if(inside)
      cmake_path(RELATIVE_PATH folder BASE_DIRECTORY ${CMAKE_SOURCE_DIR})
      if(folder MATCHES "^bench(/|$)")
        list(APPEND benchmarks ${target})
      endif()
    endif()
  endforeach()
  krx_linked_targets(measured ${benchmarks})
  get_property(test_programs GLOBAL PROPERTY KRX_TEST_PROGRAMS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(apart ${target} EXCLUDE_FROM_ALL)
    if(NOT type MATCHES "^(STATIC_LIBRARY|MODULE_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$" OR apart
       OR target IN_LIST measured OR target IN_LIST test_programs OR target MATCHES "_pch$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(folder ${target} SOURCE_DIR)
    set(test_code FALSE)
    foreach(source IN LISTS sources)
      if(source MATCHES "[$<>]")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder} NORMALIZE)
      cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${source}" generated)
      cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${source}" inside)
      if(generated OR NOT inside)
        continue()
      endif()
      cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${CMAKE_SOURCE_DIR})
      if(source MATCHES "(^|/)(tests|testing)/")
        set(test_code TRUE)
      else()
        set(test_code FALSE)
        break()
      endif()
    endforeach()
    if(test_code)
      krx_compile_as_test_code(${target})
      if(KRX_LIST_TEST_CODE)
        message(STATUS "test code: ${target}")
      endif()
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL krx_compile_test_code_as_tests)

# The sources that the build generates (resource tables, interface code) are compiled on their own in test
# code: a combined unit names its files by their paths, and theirs are in the build tree, which makes the
# unit differ between the two trees and the compiler cache compile it in each. Run after the test code is
# known (above).
function(krx_keep_generated_test_sources_apart)
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(sub DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    get_property(own DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND dirs ${sub})
    foreach(target IN LISTS own)
      get_target_property(test_code ${target} KRX_TEST_CODE)
      get_target_property(type ${target} TYPE)
      if(NOT test_code OR type STREQUAL INTERFACE_LIBRARY)
        continue()
      endif()
      get_target_property(sources ${target} SOURCES)
      get_target_property(folder ${target} SOURCE_DIR)
      foreach(source IN LISTS sources)
        if(source MATCHES "[$<>]" OR NOT source MATCHES "\\.(c|cpp|cxx|cc)$")
          continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder} NORMALIZE)
        cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${source}" generated)
        if(generated)
          set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL krx_keep_generated_test_sources_apart)

# krx_add_editor(NAME SOURCES... [RESOURCES script.krc...] [LIBS...]): a parameter editor, the shared object
# NAME.so that pelc loads from "bin" of the install path (as NAME.dll) for one EditConfiguration call and
# unloads after it. It exports that one function only (C linkage), links krxui, krxqt and the editor
# framework (tuneboard_ui), and stays loaded once loaded (-z nodelete), since Qt keeps pointers into the
# code of the widgets it drew. Its row "NAME.so" goes to the build's editors.list, from which ./run.sh links
# each editor into $KRX_ROOT/bin.
function(krx_add_editor name)
  cmake_parse_arguments(E "" "" "SOURCES;RESOURCES;LIBS" ${ARGN})
  krx_add_com_module(${name} SOURCES ${E_SOURCES} LIBS tuneboard_ui krxui krxqt ${E_LIBS})
  krx_export_only(${name} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/editor_entry_points.map)
  target_link_options(${name} PRIVATE "LINKER:-z,nodelete")
  # Loaded through a link in $KRX_ROOT/bin, where $ORIGIN is that folder: the build's libraries by their
  # own path too.
  set_property(TARGET ${name} APPEND PROPERTY BUILD_RPATH "${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
  if(E_RESOURCES)
    krx_add_resources(${name} FILES ${E_RESOURCES})
  endif()
  set_property(GLOBAL APPEND PROPERTY KRX_EDITOR_ROWS "${name}.so")
  set_property(GLOBAL APPEND PROPERTY KRX_EDITOR_TARGETS ${name})
endfunction()

# editors.list in the build folder, written once the whole tree is read: one "library" row a line, sorted.
function(krx_write_editor_list)
  get_property(rows GLOBAL PROPERTY KRX_EDITOR_ROWS)
  list(SORT rows)
  list(JOIN rows "\n" text)
  if(rows)
    string(APPEND text "\n")
  endif()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/editors.list CONTENT "${text}" @ONLY)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL krx_write_editor_list)

# The standard headers the product's units include, compiled once into a precompiled header that the product's
# targets of one kind of code share: each unit would parse them for about two thirds of a second. A header
# may only serve code compiled alike (position-independent library or executable code; default or hidden
# visibility), so there is one for each kind, built with the tree's options as the product is. Test code has
# its own (above); a target or source with compile options of its own (optimisation, sanitizers, code
# generation) compiles without, as do the benchmarks, whose figures measure the build as it was. g++ 12 reports
# false -Warray-bounds warnings from standard code it inlines from a precompiled header, which it keeps quiet
# about otherwise: a target where it does compiles without too (DISABLE_PRECOMPILE_HEADERS ON in its area).
option(KRX_PRODUCT_PRECOMPILED_HEADERS "Compile the product against shared precompiled standard headers" ON)
set(KRX_PRODUCT_PCH_HEADERS <algorithm> <atomic> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <functional>
    <map> <memory> <mutex> <optional> <sstream> <string> <string_view> <thread> <unordered_map> <vector>)

# The donor target of the precompiled header for code of the kind of TARGET, into VAR.
function(krx_product_pch_donor var target)
  get_target_property(type ${target} TYPE)
  get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
  get_target_property(inlines ${target} VISIBILITY_INLINES_HIDDEN)
  # Qt's targets ask for position-independent code, which follows an executable's own option and wins.
  set(executable FALSE)
  if(type STREQUAL "EXECUTABLE")
    set(executable TRUE)
    krx_linked_targets(linked ${target})
    foreach(each IN LISTS linked)
      get_target_property(libs ${each} LINK_LIBRARIES)
      get_target_property(interface_libs ${each} INTERFACE_LINK_LIBRARIES)
      if("${libs};${interface_libs}" MATCHES "(^|;)Qt6?::")
        set(executable FALSE)
      endif()
    endforeach()
  endif()
  set(donor krx_product_pch)
  if(executable)
    string(APPEND donor _exe)
  endif()
  if(visibility STREQUAL "hidden" AND inlines)
    string(APPEND donor _hidden)
  elseif(visibility OR inlines)
    set(donor "")
  endif()
  if(donor AND NOT TARGET ${donor})
    add_library(${donor} OBJECT ${CMAKE_SOURCE_DIR}/cmake/product_pch.cpp)
    set_target_properties(${donor} PROPERTIES UNITY_BUILD OFF)
    if(executable)
      set_target_properties(${donor} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(${donor} PRIVATE -fPIE)
    endif()
    if(donor MATCHES "_hidden$")
      set_target_properties(${donor} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    endif()
    target_precompile_headers(${donor} PRIVATE ${KRX_PRODUCT_PCH_HEADERS})
  endif()
  set(${var} ${donor} PARENT_SCOPE)
endfunction()

# Options that change what the compiler generates or defines: a target or source with such options of its
# own cannot use a shared header.
set(KRX_PCH_FOREIGN_OPTIONS "^-(O|g|f|m|U|D|std)")

function(krx_product_precompiled_headers)
  # The tree's own options (the sanitizer tree's among them) reach every target and its donor alike.
  get_property(tree_options DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY COMPILE_OPTIONS)
  krx_all_targets(targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|MODULE_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(test_code ${target} KRX_TEST_CODE)
    get_target_property(own_headers ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(disabled ${target} DISABLE_PRECOMPILE_HEADERS)
    get_target_property(folder ${target} SOURCE_DIR)
    cmake_path(RELATIVE_PATH folder BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE relative)
    if(test_code OR own_headers OR reused OR disabled OR target MATCHES "_pch(_|$)" OR relative MATCHES "^bench(/|$)")
      continue()
    endif()
    get_target_property(options ${target} COMPILE_OPTIONS)
    set(foreign FALSE)
    foreach(option IN LISTS options)
      if(NOT option IN_LIST tree_options AND option MATCHES "${KRX_PCH_FOREIGN_OPTIONS}")
        set(foreign TRUE)
      endif()
    endforeach()
    if(foreign)
      continue()
    endif()
    krx_product_pch_donor(donor ${target})
    if(NOT donor)
      continue()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${donor})
    krx_skip_precompiled_headers_of_own_options(${target})
  endforeach()
endfunction()
if(KRX_PRODUCT_PRECOMPILED_HEADERS)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL krx_product_precompiled_headers)
endif()
