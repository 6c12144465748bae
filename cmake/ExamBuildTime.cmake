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

function(_exam_pch_in dir)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _exam_pch_in(${sub})
  endforeach()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(sources ${t} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    if(count LESS EXAM_PCH_MIN_SOURCES)
      continue()
    endif()
    get_target_property(libs ${t} LINK_LIBRARIES)
    set(header ${CMAKE_SOURCE_DIR}/cmake/pch/common.h)
    if(libs MATCHES "GTest::")
      set(header ${CMAKE_SOURCE_DIR}/cmake/pch/test.h)
    endif()
    target_precompile_headers(${t} PRIVATE ${header})
    # GCC 12 loses track of the standard library being system headers when they come from a
    # precompiled header, and reports its own inlined string copies as out of bounds or
    # overflowing (false positives it keeps quiet about otherwise).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${t} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-restrict)
    endif()
  endforeach()
endfunction()

# Test code (a target linking GoogleTest) is optimised for debugging: it compiles in two thirds
# of the time, and what it tests, the project's libraries, keeps the build type's optimisation.
function(_exam_test_optimisation_in dir)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _exam_test_optimisation_in(${sub})
  endforeach()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(libs ${t} LINK_LIBRARIES)
    if(libs MATCHES "GTest::")
      target_compile_options(${t} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Og>)
    endif()
  endforeach()
endfunction()

function(exam_apply_build_time)
  if(NOT MSVC)
    _exam_test_optimisation_in(${CMAKE_SOURCE_DIR})
  endif()
  if(EXAM_PCH AND NOT MSVC)
    _exam_pch_in(${CMAKE_SOURCE_DIR})
  endif()
endfunction()
