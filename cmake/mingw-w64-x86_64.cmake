# Cross-builds kelmo.exe for 64-bit Windows with MinGW-w64 (Debian and Ubuntu:
# apt-get install g++-mingw-w64-x86-64):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# Debian installs the compiler in a win32 and a posix thread model. kelmo runs on one thread
# and builds with either, but GoogleTest needs std::mutex, which only the posix one has (its
# winpthread is linked in statically).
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

# CMakeLists.txt links the runtime statically and makes the assembler's vector moves unaligned
# for every MinGW build, this one and a native one.
