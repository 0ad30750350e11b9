# The main program Quorvel and the pieces of its shell.
if(NOT DREVIK_WITH_PYTHON OR NOT TARGET Tressel)
  return()
endif()

set(CMAKE_AUTOMOC ON)

# The compiler's target triple names the platform the program is built for.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
                OUTPUT_VARIABLE QUORVEL_CXX_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE)

# The shell without its window: start-up services, Python front end, driver
# and plug-in binding, session file helpers. Static, so that the program and
# the tests share one build of it.
set(SHELL_DIRS startup pyfront binding session)
set(SHELL_SOURCES "")
set(SHELL_INCLUDES "")
foreach(dir ${SHELL_DIRS})
  file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
  list(APPEND SHELL_SOURCES ${found})
  list(APPEND SHELL_INCLUDES ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
endforeach()
list(FILTER SHELL_SOURCES EXCLUDE REGEX "/main\\.cpp$")
# The session side of the main window lives with the window's class.
list(APPEND SHELL_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/window/TevlinMainWindowSession.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/window/TevlinMainWindowBinding.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/window/TevlinMainWindowPython.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/window/TevlinMainWindowGui.cpp)
# The script-list tab and its runner.
add_subdirectory(scripts)

# An object library like the window's: a consumer links every one of
# QUORVEL_SHELL_LIBS directly.
add_library(QuorvelShell OBJECT ${SHELL_SOURCES} ${PROJECT_SOURCE_DIR}/drivers/common/SvnInfo.cpp)
add_library(QuorvelShell::QuorvelShell ALIAS QuorvelShell)
set(QUORVEL_SHELL_LIBS QuorvelShell::QuorvelShell QuorvelManagers::QuorvelManagers QuorvelWindow::QuorvelWindow
    PluginApi::PluginApi QuorvelScripts::QuorvelScripts)
target_include_directories(QuorvelShell PUBLIC ${SHELL_INCLUDES} ${PROJECT_SOURCE_DIR}/drivers/common)
target_compile_definitions(QuorvelShell PUBLIC QUORVEL_CXX_ARCH="${QUORVEL_CXX_ARCH}")

# The About dialog's "Url", "Revision" and "Date": the repository's remote
# (else the local repository), its commit count and last commit date when
# the build is configured, as revision keywords; "unknown" without one.
set(QUORVEL_REPOSITORY_URL "unknown")
set(QUORVEL_REVISION "unknown")
set(QUORVEL_REVISION_DATE "unknown")
find_package(Git QUIET)
if(GIT_EXECUTABLE)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE top RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT failed)
    execute_process(COMMAND ${GIT_EXECUTABLE} config --get remote.origin.url WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE remote OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(remote)
      # Credentials written into a remote's address are never shown.
      string(REGEX REPLACE "://[^/@]*@" "://" remote "${remote}")
      set(QUORVEL_REPOSITORY_URL "${remote}")
    else()
      set(QUORVEL_REPOSITORY_URL "file://${top}")
    endif()
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE QUORVEL_REVISION OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 "--date=format:%Y-%m-%d %H:%M:%S %z (%a, %d %b %Y)" --format=%cd
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE QUORVEL_REVISION_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/window/QuorvelRevision.h.in ${CMAKE_CURRENT_BINARY_DIR}/revision/QuorvelRevision.h @ONLY)
target_include_directories(QuorvelShell PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/revision)
target_link_libraries(QuorvelShell PUBLIC QuorvelManagers::QuorvelManagers QuorvelWindow::QuorvelWindow
                      PluginApi::PluginApi QuorvelScripts::QuorvelScripts QtDrevik::QtDrevik Drevik::Drevik Tressel::Tressel
                      QuorvelPanel::QuorvelPanel _oskeli::_oskeli Velkam::Velkam _interpreter::_interpreter
                      Qt5::Core Qt5::Gui Qt5::Widgets Qt5::Network
                      Threads::Threads)

# The program, beside its libraries and drivers in bin/.
add_executable(Quorvel ${CMAKE_CURRENT_SOURCE_DIR}/startup/main.cpp)
target_link_libraries(Quorvel PRIVATE ${QUORVEL_SHELL_LIBS})
# The bundled demo session beside the program, where the command line's
# relative paths resolve. The program and the user change these files (the
# session keeps the window and the automations, the dialog the bus
# settings), so a build copies only what is missing there, or what changed
# in the sources and was never touched in the copy.
add_custom_target(QuorvelDemo ALL
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/examples/demo
          -DDESTINATION=${CMAKE_BINARY_DIR}/bin/examples/demo
          -DRECORD=${CMAKE_CURRENT_BINARY_DIR}/QuorvelDemo.copied
          -P ${PROJECT_SOURCE_DIR}/cmake/CopyUntouched.cmake)
add_test(NAME QuorvelDemo.ACopyTheUserChangedIsKept
         COMMAND ${CMAKE_COMMAND} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/CopyUntouchedCheck
                 -P ${PROJECT_SOURCE_DIR}/cmake/tests/CopyUntouchedCheck.cmake)
set_tests_properties(QuorvelDemo.ACopyTheUserChangedIsKept PROPERTIES LABELS unit)
add_dependencies(Quorvel QuorvelDemo QuorvelHelp Pennark)

add_subdirectory(testlibs)

set(QUORVEL_TEST_ENV QT_QPA_PLATFORM=offscreen)
if(DREVIK_SANITIZE MATCHES "address")
  # A session lives until the process ends, by design, and the crash
  # report's own handler must run, not the sanitizer's.
  list(APPEND QUORVEL_TEST_ENV PYTHONMALLOC=malloc
       "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0")
endif()

# The shell's tests, in two programs: those that run the program itself
# (Quorvel*) are integration tests too.
file(GLOB SHELL_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/shelltests/*_test.cpp)
set(QUORVEL_RUN_TESTS ${SHELL_TESTS})
list(FILTER QUORVEL_RUN_TESTS INCLUDE REGEX "/Quorvel[^/]*$")
list(FILTER SHELL_TESTS EXCLUDE REGEX "/Quorvel[^/]*$")
# Every one of them needs Qt (and a QApplication that is never freed).
drevik_add_test_program(Shell_tests SOURCES ${SHELL_TESTS} LIBS ${QUORVEL_SHELL_LIBS} QtDrevik::TestSupport Qt5::Test
                        LABELS gui python ENVIRONMENT ${QUORVEL_TEST_ENV})
drevik_add_test_program(QuorvelRuns_tests SOURCES ${QUORVEL_RUN_TESTS}
                        LIBS ${QUORVEL_SHELL_LIBS} QtDrevik::TestSupport Qt5::Test
                        LABELS gui integration python ENVIRONMENT ${QUORVEL_TEST_ENV})
foreach(program Shell_tests QuorvelRuns_tests)
  target_include_directories(${program} PRIVATE ${PROJECT_SOURCE_DIR}/Drevik/tests ${CMAKE_CURRENT_SOURCE_DIR}/shelltests
                             ${PROJECT_SOURCE_DIR}/QtDrevik/tests)
  target_compile_definitions(${program} PRIVATE
    TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/shelltests/data"
    TESTLIBS_DIR="${QUORVEL_TESTLIBS_DIR}"
    BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples"
    DREVIK_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/Drevik/tests/data")
  # The program with what its runs load: the replay driver, the test
  # drivers and plug-ins, the automations plug-in from the program folder,
  # and the Qt access module that scripts drive the window through.
  add_dependencies(${program} ${QUORVEL_TEST_LIBS} Pennark Quorvel Sarnoth _brellis)
  if(TARGET recordingplugin)
    target_compile_definitions(${program} PRIVATE RECORDING_PLUGIN_PATH="$<TARGET_FILE:recordingplugin>")
    add_dependencies(${program} recordingplugin)
  endif()
endforeach()

# Building a large session over the dummy driver (benchmark; smoke-run only).
if(DREVIK_WITH_BENCH)
  drevik_add_bench(session_bench ${PROJECT_SOURCE_DIR}/bench/session_bench.cpp LIBS ${QUORVEL_SHELL_LIBS})
  target_compile_definitions(session_bench PRIVATE PENNARK_LIBRARY_PATH="$<TARGET_FILE:Pennark>")
  add_dependencies(session_bench Pennark)
  set_tests_properties(session_bench_smoke PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0")

  # The window over one large interface: the program itself, run headless.
  drevik_add_bench(window_bench ${PROJECT_SOURCE_DIR}/bench/window_bench.cpp
                   SMOKE_ARGS --messages=20 --fields=4 --seconds=0.2 --idle_seconds=0.2)
  target_compile_definitions(window_bench PRIVATE PENNARK_LIBRARY_PATH="$<TARGET_FILE:Pennark>"
                                                  QUORVEL_PATH="${CMAKE_BINARY_DIR}/bin/Quorvel")
  add_dependencies(window_bench Pennark Quorvel WindowBenchClick)
  # The click on the File menu once the window shows: a Qt input plug-in the
  # benchmark has the program load, kept out of the program's own folder.
  add_library(WindowBenchClick MODULE ${PROJECT_SOURCE_DIR}/bench/WindowBenchClick.cpp)
  target_link_libraries(WindowBenchClick PRIVATE Qt5::Widgets)
  set_target_properties(WindowBenchClick PROPERTIES AUTOMOC ON
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-plugins/generic)
  target_compile_definitions(window_bench PRIVATE WINDOW_BENCH_PLUGINS="${CMAKE_BINARY_DIR}/bench-plugins")
  set_tests_properties(window_bench_smoke PROPERTIES LABELS "bench;python"
                       ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
