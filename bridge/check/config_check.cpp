// The settings-file lines of the checklist.

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "bridge/check/check.h"
#include "bridge/core/file_guard.h"
#include "bridge/platform/file_safety.h"

namespace orvane::check {

namespace {

constexpr const char* kSubject = "bridge.json";

using platform::shell_quoted;

}  // namespace

// Works from the outside in: the path exists, is no folder, opens, parses and holds a token. The
// first of these to fail prints one FAIL with its remedy and returns nothing, since the later
// steps build on it.
std::optional<Config> check_config(const std::filesystem::path& path, Report& report) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    const std::string shown = (ec ? path : absolute).string();

    const auto status = std::filesystem::status(shown, ec);
    if (ec || !std::filesystem::exists(status)) {
        // Libraries differ in whether a missing file also sets ec, so both forms count as "not
        // found". What is left, such as a parent folder that may not be entered, is a file that
        // may exist but cannot be reached.
        if (!ec || ec == std::errc::no_such_file_or_directory) {
            report.fail(kSubject, "not found at " + shown,
                        "open the Orvane Bridge app, paste the token and press Connect (it writes "
                        "this file), or name the file with --config FILE");
        } else {
            report.fail(kSubject, fmt::format("cannot read {}: {}", shown, ec.message()),
                        "make the file readable by the user who runs the bridge");
        }
        return std::nullopt;
    }
    // Tested before the probe below because on Linux a folder can be opened for reading, so the
    // probe might not catch it.
    if (std::filesystem::is_directory(status)) {
        report.fail(kSubject, shown + " is a folder, not a file",
                    "point --config at the bridge.json file inside it");
        return std::nullopt;
    }
    // Read ahead of the probe: its command goes into the remedy if the probe fails, and its facts
    // into the permission lines further down.
    const auto access = platform::read_access(shown);
    if (std::ifstream probe(shown); !probe) {
        const std::string mend = access ? access->command : "chmod 600 " + shell_quoted(shown);
        report.fail(kSubject, fmt::format("cannot read {}: {}", shown, std::strerror(errno)),
                    "make the file readable by the user who runs the bridge (" + mend +
                        ", owned by that user)");
        return std::nullopt;
    }

    auto loaded = load_config(shown);
    if (const auto* error = std::get_if<ConfigError>(&loaded)) {
        report.fail(kSubject, error->message,
                    "fix the file (it must hold a JSON object with at least \"apiBase\" and "
                    "\"token\"), or let the Orvane Bridge app write it again with Connect");
        return std::nullopt;
    }
    Config cfg = std::get<Config>(std::move(loaded));
    if (cfg.token.empty()) {
        report.fail(kSubject, "the token is empty",
                    "copy the bridge token from Orvane (Brokers -> Interactive Brokers) into "
                    "\"token\" in " +
                        shown);
        return std::nullopt;
    }

    // The token's length is shown instead of the token, so the printed checklist does not reveal
    // it.
    report.ok(kSubject, fmt::format("{} read, keys valid (token set, {} characters)", shown,
                                    cfg.token.size()));
    if (cfg.maxOrderQuantity) {
        report.ok(kSubject,
                  fmt::format("orders above {:g} contracts are refused (maxOrderQuantity)",
                              *cfg.maxOrderQuantity));
    } else {
        report.ok(kSubject, "no cap on order sizes (maxOrderQuantity not set)");
    }
    // Tells of a token others can read but does not stop the check. When read_access gave nothing,
    // neither line is printed.
    if (access && access->othersCanRead) {
        report.warn(
            kSubject,
            fmt::format("{}: other users of this machine can read the token", access->facts),
            "run: " + access->command);
    } else if (access) {
        report.ok(kSubject, fmt::format("{}, readable by you only", access->facts));
    }
    // The bridge refuses to start on these; the rest of the checklist still says what else
    // would stop it.
    for (const auto& unsafe : platform::unsafe_paths(guarded_paths(cfg, shown))) {
        report.fail("files", unsafe.path.string() + " " + unsafe.problem, "run " + unsafe.command);
    }
    // Returned even after a "files" FAIL, so run goes on to the service and the gateway, and the
    // recorded failure still makes its result 1.
    return cfg;
}

}  // namespace orvane::check
