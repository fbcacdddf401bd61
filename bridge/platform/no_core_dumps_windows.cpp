#include "bridge/platform/no_core_dumps.h"

namespace orvane::platform {

// Windows writes no core file of its own; a crash dump is Windows Error Reporting's, which keeps
// dumps only where a user or an administrator asked for them.
void forbid_core_dumps() noexcept {}

}  // namespace orvane::platform
