#pragma once
// `orvane-bridge --check`: looks once at everything the bridge needs (its settings file, the
// service and the token, the gateway and its API settings, the account, whether orders may be
// placed, the market data of the watched symbols) and prints a checklist. Nothing it does can
// trade: the order test is a what-if order, which the gateway prices and never executes.

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bridge/check/report.h"
#include "bridge/core/config.h"

namespace orvane::check {

// Runs the whole checklist, printing each line as it is found. 0 when no line is FAIL, else 1.
int run(const std::filesystem::path& config_path, std::ostream& out);

// The settings file: found, readable, keys valid, readable by its owner only. Absent when the
// bridge could not start with it.
std::optional<Config> check_config(const std::filesystem::path& path, Report& report);

struct ServiceResult {
    bool tokenAccepted = false;
    bool watchRead = false;            // the watch answer came and was an object
    std::vector<std::string> symbols;  // the watched futures and options symbols, upper case
};

// The service: reachable (over TLS unless it is on this machine), the token accepted, this
// machine's clock near the service's. Asks for the watch list, which changes nothing there.
ServiceResult check_service(const Config& cfg, const std::filesystem::path& config_path,
                            Report& report);

// The gateway, the account, orders and market data.
void check_gateway(const Config& cfg, const std::filesystem::path& config_path,
                   const ServiceResult& service, Report& report);

}  // namespace orvane::check
