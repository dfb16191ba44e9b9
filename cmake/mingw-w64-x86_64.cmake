# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix-threads flavour, GCC 12):
#   cmake --preset windows && cmake --build --preset windows
# The programs are linked statically (libgcc, libstdc++, winpthread), so that vornak.exe and
# vornak-base.exe need no DLL beside them, under wine as on Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VORNAK_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VORNAK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORNAK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VORNAK_MINGW_TRIPLET}-windres)

# Libraries and headers only from the target's own tree; the build's own programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${VORNAK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs (and anything else CMake runs of the target's) run under wine.
find_program(VORNAK_WINE NAMES wine wine64)
if(VORNAK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VORNAK_WINE})
endif()
