// paper-gateway: a stand-in for IB Gateway on a loopback port, with a scripted market and an
// HTTP control API.

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <CLI/CLI.hpp>
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "orvane/version.h"
#include "paper/control_http.h"
#include "paper/gateway.h"

int main(int argc, char** argv) {
    CLI::App app{"paper-gateway: a paper-trading stand-in for IB Gateway on 127.0.0.1"};
    app.set_version_flag("--version", std::string("paper-gateway ") + ORVANE_VERSION);
    int port = 0;
    std::string scenario_path;
    int control_port = -1;
    std::string log_level = "info";
    app.add_option("--port", port, "TWS API port on 127.0.0.1 (0 picks a free one)")
        ->required()
        ->check(CLI::Range(0, 65535));
    app.add_option("--scenario", scenario_path, "scenario JSON file");
    app.add_option("--control-port", control_port,
                   "HTTP control API port on 127.0.0.1 (0 picks a free one)")
        ->check(CLI::Range(0, 65535));
    app.add_option("--log-level", log_level, "trace, debug, info, warn, error")
        ->check(CLI::IsMember({"trace", "debug", "info", "warn", "error"}));
    CLI11_PARSE(app, argc, argv);

    // stdout carries the announcement lines only; the log goes to stderr.
    auto logger = spdlog::stderr_color_mt("paper");
    spdlog::set_default_logger(logger);
    spdlog::set_level(spdlog::level::from_str(log_level));

    // The stop signals are taken through asio, which works alike on every system (sigwait
    // exists on POSIX only); the gateway's own threads never see a handler of ours run.
    asio::io_context stopper;
    asio::signal_set signals(stopper, SIGINT, SIGTERM);
    int sig = 0;
    signals.async_wait([&](const std::error_code& ec, int number) {
        if (!ec) sig = number;
    });

    try {
        paper::GatewayOptions options;
        options.port = static_cast<unsigned short>(port);
        if (!scenario_path.empty()) options.scenario = paper::load_scenario_file(scenario_path);
        paper::Gateway gateway(std::move(options));
        gateway.start();
        std::printf("listening on 127.0.0.1:%u\n", gateway.port());
        std::fflush(stdout);
        paper::ControlServer control(gateway);
        if (control_port >= 0) {
            control.start(static_cast<unsigned short>(control_port));
            std::printf("control on 127.0.0.1:%u\n", control.port());
            std::fflush(stdout);
        }
        stopper.run();
        spdlog::info("paper: signal {}, stopping", sig);
        control.stop();
        gateway.stop();
    } catch (const std::exception& e) {
        spdlog::error("paper-gateway: {}", e.what());
        return 1;
    }
    return 0;
}
