# exam_unit_test(name SOURCES ... LIBS ...): plain GoogleTest, no Qt event loop.
function(exam_unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(CMAKE_CROSSCOMPILING)
    # One test per program under the emulator: starting Wine once per case would cost minutes.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# exam_qt_test(name SOURCES ... LIBS ... [SERIAL]): GoogleTest with a QApplication on the
# offscreen platform (tests/support/qt_test_main.cpp sets it up).
function(exam_qt_test name)
  if(NOT EXAM_QT)
    return()
  endif()
  cmake_parse_arguments(T "SERIAL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} exam_test_support GTest::gtest GTest::gmock)
  set(props TIMEOUT 600 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()
