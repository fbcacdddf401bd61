#pragma once
// The desktop app's process log: every record at INFO or above goes to the ring of recent lines
// and, when it can be opened, to bridge.log, both through one BoundedSink (long messages cut,
// repeated lines counted), so the window and the file read alike.

#include <cstddef>
#include <filesystem>
#include <memory>

#include "app/ring_handler.h"

namespace orvane::app {

// bridge.log is renamed bridge.1.log (and bridge.1.log bridge.2.log, the oldest dropped) when a
// line would take it past LOG_FILE_MAX_BYTES: the log of a bridge left running for months stays
// within LOG_FILES_KEPT files of that size.
inline constexpr std::size_t LOG_FILE_MAX_BYTES = 5 * 1024 * 1024;
inline constexpr std::size_t LOG_FILES_KEPT = 3;  // bridge.log, bridge.1.log, bridge.2.log

// Creates the log file when missing and makes it readable and writable by its owner only.
void make_private_log_file(const std::filesystem::path& log_path) noexcept;

// Sets the log up (the file made private first) over `ring` and the file at `log_path`, opened for
// appending (created when missing, never truncated, rotated as above; every file of it private).
// A file that cannot be opened is left out without a word. Gives whether the file log is
// attached.
bool setup_app_logging(const std::shared_ptr<RingHandler>& ring,
                       const std::filesystem::path& log_path);

}  // namespace orvane::app
