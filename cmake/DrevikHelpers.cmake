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
#                 [ENVIRONMENT <VAR=value...>])
# One GoogleTest executable; each test case becomes its own CTest test.
function(drevik_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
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
  # brackets, which keep the first label only).
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${labels_file}
       "if(${name}_TESTS)\n"
       "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()

# drevik_add_tests_in(<dir> LIBS <targets...> [LABELS ...] [ENVIRONMENT ...])
# Every <dir>/*_test.cpp becomes one test executable named after its file.
function(drevik_add_tests_in dir)
  cmake_parse_arguments(T "" "" "LIBS;LABELS;ENVIRONMENT;EXTRA_SOURCES" ${ARGN})
  file(GLOB test_files CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  foreach(file ${test_files})
    get_filename_component(stem ${file} NAME_WE)
    drevik_add_test(${stem} SOURCES ${file} ${T_EXTRA_SOURCES} LIBS ${T_LIBS}
                    LABELS ${T_LABELS} ENVIRONMENT ${T_ENVIRONMENT})
    # Test data sits beside the tests, in data/.
    target_compile_definitions(${stem} PRIVATE TEST_DATA_DIR="${dir}/data")
  endforeach()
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
