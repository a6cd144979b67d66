# karvo_add_test(NAME name SOURCES a.cpp ... LIBS lib ... [LABELS unit|process|x11|browser|tsan ...] [X11] [QAPP] [TIMEOUT s])
#   TIMEOUT: seconds before ctest ends a hung test (at least 900).
#   SHARDS n: the executable's tests are run as n ctest tests (name_1of3, ...), each a share of
#   them (GoogleTest's sharding), so a long file of tests runs in parallel and each share has
#   the whole time-out.
#   One GoogleTest executable = one ctest test (or SHARDS of them). LABELS default to "unit"; a folder adds labels
#   of its own to every test in it through KARVO_FOLDER_LABELS.
#   "tsan": test.sh runs the test once more under ThreadSanitizer (build-tsan/).
#   QAPP: main() creates a QApplication before running the tests (instead of gtest_main).
#   X11 tests run inside tests/support/xsession.sh (a private Xvfb with a window manager).
find_package(GTest REQUIRED)
# The QApplication entry of the QAPP tests, compiled once for all of them.
add_library(karvo_qt_gtest_main STATIC ${CMAKE_SOURCE_DIR}/tests/support/QtGtestMain.cpp)
target_link_libraries(karvo_qt_gtest_main PUBLIC Qt5::Widgets GTest::gtest)
function(karvo_add_test)
  cmake_parse_arguments(T "X11;QAPP" "NAME;TIMEOUT;SHARDS" "SOURCES;LIBS;LABELS" ${ARGN})
  if(T_QAPP)
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} karvo_qt_gtest_main Qt5::Widgets GTest::gtest GTest::gmock Threads::Threads)
  else()
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  endif()
  target_compile_definitions(${T_NAME} PRIVATE
    KARVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KARVO_BINARY_DIR="${CMAKE_BINARY_DIR}"
    KARVO_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  list(APPEND T_LABELS ${KARVO_FOLDER_LABELS})
  # The time-out only ends a test that hangs: it is far beyond any run on a busy 2-core
  # machine under the sanitizers, whatever the test asks for.
  if(NOT T_TIMEOUT OR T_TIMEOUT LESS 900)
    set(T_TIMEOUT 900)
  endif()
  if(T_X11)
    list(APPEND T_LABELS x11)
  endif()
  if(NOT T_SHARDS OR T_SHARDS LESS 2)
    karvo_add_ctest(${T_NAME} ${T_NAME} "${T_X11}" "${T_LABELS}" ${T_TIMEOUT} "")
    return()
  endif()
  math(EXPR last "${T_SHARDS} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    karvo_add_ctest(${T_NAME}_${number}of${T_SHARDS} ${T_NAME} "${T_X11}" "${T_LABELS}" ${T_TIMEOUT}
      "GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# One ctest test running the executable target (inside an X session when x11 is set).
function(karvo_add_ctest name target x11 labels timeout environment)
  if(x11)
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/support/xsession.sh $<TARGET_FILE:${target}>)
  else()
    add_test(NAME ${name} COMMAND ${target})
    list(APPEND environment QT_QPA_PLATFORM=offscreen)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${timeout})
  if(environment)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT ${environment})
  endif()
  karvo_register_test(${name} "${labels}" ${target})
endfunction()

# karvo_add_x11_run(NAME name TEST test [ENV VAR=value ...] [ARGS ...])
#   Runs the executable of an X11 test once more in an X session of its own, with other
#   settings for the session (tests/support/xsession.sh) or for Qt: a scale factor, a font
#   resolution. ARGS go to the executable (a --gtest_filter, say). Labelled "x11".
function(karvo_add_x11_run)
  cmake_parse_arguments(R "" "NAME;TEST" "ENV;ARGS" ${ARGN})
  add_test(NAME ${R_NAME} COMMAND ${CMAKE_SOURCE_DIR}/tests/support/xsession.sh $<TARGET_FILE:${R_TEST}> ${R_ARGS})
  get_test_property(${R_TEST} TIMEOUT timeout)
  set_tests_properties(${R_NAME} PROPERTIES LABELS "x11" TIMEOUT ${timeout} ENVIRONMENT "${R_ENV}")
  karvo_register_test(${R_NAME} "x11")
endfunction()

# Puts a test into the build targets of its labels (unit_tests, tsan_tests) and gives it the
# sanitizer settings of this build tree; for tests added with add_test() directly.
# karvo_register_test(name labels [target]): target, the executable the test runs, when its
# name is not the test's.
function(karvo_register_test name labels)
  set(target ${name})
  if(ARGC GREATER 2)
    set(target ${ARGV2})
  endif()
  foreach(label unit tsan)
    string(TOUPPER ${label} list)
    get_property(targets GLOBAL PROPERTY KARVO_${list}_TESTS)
    if(label IN_LIST labels AND NOT target IN_LIST targets)
      set_property(GLOBAL APPEND PROPERTY KARVO_${list}_TESTS ${target})
    endif()
  endforeach()
  if(KARVO_SANITIZE_THREAD)
    # tests/support/tsan.supp says why the libraries not built for ThreadSanitizer are ignored.
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
      "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/tsan.supp ignore_noninstrumented_modules=1 halt_on_error=1 second_deadlock_stack=1")
  endif()
endfunction()
