#pragma once
// The order commands' parameters read into their requests. A value that must be a number and
// is not throws std::invalid_argument, which dispatch answers as the command's failure; values
// are read in the order the commands have always read them, so that of two bad values the same
// one is named.

#include <nlohmann/json.hpp>

#include "bridge/orders/close_plan.h"
#include "bridge/orders/exit_plan.h"
#include "bridge/orders/open_plan.h"

namespace orvane {

OpenRequest read_open_request(const nlohmann::ordered_json& params);

// With neither a stop nor a target the command is refused on that alone, and the rest is not
// read.
ExitRequest read_exit_request(const nlohmann::ordered_json& params);

CloseRequest read_close_request(const nlohmann::ordered_json& params);

}  // namespace orvane
