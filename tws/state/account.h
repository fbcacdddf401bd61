#pragma once
// Account data the connection keeps: values from account updates and the account summary,
// positions and the portfolio.

#include <cstdint>
#include <string>

#include "tws/codec/contract.h"

namespace tws {

// One value of the account updates (key, value, currency, account) or of the account
// summary (tag, value, currency, account).
struct AccountValue {
    std::string account;
    std::string tag;
    std::string value;
    std::string currency;
};

struct PositionItem {
    std::string account;
    Contract contract;
    double position = 0.0;
    double avgCost = 0.0;
    // When it came among the account's position and execution messages (see Fill::arrival): an
    // execution that came later is not counted in it yet.
    std::uint64_t arrival = 0;
};

struct PortfolioItem {
    std::string account;
    Contract contract;
    double position = 0.0;
    double marketPrice = 0.0;
    double marketValue = 0.0;
    double averageCost = 0.0;
    double unrealizedPNL = 0.0;
    double realizedPNL = 0.0;
};

}  // namespace tws
