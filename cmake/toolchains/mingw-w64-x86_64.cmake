# Cross-compiles the Windows x86-64 pieces with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64-posix: the POSIX thread model, so std::thread and
# std::mutex exist) and runs what it builds under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KELVOR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KELVOR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELVOR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KELVOR_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KELVOR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained executables: no libstdc++, libgcc or winpthread DLLs to find
# at run time, under Wine or on Windows.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests of cross-built executables run under Wine (Debian's wine + wine64;
# the 64-bit loader alone is enough for these x86-64 programs).
find_program(KELVOR_WINE wine)
if(KELVOR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${KELVOR_WINE}")
endif()
