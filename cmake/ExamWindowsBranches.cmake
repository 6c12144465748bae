# The Windows branches of the files that need Qt or GMime, which have no Windows build in
# Debian: compiled against the host's Qt headers (Linux-configured, but platform-neutral in
# what these files use), never linked or run. A misspelt Win32 call, a wrong type or a
# missing header shows here rather than first on a Windows build machine.
set(EXAM_HOST_QT_INCLUDE /usr/include/x86_64-linux-gnu/qt6 CACHE PATH "The host's Qt 6 headers")
if(NOT EXISTS ${EXAM_HOST_QT_INCLUDE}/QtCore/qglobal.h)
  message(STATUS "No Qt 6 headers in ${EXAM_HOST_QT_INCLUDE}: the Windows branches of the Qt files are not compiled")
  return()
endif()

file(GLOB exam_branch_candidates CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*/*.cpp ${CMAKE_SOURCE_DIR}/msgview/main.cpp)
set(exam_branch_sources)
foreach(f ${exam_branch_candidates})
  file(STRINGS ${f} exam_branch_hits REGEX "_WIN32")
  if(exam_branch_hits)
    list(APPEND exam_branch_sources ${f})
  endif()
endforeach()

add_library(exam_windows_branches OBJECT ${exam_branch_sources})
target_include_directories(exam_windows_branches PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/msgview)
file(GLOB exam_qt_modules LIST_DIRECTORIES true ${EXAM_HOST_QT_INCLUDE}/Qt*)
target_include_directories(exam_windows_branches SYSTEM PRIVATE ${EXAM_HOST_QT_INCLUDE} ${exam_qt_modules})
# The host's headers mark Qt's functions for import from a DLL inconsistently for this target.
target_compile_options(exam_windows_branches PRIVATE -Wno-attributes)
