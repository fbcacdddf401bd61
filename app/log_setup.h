#pragma once
// The desktop app's process log: every record at INFO or above goes to the ring of recent lines
// and, when it can be opened, to bridge.log.

#include <filesystem>
#include <memory>

#include "app/ring_handler.h"

namespace orvane::app {

// Creates the log file when missing and makes it readable and writable by its owner only.
void make_private_log_file(const std::filesystem::path& log_path) noexcept;

// Sets the log up (the file made private first) over `ring` and the file at `log_path`, opened for
// appending (created when missing, never truncated). A file that cannot be opened is left out
// without a word. Gives whether the file log is attached.
bool setup_app_logging(const std::shared_ptr<RingHandler>& ring,
                       const std::filesystem::path& log_path);

}  // namespace orvane::app
