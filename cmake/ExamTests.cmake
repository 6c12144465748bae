# exam_unit_test(name SOURCES ... LIBS ...): plain GoogleTest, no Qt event loop.
function(exam_unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# exam_qt_test(name SOURCES ... LIBS ... [SERIAL]): GoogleTest with a QApplication on the
# offscreen platform (tests/support/qt_test_main.cpp sets it up).
function(exam_qt_test name)
  cmake_parse_arguments(T "SERIAL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} exam_test_support GTest::gtest GTest::gmock)
  set(props TIMEOUT 600 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()
