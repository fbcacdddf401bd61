// The headless bridge: reads bridge.json and runs the engine on the main thread until asked to
// stop (Ctrl-C, SIGTERM; on Windows also closing its console, logging off, shutting down).

#include <spdlog/spdlog.h>

#include <CLI/CLI.hpp>
#include <asio/co_spawn.hpp>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "bridge/check/check.h"
#include "bridge/core/bridge.h"
#include "bridge/core/config.h"
#include "bridge/core/constants.h"
#include "bridge/core/file_guard.h"
#include "bridge/core/logging.h"
#include "bridge/platform/file_safety.h"
#include "bridge/platform/no_core_dumps.h"
#include "bridge/platform/stop_requests.h"
#include "bridge/platform/user_folders.h"

namespace {

// Without --config: bridge.json beside the program when there is one, else the desktop app's
// settings file.
orvane::ConfigLocation default_config_location() {
    std::error_code ec;
    const auto self = orvane::platform::program_path();
    const std::filesystem::path dir =
        self.empty() ? std::filesystem::path(".") : self.parent_path();
    return orvane::default_config_location(dir, orvane::platform::settings_base(),
                                           std::filesystem::exists(dir / "bridge.json", ec),
                                           orvane::xdg_config_home());
}

// The token sits in bridge.json in the clear; the file must be its owner's alone. --check
// says so too, but a trader who never runs it should hear it at every start.
void warn_if_others_can_read(const std::string& config_path) {
    const auto access = orvane::platform::read_access(config_path);
    if (!access || !access->othersCanRead) return;
    orvane::bridge_log()->warn(
        "{} can be read by other users of this machine, and it holds the bridge token: run {}",
        config_path, access->remedy);
}

}  // namespace

int main(int argc, char** argv) {
    orvane::platform::forbid_core_dumps();
    CLI::App app{
        "Orvane Bridge for Interactive Brokers: carries out the Orvane service's trades "
        "through IB Gateway or TWS"};
    app.set_version_flag("--version", "orvane-bridge " + std::string(orvane::VERSION));
    const orvane::ConfigLocation location = default_config_location();
    std::string config_path = location.path.string();
    bool verbose = false;
    bool check = false;
    const CLI::Option* config_option =
        app.add_option("--config", config_path,
                       "Path of the configuration file (default: bridge.json beside the "
                       "program, else the desktop app's settings file)")
            ->capture_default_str();
    app.add_flag("--verbose", verbose, "Log at DEBUG level");
    app.add_flag("--check", check,
                 "Check the settings, the service, the gateway and the account once, print a "
                 "checklist and exit (0: nothing failed)");
    CLI11_PARSE(app, argc, argv);

    orvane::logging::setup_headless(verbose);

    if (check) {
        // The checklist says it all; the connection's own warnings would only repeat it.
        if (!verbose) spdlog::set_level(spdlog::level::off);
        return orvane::check::run(config_path, std::cout);
    }

    // A file named by --config is read as it is named, even the app's own.
    auto loaded = config_option->count() > 0 ? orvane::load_config(config_path)
                                             : orvane::load_config(location);
    if (const auto* error = std::get_if<orvane::ConfigError>(&loaded)) {
        std::fprintf(stderr, "%s\n", error->message.c_str());
        return error->exit_status;
    }

    auto& cfg = std::get<orvane::Config>(loaded);
    if (const auto refusal = orvane::file_guard_refusal(cfg, config_path)) {
        std::fprintf(stderr, "%s\n", refusal->c_str());
        return 1;
    }
    warn_if_others_can_read(config_path);
    orvane::Bridge bridge(std::move(cfg));
    auto& io = bridge.io();

    // A stop request reaches the loop as one of its handlers. The engine is not asked to finish
    // its pass: the process ends, as the gateway connection does with it. A request that lands
    // during a blocking service call is handled when that call returns.
    bool interrupted = false;
    std::exception_ptr failure;
    orvane::platform::StopRequests stops(io, [&] {
        interrupted = true;
        io.stop();
    });
    asio::co_spawn(io, bridge.run(), [&](std::exception_ptr e) {
        failure = e;
        stops.cancel();
    });
    io.run();

    if (interrupted) {
        orvane::bridge_log()->info("Bridge stopped");
        return 0;
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            orvane::bridge_log()->error("the main loop failed: {}", e.what());
        } catch (...) {
            orvane::bridge_log()->error("the main loop failed");
        }
        return 1;
    }
    return 0;
}
