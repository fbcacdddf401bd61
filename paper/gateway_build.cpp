/*
 * Turns a scenario's "gateway" object into a GatewaySetup and derives from it what clients get to
 * see. parse_gateway_setup throws on malformed fields, so the other functions can work from a
 * setup whose build is either empty or readable. The build stays text; build_number converts it on
 * each question, which makes the feature tests plain integer comparisons. login_holds is the one
 * function here that changes an existing setup. The calendar functions do not use the setup and
 * return JSON as text.
 */
#include "paper/gateway_build.h"

#include <cstdio>

#include "tws/codec/datetime.h"

namespace paper {

namespace {

// "10.50" -> "1050.1", the form IB's notices name builds in.
std::string notice_build(const std::string& build) {
    return std::to_string(build_number(build)) + ".1";
}

std::optional<Date> date_of(const std::string& text) {
    int y = 0, m = 0, d = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3) return std::nullopt;
    if (!valid_date(y, m, d)) return std::nullopt;
    return Date{y, m, d};
}

}  // namespace

// Call once per new socket, since a held one is counted. The deadline is tested before the count,
// so a socket arriving exactly at loginAt gets through uncounted. Without loginAt the screen lasts
// until other code clears the flag.
bool GatewaySetup::login_holds(SysTime now) {
    if (atLoginScreen && loginAt && now >= *loginAt) atLoginScreen = false;
    if (atLoginScreen) ++heldAtLogin;
    return atLoginScreen;
}

// The minor part needs both digits for builds to sort: "10.50" gives 10 * 100 + 50 = 1050, but
// "10.5" gives 1005. Unreadable or empty text gives 0, below both feature thresholds.
int build_number(const std::string& build) {
    int major = 0, minor = 0;
    if (std::sscanf(build.c_str(), "%d.%d", &major, &minor) != 2) return 0;
    return major * 100 + minor;
}

bool fundamentals_removed(const GatewaySetup& g) {
    return build_number(g.build) >= 1047;
}

bool lists_deactivated_orders(const GatewaySetup& g) {
    return build_number(g.build) >= 1048;
}

std::optional<std::string> support_notice(const GatewaySetup& g) {
    if (!g.desupportOn || g.build.empty()) return std::nullopt;
    return "Your TWS/IB Gateway build " + notice_build(g.build) + " will be desupported on " +
           yyyymmdd(*g.desupportOn) + ". The minimum supported version at that time will be " +
           notice_build(g.minimumBuild) + ". Please update.";
}

std::string wsh_metadata_json() {
    nlohmann::json meta = {
        {"event_types", nlohmann::json::array({{{"tag", "wshe_ed"}, {"name", "Earnings Date"}}})},
        {"filters", nlohmann::json::array({{{"tag", "watchlist"}, {"name", "Watchlist"}}})},
    };
    return meta.dump();
}

std::string wsh_earnings_json(const Instrument& stock, Date today, const CalendarSetup& setup,
                              std::optional<Date> from, std::optional<Date> to) {
    nlohmann::json events = nlohmann::json::array();
    const std::optional<Date> next = next_earnings(stock, today, setup);
    if (next) {
        // The quarter already reported and the next one, as the calendar lists them: a reader
        // must take the earliest date still ahead, not the first entry.
        const Date dates[] = {add_days(*next, -91), *next, add_days(*next, 91)};
        // With next at 2025-05-01 the candidates are 2025-01-30, 2025-05-01 and 2025-07-31, all on
        // the same weekday because 91 days is 13 weeks.
        for (const Date& d : dates) {
            if ((from && d < *from) || (to && d > *to)) continue;
            nlohmann::json data;
            data["earnings_date"] = yyyymmdd(d);
            data["time_of_day"] = "AFTER MARKET";
            // An event dated today still counts as ahead.
            data["earnings_date_status"] = d < today ? "REPORTED" : "CONFIRMED";
            nlohmann::json event;
            event["event_key"] = "E" + std::to_string(stock.details.contract.conId);
            event["event_type"] = "wshe_ed";
            event["conid"] = stock.details.contract.conId;
            event["data"] = std::move(data);
            events.push_back(std::move(event));
        }
    }
    return events.dump();
}

GatewaySetup parse_gateway_setup(const nlohmann::json& j) {
    GatewaySetup g;
    g.build = j.value("build", std::string());
    // Zero is also build_number's failure value, so it is an error only when some text was given.
    if (!g.build.empty() && build_number(g.build) == 0)
        throw std::runtime_error("gateway.build must read like 10.50");
    if (j.contains("desupportOn")) {
        g.desupportOn = date_of(j.at("desupportOn").get<std::string>());
        if (!g.desupportOn) throw std::runtime_error("gateway.desupportOn must be YYYY-MM-DD");
    }
    g.minimumBuild = j.value("minimumBuild", g.minimumBuild);
    g.wshSubscribed = j.value("wsh", false);
    g.atLoginScreen = j.value("loginScreen", false);
    // loginAt matters only together with loginScreen: login_holds ignores it once the flag is off.
    if (j.contains("loginAt")) {
        const auto t =
            tws::parse_datetime(j.at("loginAt").get<std::string>(), tws::TimeZone::utc());
        if (!t) throw std::runtime_error("gateway.loginAt must be 'YYYYMMDD hh:mm:ss zone'");
        g.loginAt = SysTime{t->time_since_epoch()};
    }
    return g;
}

}  // namespace paper
