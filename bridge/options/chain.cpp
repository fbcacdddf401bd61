// The option chain snapshot: a few strikes either side of the price for the nearest expiries
// in a window of days, each with its quote and the broker's Greeks. Every row's contract is
// kept resolved, so a later order on it needs nothing more from the broker.

#include <fmt/format.h>

#include <chrono>

#include "bridge/broker/status.h"
#include "bridge/core/bridge.h"
#include "bridge/core/logging.h"
#include "bridge/core/text.h"
#include "bridge/feeds/subscriptions.h"
#include "bridge/options/chain_rules.h"

namespace orvane {

using Json = nlohmann::ordered_json;

namespace {

Json error_record(std::string text) {
    return Json{{"error", std::move(text)}};
}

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

}  // namespace

std::chrono::year_month_day Bridge::today() const {
    return local_date(timing_.now());
}

asio::awaitable<std::optional<double>> Bridge::_stock_price(const std::string& symbol,
                                                            const tws::Contract& stock) {
    auto line = stockTickers.find(symbol);
    if (line == stockTickers.end() || !line->second) {
        // The line stays open for good and is shared with the watch list's underlyings.
        stockTickers[symbol] = ib.reqMktData(stock, "", false);
        // A line just opened has no price yet, so its first ticks get time to arrive; a line
        // already open skips this wait.
        co_await sleep_for(timing_.new_stock_line_wait);
        line = stockTickers.find(symbol);
    }
    co_return line_price(*line->second);
}

// Works in stages: stock, price, listed expiries and strikes, line budget, contract resolution,
// quotes, rows. A stage that finds nothing ends the call with a record holding just an "error"
// text, before any option line is opened. Exceptions from the awaited requests are not caught here
// and reach the caller.
asio::awaitable<ChainRecord> Bridge::_chain(std::string symbol, long long minDays,
                                            long long maxDays, long long strikesEachSide,
                                            long long expiries) {
    const std::string sym = ascii_upper(symbol);
    const auto stock = co_await _stock(sym);
    if (!stock) co_return error_record("IBKR knows no stock " + sym);

    const auto price = co_await _stock_price(sym, *stock);
    if (!price) {
        co_return error_record("no price for " + sym +
                               ": is market data for US stocks enabled on this account?");
    }

    const auto sets =
        co_await ib.reqSecDefOptParams(stock->symbol, "", stock->secType, stock->conId);
    const tws::OptionChain* set = choose_parameter_set(sets, stock->symbol);
    if (!set || set->expirations.empty()) co_return error_record("IBKR lists no options on " + sym);

    const auto window =
        expiry_window(dated_expirations(set->expirations, today()), minDays, maxDays);
    if (window.empty()) {
        co_return error_record(fmt::format("no {} expiry at least {} days out", sym, minDays));
    }
    // The chain's lines come on top of the watch list's, under one budget below IB's limit.
    const std::size_t open = own_lines();
    // With 70 lines open at most 20 remain for the chain, fewer if MAX_CHAIN_LINES is lower.
    // Comparing before subtracting matters because the counts are unsigned: 95 open lines would
    // otherwise wrap round to a huge room instead of 0.
    const std::size_t room =
        std::min(MAX_CHAIN_LINES, open < LINE_BUDGET ? LINE_BUDGET - open : std::size_t{0});
    if (room < 4) {
        co_return error_record(
            fmt::format("no market-data lines free for a {} chain: the watch "
                        "list holds {} of the bridge's {}",
                        sym, open, LINE_BUDGET));
    }
    const ChainShape shape = fit_chain(strikesEachSide, expiries, room);
    // The window can hold fewer expiries than the shape allows, so the smaller count keeps the end
    // iterator inside it.
    const std::vector<DatedExpiration> chosen(
        window.begin(), window.begin() + std::min<long long>(shape.expiries, static_cast<long long>(
                                                                                 window.size())));
    const long long n = shape.strikesEachSide;
    const std::vector<double> strikes = choose_strikes(set->strikes, *price, n);

    std::vector<tws::Contract> wanted;
    for (const auto& expiry : chosen) {
        for (double strike : strikes) {
            // Each strike gives a call and a put, so 2 expiries with 5 strikes ask for 20
            // contracts.
            for (const char* right : {"C", "P"}) {
                wanted.push_back(option_contract(*stock, expiry.text, strike, right));
            }
        }
    }
    std::vector<tws::Contract> resolved;
    for (auto& contract : co_await _qualify_all(std::move(wanted))) {
        // IB lists strikes for the whole set of expiries, and not every strike exists on every
        // expiry. Combinations that do not exist keep a conId of 0 and are dropped here.
        if (contract.conId != 0) resolved.push_back(std::move(contract));
    }
    if (resolved.empty()) {
        co_return error_record(
            fmt::format("none of the {} contracts near {:.2f} could be resolved", sym, *price));
    }

    // Entry i belongs to resolved[i], and the row loop below pairs them by index, so neither list
    // may be filtered or reordered from here on.
    std::vector<MarketDataLine> lines;
    lines.reserve(resolved.size());
    for (const auto& contract : resolved) lines.push_back(ib.reqMktData(contract, "106", false));

    const auto waitStart = std::chrono::steady_clock::now();
    // The limit is checked before each sleep, so the wait can overrun it by about one step.
    // Reaching it is no error: the rows are built from whatever has arrived by then.
    while (std::chrono::steady_clock::now() - waitStart < to_steady(timing_.quote_wait_limit)) {
        co_await sleep_for(timing_.quote_wait_step);
        // A line the gateway refused or muted (a competing session) will not fill in: waiting
        // for it would only hold the loop for the whole wait.
        const bool complete = std::all_of(lines.begin(), lines.end(), [](const auto& line) {
            return (line_quoted(*line) && line_has_greeks(*line)) || line->dataStopped;
        });
        if (complete) break;
    }
    // Values that arrive during this extra step still reach the rows, because the tickers are read
    // only after the lines are cancelled.
    co_await sleep_for(timing_.quote_wait_step);

    for (const auto& line : lines) {
        // Caught per line, so one failed cancellation does not leave the remaining lines open and
        // counting against IB's limit.
        try {
            ib.cancelMktData(line);
        } catch (const std::exception& e) {
            bridge_log()->debug("cancel of a chain line failed: {}", e.what());
        }
    }

    Json rows = Json::array();
    for (std::size_t i = 0; i < resolved.size(); ++i) {
        Json row = chain_row(resolved[i], *lines[i], chosen);
        const std::string local = resolved[i].localSymbol;
        contracts[local] = resolved[i];
        // The spec is read from the row, so this has to come before the row is moved into the
        // array.
        optSpecs[local] = chain_option_spec(row, resolved[i].symbol);
        rows.push_back(std::move(row));
    }
    // Sorting breaks the match between row position and resolved, so it waits until the specs and
    // contracts are stored.
    sort_chain_rows(rows);

    Json expiryList = Json::array();
    for (const auto& expiry : chosen) {
        expiryList.push_back(Json{{"expiry", iso_date(expiry.date)}, {"days", expiry.days}});
    }
    // Looked up afresh, since other coroutines may have changed the table during the waits; if the
    // stock line is gone the type falls back to 0.
    const auto stockLine = stockTickers.find(sym);
    const int dataType = stockLine != stockTickers.end() && stockLine->second
                             ? stockLine->second->marketDataType
                             : 0;

    Json record;
    // This price was read before the strikes were chosen, so it is older than the quotes in the
    // rows; the "at" stamp is taken at the end.
    record["underlying"] = Json{{"symbol", sym}, {"conId", stock->conId}, {"price", *price}};
    record["minDays"] = minDays;
    record["maxDays"] = maxDays;
    // The fitted number, which can differ from the one asked for when lines are short; the two day
    // limits above are given back as requested.
    record["strikesEachSide"] = n;
    record["expiries"] = std::move(expiryList);
    record["rows"] = std::move(rows);
    record["marketData"] = market_data_kind({dataType});
    record["at"] = utc_stamp(timing_.now());
    co_return record;
}

}  // namespace orvane
