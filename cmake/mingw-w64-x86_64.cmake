# Cross-builds kelmo.exe for 64-bit Windows with MinGW-w64 (Debian and Ubuntu:
# apt-get install g++-mingw-w64-x86-64):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# Debian installs the compiler in a win32 and a posix thread model. kelmo runs on one thread
# and builds with either, but GoogleTest needs std::mutex, which only the posix one has (its
# winpthread is linked in statically, below).
find_program(KELMO_MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++ REQUIRED)
set(CMAKE_CXX_COMPILER ${KELMO_MINGW_CXX})
# C only for GoogleTest, built from its sources for the Windows kernel tests.
string(REGEX REPLACE "g\\+\\+" "gcc" KELMO_MINGW_CC ${KELMO_MINGW_CXX})
set(CMAKE_C_COMPILER ${KELMO_MINGW_CC})
find_program(CMAKE_RC_COMPILER NAMES x86_64-w64-mingw32-windres)

# Libraries and headers come from the MinGW tree only, never from the build machine's
# /usr/include; programs (the build tools) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Under Wine or on a Windows machine the program runs without any DLL of the compiler beside
# it: libgcc, libstdc++ and winpthread are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# The 64-bit Windows stack is 16-byte aligned, and GCC may keep 32-byte AVX2 values on it with
# aligned moves; the assembler makes every such move an unaligned one.
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
