# Windows x64 through Debian's MinGW-w64 (posix thread model).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(PELLMAR_MINGW_TARGET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
