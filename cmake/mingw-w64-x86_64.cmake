# Cross-build for 64-bit Windows with mingw-w64, posix thread model (std::thread, std::mutex).
# Selected by -DQR7_WINDOWS=ON (the top-level CMakeLists loads this file before project()).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QR7_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${QR7_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QR7_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QR7_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${QR7_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${QR7_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers only from the mingw sysroot and the third-party prefixes; programs
# (code generators, wx-config) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${QR7_MINGW_TRIPLE} ${QR7_THIRDPARTY_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)   # wx-config names absolute include folders
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs run under wine, one wine per test; a CTest emulator makes gtest discovery work too.
find_program(QR7_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(QR7_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QR7_WINE64})
endif()
