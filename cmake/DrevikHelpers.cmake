# Small helpers so every target of the project is built the same way.

include(${CMAKE_CURRENT_LIST_DIR}/DrevikTestBuild.cmake)

# drevik_add_library(<name> SHARED|STATIC|MODULE <sources...>)
# Adds the library, its <name>::<name> alias and the common link rules.
function(drevik_add_library name kind)
  add_library(${name} ${kind} ${ARGN})
  add_library(${name}::${name} ALIAS ${name})
  if(kind STREQUAL "SHARED" OR kind STREQUAL "MODULE")
    # Static libraries linked in (the XML namespace module) stay private to
    # each shared library: exported, their globals would be interposed
    # between the core and the driver libraries of one process.
    target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL)
  endif()
  if((kind STREQUAL "SHARED" OR kind STREQUAL "MODULE") AND NOT DREVIK_SANITIZE)
    # Every symbol a shared library needs must be resolved at link time.
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# drevik_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>]
#                 [ENVIRONMENT <VAR=value...>] [THREADED_SUITES <suites...>])
# One GoogleTest executable; each test case becomes its own CTest test.
# A program named in DREVIK_THREADED_TESTS gets the label `threaded` on all
# its tests; THREADED_SUITES gives it to the tests of those suites only.
function(drevik_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT;THREADED_SUITES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  _drevik_test_build_rules(${name} "${T_SOURCES}" ${T_LIBS})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(name IN_LIST DREVIK_THREADED_TESTS)
    list(APPEND T_LABELS threaded)
  endif()
  list(GET T_LABELS 0 first_label)
  set(props LABELS ${first_label} TIMEOUT 300)
  if(T_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  # NO_PRETTY_VALUES: a parameterised test is named by its suite's name
  # generator alone; the printed parameter (raw bytes and pointers for a
  # struct) would make names that change from one build or run to the next.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES ${props})
  # The discovery script splits property values at every ";", so it can
  # take one label only. A script of our own, run after discovery, sets them
  # all (on every test whose name the discovery lists: not on names with
  # brackets, which keep the first label only). A test belongs to a suite
  # when the suite is one of the "/"-separated parts of the name before its
  # first "." (Suite.Case, Prefix/Suite.Case/0, Suite/0.Case).
  set(threaded_labels ${T_LABELS} threaded)
  list(REMOVE_DUPLICATES threaded_labels)
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${labels_file} [=[
set(plain "")
set(threaded "")
foreach(test IN LISTS @NAME@_TESTS)
  string(REGEX MATCH "^[^.]*" head "${test}")
  string(REPLACE "/" ";" parts "${head}")
  set(in_threaded OFF)
  foreach(part IN LISTS parts)
    list(FIND threaded_suites "${part}" at)
    if(NOT at EQUAL -1)
      set(in_threaded ON)
    endif()
  endforeach()
  if(in_threaded)
    list(APPEND threaded "${test}")
  else()
    list(APPEND plain "${test}")
  endif()
endforeach()
if(plain)
  set_tests_properties(${plain} PROPERTIES LABELS "@PLAIN_LABELS@")
endif()
if(threaded)
  set_tests_properties(${threaded} PROPERTIES LABELS "@THREADED_LABELS@")
endif()
]=])
  file(READ ${labels_file} body)
  string(REPLACE "@NAME@" "${name}" body "${body}")
  string(REPLACE "@PLAIN_LABELS@" "${T_LABELS}" body "${body}")
  string(REPLACE "@THREADED_LABELS@" "${threaded_labels}" body "${body}")
  file(WRITE ${labels_file} "set(threaded_suites \"${T_THREADED_SUITES}\")\n${body}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()

# drevik_add_test_support(<name> SOURCES <files...> [LIBS <targets...>])
# Helpers that several test programs share (a stand-in window, a recording
# logger, a probe object and its meta-object code), compiled once and linked
# into each program that lists <name> among its LIBS. Its objects go into
# every such program whole, so a definition a library looks up at run time
# (an interposed function) is there even when no test calls it.
function(drevik_add_test_support name)
  cmake_parse_arguments(S "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} OBJECT ${S_SOURCES})
  target_link_libraries(${name} PUBLIC ${S_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  _drevik_test_build_rules(${name} "${S_SOURCES}" ${S_LIBS})
endfunction()

# drevik_add_tests_in(<dir> LIBS <targets...> [LABELS ...] [ENVIRONMENT ...]
#                     [EXTRA_SOURCES <files...>] [PROGRAM <name>])
# Every <dir>/*_test.cpp becomes one test executable named after its file;
# with PROGRAM, they all go into the one test program <name> instead (see
# drevik_add_test_program). EXTRA_SOURCES, shared by all of them, are
# compiled once (see drevik_add_test_support).
function(drevik_add_tests_in dir)
  cmake_parse_arguments(T "" "PROGRAM" "LIBS;LABELS;ENVIRONMENT;EXTRA_SOURCES" ${ARGN})
  file(GLOB test_files CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  set(support "")
  if(T_EXTRA_SOURCES)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
    string(MAKE_C_IDENTIFIER "${rel}_support" support)
    drevik_add_test_support(${support} SOURCES ${T_EXTRA_SOURCES} LIBS ${T_LIBS})
    target_compile_definitions(${support} PRIVATE TEST_DATA_DIR="${dir}/data")
  endif()
  if(T_PROGRAM)
    drevik_add_test_program(${T_PROGRAM} SOURCES ${test_files} LIBS ${T_LIBS} ${support}
                            LABELS ${T_LABELS} ENVIRONMENT ${T_ENVIRONMENT})
    # Test data sits beside the tests, in data/.
    target_compile_definitions(${T_PROGRAM} PRIVATE TEST_DATA_DIR="${dir}/data")
    return()
  endif()
  foreach(file ${test_files})
    get_filename_component(stem ${file} NAME_WE)
    drevik_add_test(${stem} SOURCES ${file} LIBS ${T_LIBS} ${support}
                    LABELS ${T_LABELS} ENVIRONMENT ${T_ENVIRONMENT})
    # Test data sits beside the tests, in data/.
    target_compile_definitions(${stem} PRIVATE TEST_DATA_DIR="${dir}/data")
  endforeach()
endfunction()

# The suites a test file declares: the first argument of its TEST, TEST_F,
# TEST_P, TYPED_TEST and TYPED_TEST_P macros.
function(_drevik_suites_of file out)
  file(STRINGS ${file} lines REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ \t]*\\(")
  set(suites "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*[A-Z_]+[ \t]*\\([ \t]*([A-Za-z_0-9]+)")
      list(APPEND suites ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  set(${out} ${suites} PARENT_SCOPE)
endfunction()

# drevik_add_test_program(<name> SOURCES <test files...> [LIBS ...] [LABELS ...]
#                         [ENVIRONMENT ...])
# One test program made of several test files, for a component whose test
# files share their libraries and settings. CTest still runs every test case
# in a process of its own, by its own name, so what one case does to the
# process cannot reach another. The files are compiled together, a few to a
# compilation, so GoogleTest's and the component's templates are
# instantiated once per compilation rather than once per file: each file's
# helpers therefore live in an anonymous namespace under names no other file
# of the folder uses. A test file named in DREVIK_THREADED_TESTS keeps the
# label `threaded` for its own suites.
set(DREVIK_TEST_UNITY_BATCH 6 CACHE STRING "Test files compiled together in one compilation")
function(drevik_add_test_program name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  set(threaded_suites "")
  foreach(file ${T_SOURCES})
    get_filename_component(stem ${file} NAME_WE)
    if(stem IN_LIST DREVIK_THREADED_TESTS)
      _drevik_suites_of(${file} suites)
      list(APPEND threaded_suites ${suites})
    endif()
  endforeach()
  drevik_add_test(${name} SOURCES ${T_SOURCES} LIBS ${T_LIBS} LABELS ${T_LABELS}
                  ENVIRONMENT ${T_ENVIRONMENT} THREADED_SUITES ${threaded_suites})
  # Files that bring the same namespaces in at file scope (`using namespace
  # x;`) are compiled together, DREVIK_TEST_UNITY_BATCH at a time; two such
  # namespaces may well name the same helper.
  set(keys "")
  foreach(file ${T_SOURCES})
    file(STRINGS ${file} usings REGEX "^using namespace [A-Za-z_0-9:]+;")
    list(SORT usings)
    string(MAKE_C_IDENTIFIER "${usings}" key)
    if(NOT key)
      set(key plain)
    endif()
    if(NOT key IN_LIST keys)
      list(APPEND keys ${key})
      set(count_${key} 0)
    endif()
    math(EXPR chunk "${count_${key}} / ${DREVIK_TEST_UNITY_BATCH}")
    math(EXPR count_${key} "${count_${key}} + 1")
    set_source_files_properties(${file} TARGET_DIRECTORY ${name} PROPERTIES UNITY_GROUP "${key}_${chunk}")
  endforeach()
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # A file's own classes that hold anonymous-namespace types are not in a
  # header there, whatever the compiler sees in a combined compilation.
  target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
endfunction()

# drevik_add_bench(<name> <sources...> LIBS <targets...> [SMOKE_ARGS <args...>])
# SMOKE_ARGS: what the benchmark needs besides the tiny minimum time to run
# in a few seconds (a smaller workload, for instance).
function(drevik_add_bench name)
  cmake_parse_arguments(B "" "" "LIBS;SMOKE_ARGS" ${ARGN})
  add_executable(${name} ${B_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  # Smoke run only, so benchmarks cannot rot; figures are read by hand.
  add_test(NAME ${name}_smoke COMMAND ${name} --benchmark_min_time=0.001 ${B_SMOKE_ARGS})
  # A benchmark that gives up (SkipWithError) still exits 0: its line fails
  # the smoke run.
  set_tests_properties(${name}_smoke PROPERTIES LABELS bench TIMEOUT 300
                       FAIL_REGULAR_EXPRESSION "ERROR OCCURRED")
endfunction()
