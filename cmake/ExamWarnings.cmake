include(${CMAKE_CURRENT_LIST_DIR}/ExamTargets.cmake)

# The warnings every target of the project is built with, from two interface targets:
#   exam_warnings  -Wall -Wextra -Wpedantic (errors with EXAM_WERROR, as in CI)
#   exam_strict    exam_warnings and the checks that catch C habits and hidden names: casts
#                  that say nothing of what they do or drop a const, a virtual hidden by an
#                  overload, a base without a virtual destructor, a name that hides another
# and, for production code that uses Qt, exam_qt_strings: no implicit QString from a
# char* or QByteArray and back, so that every conversion between GBK, UTF-8 and UTF-16 is
# written where it happens.
#
# exam_apply_warnings() at the end of the top level gives every target of the build one of
# them: exam_strict to targets whose folder lies in EXAM_STRICT_DIRS (today every folder),
# exam_warnings to the rest. A target's EXAM_WARNINGS property ("strict" or "base") overrides
# its folder's choice.
# (MSVC takes its own /W4 and /WX from the top level.)
add_library(exam_warnings INTERFACE)
add_library(exam_strict INTERFACE)
target_link_libraries(exam_strict INTERFACE exam_warnings)
if(NOT MSVC)
  target_compile_options(exam_warnings INTERFACE -Wall -Wextra -Wpedantic $<$<BOOL:${EXAM_WERROR}>:-Werror>)
  target_compile_options(exam_strict INTERFACE -Wold-style-cast -Wcast-qual -Woverloaded-virtual
    -Wnon-virtual-dtor -Wshadow)
endif()

add_library(exam_qt_strings INTERFACE)
target_compile_definitions(exam_qt_strings INTERFACE QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY QT_NO_URL_CAST_FROM_STRING QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)

# Folders (below the source folder) whose targets, tests included, build with exam_strict,
# and the production targets among them that take exam_qt_strings too.
set(EXAM_STRICT_DIRS src/util src/qtkit src/browser src/http src/server src/answers src/submit src/app src/paper
  msgview exam-server tests bench)
set(EXAM_QT_STRICT_TARGETS exam_qtkit exam_browser exam_window exam)
# exam_window is made in src/ itself, whose other folders do not all build strict yet.
set(EXAM_STRICT_TARGETS exam_window)

function(_exam_warnings_for t rel)
  set(strict OFF)
  foreach(d ${EXAM_STRICT_DIRS})
    if(rel STREQUAL d OR rel MATCHES "^${d}/")
      set(strict ON)
    endif()
  endforeach()
  get_target_property(choice ${t} EXAM_WARNINGS)
  if(NOT choice AND t IN_LIST EXAM_STRICT_TARGETS)
    set(choice strict)
  endif()
  if(choice STREQUAL "strict" OR (NOT choice AND strict))
    target_link_libraries(${t} PRIVATE exam_strict)
    if(t IN_LIST EXAM_QT_STRICT_TARGETS)
      target_link_libraries(${t} PRIVATE exam_qt_strings)
    endif()
  else()
    target_link_libraries(${t} PRIVATE exam_warnings)
  endif()
endfunction()

function(exam_apply_warnings)
  exam_for_each_target(${CMAKE_SOURCE_DIR} _exam_warnings_for)
endfunction()
