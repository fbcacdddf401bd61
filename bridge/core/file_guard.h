#pragma once
// The files a bridge trusts and their folders: the settings file (the token, the service's
// address) and the state files (the orders it follows). Another user who could change one could
// steer the bridge's trades or take its token, so the bridge refuses to start on them.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bridge/core/config.h"

namespace orvane {

// The settings file when given, its folder, the state folder, the state file and the command log.
std::vector<std::filesystem::path> guarded_paths(
    const Config& cfg, const std::optional<std::filesystem::path>& settings_file);

// Why the bridge must not start with these files, each fault with the command that mends it;
// absent when every one is safe.
std::optional<std::string> file_guard_refusal(
    const Config& cfg, const std::optional<std::filesystem::path>& settings_file);

}  // namespace orvane
