#pragma once

namespace orvane::app {

// Shows the settings folder (made again if it was removed) in the system's file manager: on
// macOS through the `open` command, on Windows through the shell's default action for a folder.
// Other systems have no one way to do it, so nothing happens there. The folder's path goes to
// the system as one argument, never through a shell. Failures are ignored.
void show_settings_folder() noexcept;

}  // namespace orvane::app
