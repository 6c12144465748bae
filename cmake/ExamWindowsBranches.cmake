# The client's files that need Qt or GMime, which have no Windows build in Debian, with
# their Windows branches: compiled against the host's Qt headers (Linux-configured, but
# platform-neutral in what these files use), never linked or run. A misspelt Win32 call, a
# wrong type or a missing header shows here rather than first on a Windows build machine.
set(EXAM_HOST_QT_INCLUDE /usr/include/x86_64-linux-gnu/qt6 CACHE PATH "The host's Qt 6 headers")
if(NOT EXISTS ${EXAM_HOST_QT_INCLUDE}/QtCore/qglobal.h)
  message(STATUS "No Qt 6 headers in ${EXAM_HOST_QT_INCLUDE}: the Windows branches of the Qt files are not compiled")
  return()
endif()

# Every file of the client, not only those with a Windows branch: a POSIX call outside one
# shows too.
file(GLOB exam_branch_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*/*.cpp ${CMAKE_SOURCE_DIR}/msgview/main.cpp)

# The other libraries' headers, from the host as well, each copied alone so that no other host
# header comes into the cross build.
set(exam_host_headers ${CMAKE_BINARY_DIR}/host-headers)
foreach(h gif_lib.h SimpleIni.h x86_64-linux-gnu/curl curl openssl)
  if(EXISTS /usr/include/${h})
    file(COPY /usr/include/${h} DESTINATION ${exam_host_headers})
  endif()
endforeach()
# OpenSSL's configuration header lives in the multiarch folder (the HTTP client's trust check).
if(EXISTS /usr/include/x86_64-linux-gnu/openssl)
  file(COPY /usr/include/x86_64-linux-gnu/openssl DESTINATION ${exam_host_headers})
endif()

add_library(exam_windows_branches OBJECT ${exam_branch_sources})
target_include_directories(exam_windows_branches PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/msgview)
file(GLOB exam_qt_modules LIST_DIRECTORIES true ${EXAM_HOST_QT_INCLUDE}/Qt*)
target_include_directories(exam_windows_branches SYSTEM PRIVATE ${EXAM_HOST_QT_INCLUDE} ${exam_qt_modules}
  ${exam_host_headers})
# The host's headers mark Qt's functions for import from a DLL inconsistently for this target.
target_compile_options(exam_windows_branches PRIVATE -Wno-attributes)
