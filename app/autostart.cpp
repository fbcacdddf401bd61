/*
 * Keeps a desktop entry in the user's autostart folder, where the file's presence is the whole
 * on/off state. Switching on builds the text around the running program's path and replaces the
 * file; switching off deletes it. The query looks at the same path, so nothing is cached between
 * calls.
 */
#include "app/autostart.h"

#include <cstdlib>
#include <system_error>

#include "bridge/core/config.h"
#include "bridge/platform/atomic_file.h"
#include "bridge/platform/user_folders.h"

namespace orvane::app {
namespace fs = std::filesystem;

fs::path autostart_entry_path() {
    // An empty or relative value is not absolute, so it falls back to settings_base.
    const fs::path xdg(orvane::xdg_config_home());
    const fs::path base = xdg.is_absolute() ? xdg : orvane::platform::settings_base();
    return base / "autostart" / "com.orvane.Bridge.desktop";
}

std::string autostart_entry_text(const fs::path& program) {
    // Exec takes the path quoted: '"', '`' and '$' with a backslash before them, a backslash
    // doubled; then, as in every value of the file, each backslash doubled again.
    std::string quoted;
    for (const char c : program.string()) {
        if (c == '\\') {
            quoted += "\\\\\\\\";
        } else {
            // A path /opt/a$b is written /opt/a\\$b: reading the value leaves \$, and unquoting
            // Exec leaves $.
            if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
            quoted += c;
        }
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Orvane Bridge\n"
           "Comment=Carry out the Orvane service's trades on your Interactive Brokers account\n"
           "Exec=\"" +
           quoted +
           "\"\n"
           "Icon=com.orvane.Bridge\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool autostart_enabled() {
    std::error_code ec;
    return fs::exists(autostart_entry_path(), ec);
}

void set_autostart(bool on) {
    const fs::path entry = autostart_entry_path();
    if (!on) {
        std::error_code ec;
        // Removing a missing entry sets no error, so switching off twice succeeds.
        fs::remove(entry, ec);
        if (ec) throw std::system_error(ec, "cannot remove " + entry.string());
        return;
    }
    std::error_code ec;
    fs::create_directories(entry.parent_path(), ec);
    if (ec) throw std::system_error(ec, "cannot make " + entry.parent_path().string());
    fs::path program = fs::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, the entry names the program without a path.
    if (ec) program = "orvane-bridge-app";
    platform::replace_file_atomically(entry, autostart_entry_text(program));
}

}  // namespace orvane::app
