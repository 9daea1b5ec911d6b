# The body of both Windows toolchains (toolchain-mingw-x64.cmake and
# toolchain-mingw-x86.cmake): Debian's MinGW-w64 compilers of the posix thread
# model for the target PELLMAR_MINGW_TARGET (x86_64-w64-mingw32 or
# i686-w64-mingw32), libraries and headers from its root only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${PELLMAR_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PELLMAR_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${PELLMAR_MINGW_TARGET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${PELLMAR_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
