// The tracked orders' state file: written whole and atomically, read once per engine.

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "bridge/core/bridge.h"
#include "bridge/core/json_text.h"
#include "bridge/core/logging.h"
#include "bridge/platform/atomic_file.h"
#include "bridge/platform/local_time.h"
#include "bridge/reporting/command_log_file.h"
#include "bridge/reporting/tracked.h"

namespace orvane {
namespace {

// The desktop app can hold two engines for a moment (one let go by a stop that ran out, and
// its successor); they must never write the file at the same time.
std::mutex& state_file_lock() {
    static std::mutex lock;
    return lock;
}

std::runtime_error os_failure(const std::string& what, const std::filesystem::path& path) {
    return std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

// A crash at any instant leaves the old file or the new one, never a part of either.
void write_atomically(const std::filesystem::path& path, const std::string& text) {
    platform::replace_file_atomically(path, text);
}

std::string read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw os_failure("cannot open", path);
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw os_failure("cannot read", path);
    return text.str();
}

// "orvane-bridge-tracked.json.unreadable-20261214-093812"
std::filesystem::path aside_path(const std::filesystem::path& path) {
    const std::time_t now = std::time(nullptr);
    const std::tm local = platform::local_time(now);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::filesystem::path aside = path;
    aside += std::string(".unreadable-") + stamp;
    for (int n = 2; std::filesystem::exists(aside); ++n) {
        aside = path;
        aside += std::string(".unreadable-") + stamp + "-" + std::to_string(n);
    }
    return aside;
}

}  // namespace

std::filesystem::path command_log_path(const std::filesystem::path& stateFile) {
    return stateFile.parent_path() / "orvane-bridge-commands.json";
}

void save_command_log(const std::filesystem::path& stateFile, const CommandLog& log) {
    const std::string text = log.file_text();
    std::lock_guard lock(state_file_lock());
    write_atomically(command_log_path(stateFile), text);
}

CommandLog load_command_log(const std::filesystem::path& stateFile) {
    const std::filesystem::path path = command_log_path(stateFile);
    std::lock_guard lock(state_file_lock());
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return {};
    try {
        return CommandLog::parse(read_whole_file(path));
    } catch (const std::exception& e) {
        throw std::runtime_error(path.string() + ": " + e.what());
    }
}

void Bridge::_save_tracked() {
    const std::string text = tracked_file_text(tracked);
    try {
        std::lock_guard lock(state_file_lock());
        write_atomically(stateFile, text);
    } catch (const std::exception& e) {
        bridge_log()->warn("could not save tracked orders: {}", e.what());
    }
    publish_status();
}

void Bridge::_load_tracked() {
    stateLoaded_ = true;
    std::lock_guard lock(state_file_lock());
    std::error_code ec;
    if (!std::filesystem::exists(stateFile, ec)) return;
    try {
        tracked = parse_tracked_text(read_whole_file(stateFile));
    } catch (const std::exception& e) {
        bridge_log()->warn("could not load tracked orders: {}", e.what());
        // It may hold the only record of open brackets: keep it for a person to look at
        // rather than letting the first save overwrite it.
        const std::filesystem::path aside = aside_path(stateFile);
        std::filesystem::rename(stateFile, aside, ec);
        if (ec) {
            bridge_log()->warn("could not keep the unreadable state file {} as {}: {}",
                               stateFile.string(), aside.string(), ec.message());
        } else {
            bridge_log()->warn("kept the unreadable state file {} as {}", stateFile.string(),
                               aside.string());
        }
        tracked.clear();
        publish_status();
        return;
    }
    for (const auto& [id, record] : tracked) {
        commissions_[id].restoredCents = record.commissionCents;
    }
    if (!tracked.empty()) {
        bridge_log()->info("restored {} tracked order(s) from {}", tracked.size(),
                           stateFile.string());
    }
    publish_status();
}

void Bridge::load_state_once() {
    if (stateLoaded_) return;
    _load_tracked();
    try {
        commandLog_ = load_command_log(stateFile);
    } catch (const std::exception& e) {
        // The tracked records still name the commands whose orders are followed.
        bridge_log()->warn("could not load carried-out commands: {}", e.what());
    }
}

std::optional<OrderId> Bridge::_child_id(OrderId parent, std::string_view role) const {
    return child_id(tracked, parent, role);
}

}  // namespace orvane
