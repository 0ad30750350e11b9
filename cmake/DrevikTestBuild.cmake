# How test programs are compiled. Every build (plain, and the two sanitizer
# builds CI makes) compiles about two hundred test programs, so they are built
# to spend the time on running tests rather than on compiling:
#
# - A test program's own sources are compiled without optimisation in every
#   build. The libraries and programs under test keep the build type's flags;
#   optimising GoogleTest's macro-heavy test bodies took most of an optimised
#   build's time and tests nothing more.
# - Test programs of one kind share precompiled headers (GoogleTest, the
#   standard library, and Python's and Qt's headers where the program uses
#   them), compiled once per build.
# - Qt's meta-object compiler runs only for test programs whose own sources
#   declare Qt objects.

option(DREVIK_TEST_PCH "Share precompiled headers between the test programs" ON)

set(_DREVIK_PCH_STD
    <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstdio> <cstdlib> <cstring>
    <functional> <future> <limits> <map> <memory> <mutex> <set> <sstream> <string> <thread>
    <vector>)
set(_DREVIK_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)
set(_DREVIK_PCH_QTCORE
    <QByteArray> <QCoreApplication> <QDir> <QEventLoop> <QFile> <QFileInfo> <QObject> <QString>
    <QStringList> <QTemporaryDir> <QTimer> <QVariant>)
set(_DREVIK_PCH_QTWIDGETS
    <QApplication> <QCheckBox> <QComboBox> <QDoubleSpinBox> <QLabel> <QLineEdit>
    <QPlainTextEdit> <QPushButton> <QSpinBox> <QWidget>)

# Every target that <targets...> bring in through their usage requirements
# (what decides a compile's include folders and definitions).
function(_drevik_usage_closure out)
  set(seen "")
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue item)
    # $<LINK_ONLY:...> and other expressions bring no headers.
    if(item MATCHES "^\\$<" OR item IN_LIST seen OR NOT TARGET ${item})
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(real ${item} ALIASED_TARGET)
    if(real)
      list(APPEND queue ${real})
      continue()
    endif()
    get_target_property(libs ${item} INTERFACE_LINK_LIBRARIES)
    if(libs)
      list(APPEND queue ${libs})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The program that builds the precompiled headers of one kind of test
# program; the test programs of that kind reuse them. A precompiled header is
# taken only when it was compiled with the same options; where it was not,
# the compiler reads the headers themselves (and says so), so a mismatch
# costs time, never a wrong build.
function(_drevik_test_pch_host kind libs out)
  set(host drevik_test_pch_${kind})
  if(NOT TARGET ${host})
    set(stub ${CMAKE_BINARY_DIR}/test-pch/${kind}.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "int main() { return 0; }\n")
    endif()
    add_executable(${host} EXCLUDE_FROM_ALL ${stub})
    set_target_properties(${host} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    target_link_libraries(${host} PRIVATE ${libs} GTest::gtest GTest::gmock Threads::Threads)
    target_compile_options(${host} PRIVATE -O0)
    # Python's header comes before every other one, as Python asks.
    set(headers "")
    if(kind MATCHES "python")
      list(APPEND headers <Python.h>)
    endif()
    list(APPEND headers ${_DREVIK_PCH_STD} ${_DREVIK_PCH_GTEST})
    if(kind MATCHES "qt")
      list(APPEND headers ${_DREVIK_PCH_QTCORE})
    endif()
    if(kind MATCHES "widgets")
      list(APPEND headers ${_DREVIK_PCH_QTWIDGETS})
    endif()
    target_precompile_headers(${host} PRIVATE ${headers})
  endif()
  set(${out} ${host} PARENT_SCOPE)
endfunction()

# Whether Qt's meta-object compiler has anything to do for <sources...>:
# a Qt object declared in one of them or in the header beside it.
function(_drevik_sources_need_moc out)
  set(need OFF)
  foreach(src ${ARGN})
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(dir ${abs} DIRECTORY)
    get_filename_component(stem ${abs} NAME_WE)
    foreach(file ${abs} ${dir}/${stem}.h)
      if(EXISTS ${file})
        file(STRINGS ${file} hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|\\.moc\"|moc_")
        if(hits)
          set(need ON)
        endif()
      endif()
    endforeach()
  endforeach()
  set(${out} ${need} PARENT_SCOPE)
endfunction()

# The rules above, for test program <name> made of <sources> and linked to
# <libs...>.
function(_drevik_test_build_rules name sources)
  set(libs ${ARGN})
  target_compile_options(${name} PRIVATE -O0)
  # Code under test that a test program compiles itself keeps the build's
  # optimisation (and so cannot use the unoptimised headers).
  foreach(src ${sources})
    get_filename_component(abs ${src} ABSOLUTE)
    if(NOT abs MATCHES "/(tests|shelltests|testlibs)/|_test\\.cpp$")
      set_source_files_properties(${src} PROPERTIES SKIP_PRECOMPILE_HEADERS ON COMPILE_OPTIONS
        "$<$<CONFIG:Release>:-O3>$<$<CONFIG:RelWithDebInfo>:-O2>$<$<CONFIG:MinSizeRel>:-Os>")
    endif()
  endforeach()

  get_target_property(automoc ${name} AUTOMOC)
  if(automoc)
    _drevik_sources_need_moc(need_moc ${sources})
    if(NOT need_moc)
      set_target_properties(${name} PROPERTIES AUTOMOC OFF)
    endif()
  endif()

  if(NOT DREVIK_TEST_PCH)
    return()
  endif()
  _drevik_usage_closure(closure ${libs})
  set(kind gtest)
  set(host_libs "")
  if("Python3::Python" IN_LIST closure OR "Python3::Module" IN_LIST closure)
    string(APPEND kind _python)
    list(APPEND host_libs Python3::Python)
  endif()
  if("Qt5::Widgets" IN_LIST closure)
    string(APPEND kind _qt_widgets)
    list(APPEND host_libs Qt5::Widgets)
  elseif("Qt5::Core" IN_LIST closure)
    string(APPEND kind _qt)
    list(APPEND host_libs Qt5::Core)
  endif()
  _drevik_test_pch_host(${kind} "${host_libs}" host)
  target_precompile_headers(${name} REUSE_FROM ${host})
endfunction()
