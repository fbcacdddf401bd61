# Cross-building the Windows programs with Debian's mingw-w64 (scripts/build-windows passes this
# file). The -posix compilers are the ones whose libstdc++ has std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_AR ${_triple}-gcc-ar-posix)
set(CMAKE_RANLIB ${_triple}-gcc-ranlib-posix)

# Libraries and packages come from the mingw sysroot and the prefix the script builds; the
# build's own tools (none today) would come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${_triple} ${ORVANE_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVANE_WINDOWS_DEPS)

# Static throughout: the programs import only Windows' own DLLs, so a copied .exe runs as it is.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Windows 10 and later: the API level the Win32 calls here are written against.
# M_PI and friends come with _USE_MATH_DEFINES; posix_names.h says what else it spells.
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DNOMINMAX -DWIN32_LEAN_AND_MEAN -D_USE_MATH_DEFINES -include ${CMAKE_CURRENT_LIST_DIR}/windows/posix_names.h")
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
# The test programs are run under Wine by scripts/test-windows, never at build time.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
