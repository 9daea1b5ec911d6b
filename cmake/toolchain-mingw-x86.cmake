# Windows x86 (32-bit) through Debian's MinGW-w64 (posix thread model).
set(CMAKE_SYSTEM_PROCESSOR X86)
set(PELLMAR_MINGW_TARGET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
