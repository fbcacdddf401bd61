#include <sys/resource.h>

#include "bridge/platform/no_core_dumps.h"
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace orvane::platform {

void forbid_core_dumps() noexcept {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The leak checker of a sanitized build reads the process through ptrace at its exit.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

}  // namespace orvane::platform
