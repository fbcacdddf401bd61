#pragma once
// Which IB Gateway build the paper gateway plays, and what today's builds do differently:
// fundamental data removed (10.47), de-activated orders in the open-order list (10.48), the
// end-of-support notice at connect (2172), Wall Street Horizon's calendar in its place (with or
// without the account's subscription), and the login screen every weekly re-login shows.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "paper/clock.h"
#include "paper/contract.h"
#include "paper/dates.h"
#include "paper/fundamentals.h"

namespace paper {

struct GatewaySetup {
    // "10.50" and the like; empty: an older build that still serves fundamental data.
    std::string build;
    // The date notice 2172 names; absent: no notice.
    std::optional<Date> desupportOn;
    std::string minimumBuild = "10.51";  // what the notice says will be the oldest supported
    bool wshSubscribed = false;          // the account's Wall Street Horizon subscription

    // At its login or two-factor screen: sockets are accepted and never greeted.
    bool atLoginScreen = false;
    // The trader logs in at this gateway time (a scenario's weekly re-login).
    std::optional<SysTime> loginAt;
    int heldAtLogin = 0;  // sockets the login screen has held

    // Whether the login screen holds a new socket now (it ends by itself at loginAt).
    bool login_holds(SysTime now);
};

// The build as a number (10.50 -> 1050); 0 for none.
int build_number(const std::string& build);
bool fundamentals_removed(const GatewaySetup& g);
bool lists_deactivated_orders(const GatewaySetup& g);

// Notice 2172's text, when the build has an end-of-support date.
std::optional<std::string> support_notice(const GatewaySetup& g);

// IB's refusals, as their texts read.
inline constexpr int kFundamentalsRemovedCode = 10358;
inline constexpr const char* kFundamentalsRemovedText = "Fundamentals data is not allowed.";
inline constexpr int kNoWshSubscriptionCode = 10276;
inline constexpr const char* kNoWshSubscriptionText = "News feed is not allowed.";

// The calendar's metadata (the event types it knows) and a stock's earnings events between
// two dates (inclusive; absent bounds are open), in Wall Street Horizon's JSON layout.
std::string wsh_metadata_json();
std::string wsh_earnings_json(const Instrument& stock, Date today, const CalendarSetup& setup,
                              std::optional<Date> from, std::optional<Date> to);

// "gateway": {"build", "desupportOn", "minimumBuild", "wsh", "loginScreen", "loginAt"}.
GatewaySetup parse_gateway_setup(const nlohmann::json& j);

}  // namespace paper
