# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix thread model, for std::thread).
# Only the rooms without Qt are built (EXAM_QT=OFF); the tests run under Wine through
# CMAKE_CROSSCOMPILING_EMULATOR, so "ctest" in the build folder runs them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(EXAM_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${EXAM_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${EXAM_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${EXAM_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${EXAM_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained programs: no MinGW run-time DLLs to copy beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(EXAM_QT OFF CACHE BOOL "Build the Qt parts" FORCE)

find_program(EXAM_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(EXAM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${EXAM_WINE})
endif()

# pkg-config must not hand the host's Linux libraries to the cross build.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${EXAM_MINGW_TRIPLET}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
