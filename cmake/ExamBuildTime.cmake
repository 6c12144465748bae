# What keeps a build short on a small machine, given to every target by exam_apply_build_time()
# at the end of the top level:
# - Precompiled headers. Much of a build's time went into parsing the same standard, Qt and
#   GoogleTest headers for every file, so every
#   target of EXAM_PCH_MIN_SOURCES files or more gets one header compiled once for it
#   (cmake/pch/common.h, or cmake/pch/test.h for a target linking GoogleTest). A target with
#   fewer files would spend more on its header than it saves. EXAM_PCH=OFF builds without
#   (every file still includes what it uses).
# - Test code optimised for debugging (below).
option(EXAM_PCH "Precompile the common headers of the larger targets" ON)
set(EXAM_PCH_MIN_SOURCES 3)

function(_exam_pch_for t rel)
  get_target_property(sources ${t} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH sources count)
  if(count LESS EXAM_PCH_MIN_SOURCES)
    return()
  endif()
  set(header ${CMAKE_SOURCE_DIR}/cmake/pch/common.h)
  if(_exam_is_test)
    set(header ${CMAKE_SOURCE_DIR}/cmake/pch/test.h)
  endif()
  target_precompile_headers(${t} PRIVATE ${header})
  # GCC 12 loses track of the standard library being system headers when they come from a
  # precompiled header, and reports its own inlined string copies as out of bounds or
  # overflowing (false positives it keeps quiet about otherwise).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${t} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-restrict)
  endif()
endfunction()

# A target linking GoogleTest is test code. It is optimised for debugging: it compiles in two
# thirds of the time, and what it tests, the project's libraries, keeps the build type's
# optimisation.
function(_exam_build_time_for t rel)
  if(MSVC)
    return()
  endif()
  get_target_property(libs ${t} LINK_LIBRARIES)
  set(_exam_is_test OFF)
  if(libs MATCHES "GTest::")
    set(_exam_is_test ON)
    target_compile_options(${t} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Og>)
  endif()
  if(EXAM_PCH)
    _exam_pch_for(${t} "${rel}")
  endif()
endfunction()

function(exam_apply_build_time)
  exam_for_each_target(${CMAKE_SOURCE_DIR} _exam_build_time_for)
endfunction()
