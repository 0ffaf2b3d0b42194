# Cross-builds for 64-bit Windows with Debian's mingw-w64; the programs run here under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# The POSIX thread model: GoogleTest needs std::mutex, which the win32 model lacks in GCC 12.

set(KAVRENA_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KAVRENA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KAVRENA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KAVRENA_MINGW_PREFIX}-windres)

# Libraries and headers come from the mingw-w64 tree only, programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${KAVRENA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One .exe that needs no DLL beside it: the C++ runtime and zlib are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(ZLIB_USE_STATIC_LIBS ON)

# ctest runs the programs it built through Wine.
find_program(KAVRENA_WINE wine)
if(KAVRENA_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KAVRENA_WINE})
endif()
