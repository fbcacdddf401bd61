#pragma once

#include <filesystem>
#include <string>

namespace orvane::app {

// Shows the settings folder (made again if it was removed) in the system's file manager: on
// macOS through the `open` command, on Windows through the shell's default action for a folder,
// elsewhere through the desktop's default handler for folders (GIO, given the folder as a file
// URI). The path never passes through a shell. False when nothing could be asked to show it
// (no file manager, no desktop): the caller then names the folder instead.
bool show_settings_folder() noexcept;

#if !defined(__APPLE__) && !defined(_WIN32)
// The file URI by which the desktop's handler is given `folder` (an absolute path): every byte
// outside the URI's unreserved set escaped, so spaces, '#', '%' and non-UTF-8 bytes of a path
// reach the handler as they are. Empty when the path cannot be expressed as one.
std::string folder_uri(const std::filesystem::path& folder);
#endif

}  // namespace orvane::app
