// Forced into every source file of the Windows cross-build (cmake/toolchain-mingw64.cmake): the
// few POSIX names that mingw-w64's C runtime has under another spelling, so code that only needs
// them (the stand-in's clock texts and record file) builds unchanged. What differs in behaviour
// is a platform seam (bridge/platform/), never here.
#pragma once

// gmtime_r and localtime_r: mingw's <time.h> offers them over gmtime_s/localtime_s on request.
#ifndef _POSIX_THREAD_SAFE_FUNCTIONS
#define _POSIX_THREAD_SAFE_FUNCTIONS 200112L
#endif

#include <fcntl.h>
// A handle a child process does not inherit: Windows' close-on-exec.
#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif
