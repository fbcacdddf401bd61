// The watch list and what it subscribes at the gateway: a market-data line and a one-minute bar
// stream per watched symbol, and per stock underlying a stock line, its spec and a longer stream.
// Lines and streams are never cancelled for leaving the list: the broker layer keeps feeding
// them across reconnections, and only a stream found frozen is replaced.

#include <spdlog/spdlog.h>

#include "bridge/core/bridge.h"
#include "bridge/core/logging.h"
#include "bridge/core/protocol.h"
#include "bridge/core/text.h"
#include "tws/codec/datetime.h"

namespace orvane {

namespace {

// Two days cover a futures bot's look-back; an options bot reads a week of its underlying.
constexpr const char* WATCHED_BAR_SPAN = "2 D";
constexpr const char* UNDERLYING_BAR_SPAN = "5 D";

// The newest bar's start in seconds since the epoch.
std::optional<double> newest_bar_seconds(const tws::BarList& stream) {
    if (stream.bars.empty()) return std::nullopt;
    const auto start = tws::parse_bar_time(stream.bars.back().date);
    if (!start) return std::nullopt;
    return static_cast<double>(start->time_since_epoch().count());
}

}  // namespace

asio::awaitable<void> Bridge::refresh_watch() {
    auto watch = parse_watch_answer(api.get("/watch"));
    if (!watch) co_return;
    // Whole lists are swapped in, never edited, so a copy taken meanwhile is always complete.
    watchSymbols = std::move(watch->symbols);
    products = std::move(watch->products);
    underlyings = std::move(watch->underlyings);
    publish_status();
    co_await _resubscribe();
}

asio::awaitable<void> Bridge::resubscribe() {
    co_await _resubscribe();
}

namespace {

enum class StreamKind { Watched, Underlying };

// Replaces the symbol's stream when the stale test says it stopped; a cancellation that fails
// (the connection may have dropped meanwhile) changes nothing, the entry goes all the same.
void drop_if_stale(Bridge& bridge, const std::string& symbol) {
    auto it = bridge.bars.find(symbol);
    if (it == bridge.bars.end() || !bridge._bars_stale(symbol)) return;
    bridge_log()->warn("bars for {} went stale; asking again", symbol);
    try {
        bridge.ib.cancelHistoricalData(it->second);
    } catch (const std::exception&) {
    }
    bridge.bars.erase(it);
}

asio::awaitable<void> request_stream(Bridge& bridge, const std::string& symbol,
                                     tws::Contract contract, StreamKind kind) {
    if (bridge.bars.count(symbol) != 0) co_return;
    // Named, not temporaries: g++ 12 destroys a temporary argument of a co_await twice when
    // the awaited request throws.
    const std::string end;  // now
    const std::string span = kind == StreamKind::Watched ? WATCHED_BAR_SPAN : UNDERLYING_BAR_SPAN;
    const std::string size = "1 min";
    const std::string what = "TRADES";
    try {
        auto stream = co_await bridge.ib.reqHistoricalData(contract, end, span, size, what,
                                                           /*useRTH=*/false, /*formatDate=*/2,
                                                           /*keepUpToDate=*/true);
        // An answer without bars is kept too: asking again would bring the same nothing.
        bridge.bars[symbol] = std::move(stream);
        if (kind == StreamKind::Underlying) {
            bridge_log()->info("streaming {} bars for the options bot", symbol);
        }
    } catch (const std::exception& e) {
        bridge_log()->warn("bars for {} failed: {}", symbol, e.what());
    }
}

// A line refused by the broker layer (the connection went down mid-way) is not stored, so the
// next resubscribe asks again.
void request_line(Bridge& bridge, Table<std::string, MarketDataLine>& lines,
                  const std::string& symbol, const tws::Contract& contract) {
    if (lines.count(symbol) != 0) return;
    try {
        lines[symbol] = bridge.ib.reqMktData(contract, "", false);
    } catch (const std::exception& e) {
        bridge_log()->warn("market data for {} failed: {}", symbol, e.what());
    }
}

}  // namespace

asio::awaitable<void> Bridge::_resubscribe() {
    if (!gateway_connected()) co_return;

    // The lists may be replaced while a request waits; walk the ones this pass started with.
    const std::vector<std::string> symbols = watchSymbols;
    const std::vector<Underlying> stocksWanted = underlyings;

    for (const std::string& symbol : symbols) {
        auto contract = co_await _qualify(symbol);
        if (!contract) continue;
        request_line(*this, tickers, symbol, *contract);
        drop_if_stale(*this, symbol);
        co_await request_stream(*this, symbol, *contract, StreamKind::Watched);
    }

    for (const Underlying& underlying : stocksWanted) {
        const std::string symbol = underlying_symbol(underlying);
        if (symbol.empty()) continue;
        auto stock = co_await _stock(symbol);
        if (!stock) continue;
        request_line(*this, stockTickers, symbol, *stock);
        ContractSpec spec;
        spec["conId"] = stock->conId;
        spec["product"] = symbol;
        spec["symbol"] = symbol;
        spec["secType"] = "STK";
        stockSpecs[symbol] = std::move(spec);
        drop_if_stale(*this, symbol);
        co_await request_stream(*this, symbol, *stock, StreamKind::Underlying);
    }
    publish_status();
}

bool Bridge::_bars_stale(const std::string& symbol) {
    const auto stream = bars.find(symbol);
    if (stream == bars.end() || !stream->second || stream->second->bars.empty()) return false;
    MarketDataLine line;
    if (auto it = tickers.find(symbol); it != tickers.end()) {
        line = it->second;
    } else if (auto stock = stockTickers.find(symbol); stock != stockTickers.end()) {
        line = stock->second;
    }
    if (!line || !line->time) return false;

    const auto newest = newest_bar_seconds(*stream->second);
    if (!newest) return false;
    const double updated = tws::to_epoch_seconds(*line->time);
    const double now = timing_.now();

    auto seen = _barSeen.find(symbol);
    if (seen == _barSeen.end() || seen->second.barTime != *newest) {
        _barSeen[symbol] = BarSeen{*newest, now};
        return false;
    }
    // A quiet line (a closed market) explains a quiet stream; only a ticking one condemns it.
    const double age = timing_.stale_bars_age.count();
    return now - updated < age && now - seen->second.firstSeen > age;
}

}  // namespace orvane
