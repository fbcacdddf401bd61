#pragma once
// Keeps the process's memory out of files and other processes' reach: a core dump would hold
// the bridge token and the account's orders in a file anybody who finds it can read.

namespace orvane::platform {

// No core file at any size, and (Linux) the process marked not dumpable, which also keeps other
// processes of the same user from reading its memory through ptrace. Call first thing in main.
void forbid_core_dumps() noexcept;

}  // namespace orvane::platform
