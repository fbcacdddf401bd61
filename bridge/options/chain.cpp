// The option chain snapshot: a few strikes either side of the price for the nearest expiries
// in a window of days, each with its quote and the broker's Greeks. Every row's contract is
// kept resolved, so a later order on it needs nothing more from the broker. What to ask for and
// what the answers make are decided in chain_plan; here are the broker calls around them.

#include <fmt/format.h>

#include <chrono>

#include "bridge/core/bridge.h"
#include "bridge/core/logging.h"
#include "bridge/core/text.h"
#include "bridge/feeds/line_health.h"
#include "bridge/feeds/subscriptions.h"
#include "bridge/options/chain_plan.h"

namespace orvane {

namespace {

ChainBuild no_chain(std::string text) {
    return ChainBuild{std::nullopt, std::move(text)};
}

std::string competing_session_text(const std::string& symbol) {
    return "no " + symbol +
           " chain: IB sends no market data while the same IB user is logged in elsewhere "
           "(a competing live session, 10197)";
}

// The options the broker resolves; one that does not resolve is left out.
asio::awaitable<std::vector<tws::Contract>> resolved_options(Bridge& bridge,
                                                             std::vector<tws::Contract> wanted) {
    std::vector<tws::Contract> resolved;
    for (auto& contract : co_await bridge._qualify_all(std::move(wanted))) {
        if (contract.conId != 0) resolved.push_back(std::move(contract));
    }
    co_return resolved;
}

// A line per option with Greeks, until every line has its quote or the wait runs out; the lines
// are cancelled after, their last values kept.
asio::awaitable<std::vector<MarketDataLine>> quoted_lines(
    Bridge& bridge, const std::vector<tws::Contract>& resolved) {
    std::vector<MarketDataLine> lines;
    lines.reserve(resolved.size());
    for (const auto& contract : resolved) {
        lines.push_back(bridge.ib.reqMktData(contract, "106", false));
    }
    const Timing& timing = bridge.timing();
    const auto waitStart = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - waitStart < to_steady(timing.quote_wait_limit)) {
        co_await bridge.sleep_for(timing.quote_wait_step);
        if (chain_lines_settled(lines)) break;
    }
    co_await bridge.sleep_for(timing.quote_wait_step);

    for (const auto& line : lines) {
        try {
            bridge.ib.cancelMktData(line);
        } catch (const std::exception& e) {
            bridge_log()->debug("cancel of a chain line failed: {}", e.what());
        }
    }
    co_return lines;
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
        co_await sleep_for(timing_.new_stock_line_wait);
        // A CHAIN command and the chain refresh run in lanes of their own: the other may have
        // let the line go meanwhile.
        line = stockTickers.find(symbol);
        if (line == stockTickers.end() || !line->second) co_return std::nullopt;
    }
    co_return line_price(*line->second);
}

asio::awaitable<ChainBuild> Bridge::_chain(std::string symbol, long long minDays, long long maxDays,
                                           long long strikesEachSide, long long expiries) {
    const ChainAsk ask{ascii_upper(symbol), minDays, maxDays, strikesEachSide, expiries};
    const std::string& sym = ask.symbol;
    // No line opened now could fill: the other session takes the data.
    if (ib.competingSession()) co_return no_chain(competing_session_text(sym));
    const auto stock = co_await _stock(sym);
    if (!stock) co_return no_chain("IBKR knows no stock " + sym);

    const auto price = co_await _stock_price(sym, *stock);
    if (!price) {
        co_return no_chain("no price for " + sym +
                           ": is market data for US stocks enabled on this account?");
    }

    const auto sets =
        co_await ib.reqSecDefOptParams(stock->symbol, "", stock->secType, stock->conId);
    PlannedChain planned = plan_chain(ask, *stock, *price, sets, today(), own_lines(), LINE_BUDGET);
    if (!planned.plan) co_return no_chain(std::move(planned.error));
    const ChainPlan& plan = *planned.plan;

    const auto resolved = co_await resolved_options(*this, plan.wanted);
    if (resolved.empty()) {
        co_return no_chain(
            fmt::format("none of the {} contracts near {:.2f} could be resolved", sym, *price));
    }
    const auto lines = co_await quoted_lines(*this, resolved);

    std::vector<ChainRow> rows = chain_rows(resolved, lines, plan.chosen);
    for (std::size_t i = 0; i < resolved.size(); ++i) {
        const std::string& local = resolved[i].localSymbol;
        contracts[local] = resolved[i];
        optSpecs[local] = chain_option_spec(rows[i], resolved[i].symbol);
    }
    // Lines the gateway muted while they were quoted hold nothing of now.
    if (ib.competingSession()) co_return no_chain(competing_session_text(sym));
    const auto stockLine = stockTickers.find(sym);
    const tws::Ticker* stockQuote =
        stockLine != stockTickers.end() && stockLine->second ? stockLine->second.get() : nullptr;
    const MarketDataKind data = chain_data_kind(stockQuote, lines, ib.farmsDown());
    co_return ChainBuild{
        chain_record(ask, *stock, *price, plan, std::move(rows), data, utc_stamp(timing_.now())),
        {}};
}

}  // namespace orvane
