# Warnings and sanitizers for our own targets: link orvane_options into each of them.
add_library(orvane_options INTERFACE)
# A coroutine that lacks its co_return is a plain function falling off its end, and a service
# call whose awaitable is dropped unawaited never goes out: never let either through.
target_compile_options(orvane_options INTERFACE -Wall -Wextra -Werror=return-type
                                                -Werror=unused-result)
target_include_directories(orvane_options INTERFACE ${PROJECT_SOURCE_DIR})
# Code no program calls stays out of it: the bridge's text is resident whole (the kernel maps a
# program's pages around each one touched), and nobody else shares it; this took a sixth off.
target_compile_options(orvane_options INTERFACE -ffunction-sections -fdata-sections)
target_link_options(orvane_options INTERFACE -Wl,--gc-sections)
if(ORVANE_SANITIZE)
  list(JOIN ORVANE_SANITIZE "," _san)
  # _FORTIFY_SOURCE's checked copies hide accesses from AddressSanitizer and clash with it.
  target_compile_options(orvane_options INTERFACE -fsanitize=${_san} -fno-omit-frame-pointer
                                                  -U_FORTIFY_SOURCE)
  target_link_options(orvane_options INTERFACE -fsanitize=${_san})
  if("address" IN_LIST ORVANE_SANITIZE)
    # An address-sanitized test program holds some 150 MB of data full of pointers; as a
    # position-independent executable, each of the suite's 1,500 processes spent most of its
    # start relocating it.
    target_link_options(orvane_options INTERFACE -no-pie)
  endif()
endif()

# Rebuilds of unchanged sources come from the compiler cache when one is installed. Paths are
# made relative to the source folder so every build folder (and a fresh clone) shares the cache.
# No precompiled headers: tried, they saved at most a tenth of a source file's compile time (code
# generation, not parsing, is most of it), and a precompiled header holds its build folder's
# paths, so a fresh clone found none of its sources in the cache.
find_program(ORVANE_CCACHE ccache)
if(ORVANE_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
      CCACHE_NOHASHDIR=1 ${ORVANE_CCACHE})
endif()

