/*
 * Decides which option contracts a chain asks for and shapes the broker's answers into the final
 * record, making no broker calls itself. plan_chain comes first and either refuses with a text or
 * gives the contracts to resolve and quote. While the quotes arrive, chain_lines_settled tells the
 * caller when waiting longer is pointless. chain_rows then pairs contracts with their lines, and
 * chain_record combines those rows with the same plan.
 */
#include "bridge/options/chain_plan.h"

#include <fmt/format.h>

#include <algorithm>

namespace orvane {

namespace {

// Leaves conId unset: the broker's lookup supplies it, and the caller drops contracts that come
// back with conId 0.
tws::Contract option_contract(const tws::Contract& stock, const std::string& expiration,
                              double strike, const char* right) {
    tws::Contract c;
    c.symbol = stock.symbol;
    c.secType = "OPT";
    c.lastTradeDateOrContractMonth = expiration;
    c.strike = strike;
    c.right = right;
    c.exchange = "SMART";
    c.currency = "USD";
    return c;
}

PlannedChain refusal(std::string text) {
    return PlannedChain{std::nullopt, std::move(text)};
}

}  // namespace

PlannedChain plan_chain(const ChainAsk& ask, const tws::Contract& stock, double price,
                        const std::vector<tws::OptionChain>& sets, Date today,
                        std::size_t openLines, std::size_t lineBudget) {
    const tws::OptionChain* set = choose_parameter_set(sets, stock.symbol);
    if (!set || set->expirations.empty()) return refusal("IBKR lists no options on " + ask.symbol);

    const auto window =
        expiry_window(dated_expirations(set->expirations, today), ask.minDays, ask.maxDays);
    if (window.empty()) {
        return refusal(fmt::format("no {} expiry at least {} days out", ask.symbol, ask.minDays));
    }
    // The sizes are unsigned, so subtracting with more lines open than budgeted would wrap to a
    // huge number and pass as plenty of room. With 110 open of 100, room is 0.
    const std::size_t room =
        std::min(MAX_CHAIN_LINES, openLines < lineBudget ? lineBudget - openLines : std::size_t{0});
    if (room < CHAIN_LINE_FLOOR) {
        return refusal(
            fmt::format("no market-data lines free for a {} chain: the watch "
                        "list holds {} of the bridge's {}",
                        ask.symbol, openLines, lineBudget));
    }
    const ChainShape shape = fit_chain(ask.strikesEachSide, ask.expiries, room);
    ChainPlan plan;
    // The window may hold fewer expiries than the shape allows, and the iterator below must not
    // run past its end: a shape of 4 over a window of 3 takes 3.
    const auto expiries =
        std::min<long long>(shape.expiries, static_cast<long long>(window.size()));
    plan.chosen.assign(window.begin(), window.begin() + expiries);
    plan.strikesEachSide = shape.strikesEachSide;
    const std::vector<double> strikes = choose_strikes(set->strikes, price, plan.strikesEachSide);
    // Each strike gives a call and a put per expiry, so 2 expiries and 5 strikes make 20
    // contracts.
    for (const auto& expiry : plan.chosen) {
        for (double strike : strikes) {
            for (const char* right : {"C", "P"}) {
                plan.wanted.push_back(option_contract(stock, expiry.text, strike, right));
            }
        }
    }
    return PlannedChain{std::move(plan), {}};
}

bool chain_lines_settled(const std::vector<std::shared_ptr<tws::Ticker>>& lines) {
    // A line the gateway refused or muted (a competing session) will not fill in: waiting for
    // it would only hold the loop for the whole wait.
    return std::all_of(lines.begin(), lines.end(), [](const auto& line) {
        // Quote and Greeks must both be in, unless the line has stopped. Every pointer must be
        // set; an empty list counts as settled.
        return (line_quoted(*line) && line_has_greeks(*line)) || line->dataStopped;
    });
}

// Pairs by index, so `lines` must follow the order of `resolved` and be no shorter. The rows keep
// that order, which the caller relies on when it stores each contract's spec.
std::vector<ChainRow> chain_rows(const std::vector<tws::Contract>& resolved,
                                 const std::vector<std::shared_ptr<tws::Ticker>>& lines,
                                 const std::vector<DatedExpiration>& chosen) {
    std::vector<ChainRow> rows;
    rows.reserve(resolved.size());
    for (std::size_t i = 0; i < resolved.size(); ++i) {
        rows.push_back(chain_row(resolved[i], *lines[i], chosen));
    }
    return rows;
}

ChainRecord chain_record(const ChainAsk& ask, const tws::Contract& stock, double price,
                         const ChainPlan& plan, std::vector<ChainRow> rows, MarketDataKind data,
                         std::string at) {
    ChainRecord record;
    record.symbol = ask.symbol;
    record.conId = stock.conId;
    record.price = price;
    record.minDays = ask.minDays;
    record.maxDays = ask.maxDays;
    // Taken from the plan, not the ask, so the record shows the width really used after fitting to
    // the free lines.
    record.strikesEachSide = plan.strikesEachSide;
    for (const auto& expiry : plan.chosen) {
        record.expiries.push_back({iso_date(expiry.date), expiry.days});
    }
    // Sorting breaks the match between row and contract index, so anything that pairs them must be
    // done before this call.
    sort_chain_rows(rows);
    record.rows = std::move(rows);
    record.marketData = data;
    record.at = std::move(at);
    return record;
}

}  // namespace orvane
