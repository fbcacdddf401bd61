#pragma once
// Starting the app at login: an XDG autostart entry the app writes or removes.

#include <filesystem>
#include <string>

namespace orvane::app {

// com.orvane.Bridge.desktop in the autostart folder: $XDG_CONFIG_HOME/autostart when that is an
// absolute path, else ~/.config/autostart.
std::filesystem::path autostart_entry_path();

// The entry's text: it starts `program` (the running program's own path, so a build outside
// the package starts itself).
std::string autostart_entry_text(const std::filesystem::path& program);

// Whether the entry is there.
bool autostart_enabled();

// Writes the entry (making its folder) or removes it. Throws std::system_error when that fails.
void set_autostart(bool on);

}  // namespace orvane::app
