#pragma once
// The pieces of the heartbeat body that come from the broker layer's lists. Pure functions of
// their input, so each rule can be checked on its own.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tws/state/account.h"
#include "tws/state/ticker.h"
#include "tws/state/trade.h"

namespace orvane {

// The number of one tag: a value in "BASE" (or with no currency) wins at once, else the first
// parseable value in any currency; absent when the tag has no parseable value.
std::optional<double> _account_value(const std::vector<tws::AccountValue>& values,
                                     std::string_view tag);

// A futures or option position row; absent for every other kind of position.
std::optional<nlohmann::ordered_json> position_row(const tws::PortfolioItem& item);

nlohmann::ordered_json open_order_row(const tws::Trade& trade);

// A quote row when the line has a bid and an ask that are both above zero.
std::optional<nlohmann::ordered_json> quote_row(const std::string& symbol, const tws::Ticker& line,
                                                const nlohmann::ordered_json& futureSpec);

}  // namespace orvane
