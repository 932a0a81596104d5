# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread
# model), one static LumoMTX.exe that needs no DLL beside it. Programs built
# here run through scripts/wine-run.sh (tests, test discovery).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_TRIPLE x86_64-w64-mingw32)

find_program(CMAKE_CXX_COMPILER NAMES ${MINGW_TRIPLE}-g++-posix ${MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${MINGW_TRIPLE}-gcc-posix ${MINGW_TRIPLE}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config looks among the target's libraries only (so the host's
# libdeflate is not taken for one built for Windows).
set(ENV{PKG_CONFIG_LIBDIR} /usr/${MINGW_TRIPLE}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The static zlib, not the import library of zlib1.dll.
set(ZLIB_LIBRARY /usr/${MINGW_TRIPLE}/lib/libz.a CACHE FILEPATH "")
set(ZLIB_INCLUDE_DIR /usr/${MINGW_TRIPLE}/include CACHE PATH "")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Debian ships GoogleTest as source; the tests build it with this compiler.
set(LUMO_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "")
get_filename_component(_lumo_top "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
# Output held until the program ends, so that a start wine botched is made again.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env LUMO_WINE_AGAIN=1 ${_lumo_top}/scripts/wine-run.sh)
