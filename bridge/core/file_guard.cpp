/*
 * Decides whether the bridge may start, judging by the files it relies on and the folders that
 * hold them. guarded_paths gathers them, the platform check picks out the unsafe ones, and
 * file_guard_refusal joins those into one message, or returns nothing when there are none.
 */
#include "bridge/core/file_guard.h"

#include <algorithm>

#include "bridge/core/bridge.h"
#include "bridge/platform/file_safety.h"
#include "bridge/reporting/command_log_file.h"

namespace orvane {
namespace fs = std::filesystem;
namespace {

// Normalising lets two spellings of one path compare equal in the list below. If no absolute path
// can be made, the given one is used.
fs::path absolute_normal(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return (ec ? path : absolute).lexically_normal();
}

}  // namespace

std::vector<fs::path> guarded_paths(const Config& cfg,
                                    const std::optional<fs::path>& settings_file) {
    std::vector<fs::path> paths;
    auto add = [&](const fs::path& given) {
        const fs::path path = absolute_normal(given);
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
    };
    if (settings_file) {
        add(*settings_file);
        // Made absolute before taking the parent, since a bare file name has none.
        add(absolute_normal(*settings_file).parent_path());
    }
    const fs::path state = state_file_path(cfg);
    // Often the settings folder again, in which case add drops the duplicate.
    add(state.parent_path());
    add(state);
    add(command_log_path(state));
    return paths;
}

std::optional<std::string> file_guard_refusal(const Config& cfg,
                                              const std::optional<fs::path>& settings_file) {
    const auto unsafe = platform::unsafe_paths(guarded_paths(cfg, settings_file));
    if (unsafe.empty()) return std::nullopt;
    std::string text =
        "refusing to start: other users of this machine could change what the bridge trusts";
    for (const auto& u : unsafe) text += "; " + u.text();
    return text;
}

}  // namespace orvane
