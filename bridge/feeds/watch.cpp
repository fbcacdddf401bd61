// The watch list and what it subscribes at the gateway: a market-data line and a one-minute bar
// stream per watched symbol (no stream for an option: its bars are never uploaded), and per stock
// underlying a stock line, its spec and a longer stream. The bridge runs for weeks while the
// service rotates its list, so what the service stops naming is let go after two answers, the
// lines and streams stay within a budget under IB's limits, and a symbol whose bars keep failing
// is asked for again after a growing delay rather than every minute. Each symbol's look-up has
// the same memory: one IB does not know (or no longer knows: a contract rolled off, a gateway
// restarted since) is named once and asked for less and less often, and a long list is looked
// up a slice at a time so that no step holds the loop.

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <functional>
#include <memory>
#include <set>

#include "bridge/broker/contract_rules.h"
#include "bridge/core/bridge.h"
#include "bridge/core/constants.h"
#include "bridge/core/logging.h"
#include "bridge/core/protocol.h"
#include "bridge/core/text.h"
#include "bridge/feeds/line_health.h"
#include "bridge/feeds/subscriptions.h"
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

template <class Table>
void add_keys(const Table& table, std::vector<std::string>& out, std::set<std::string>& seen) {
    for (const auto& [symbol, value] : table) {
        if (seen.insert(symbol).second) out.push_back(symbol);
    }
}

}  // namespace

asio::awaitable<void> Bridge::refresh_watch() {
    auto watch = parse_watch_answer(co_await api.get("/watch"));
    if (!watch) co_return;
    // Whole lists are swapped in, never edited, so a copy taken meanwhile is always complete.
    watchSymbols = std::move(watch->symbols);
    products = std::move(watch->products);
    underlyings = std::move(watch->underlyings);
    if (watch->leftOut != _watchLeftOut) {
        if (!watch->leftOut.empty()) {
            bridge_log()->warn("the watch list is larger than the bridge takes: {}",
                               watch->leftOut);
        } else {
            bridge_log()->info("the watch list is within the bridge's caps again");
        }
        _watchLeftOut = std::move(watch->leftOut);
    }
    release_unnamed();
    publish_status();
    co_await _resubscribe();
}

asio::awaitable<void> Bridge::resubscribe() {
    // A new connection may be to a gateway that restarted meanwhile: what it knows now is
    // asked again rather than trusted from before.
    _checkedContracts.clear();
    co_await _resubscribe();
}

void Bridge::release_unnamed() {
    std::set<std::string> named(watchSymbols.begin(), watchSymbols.end());
    for (const Underlying& underlying : underlyings) named.insert(underlying.symbol);
    std::vector<std::string> held;
    std::set<std::string> seen;
    add_keys(tickers, held, seen);
    add_keys(stockTickers, held, seen);
    add_keys(bars, held, seen);
    add_keys(chains, held, seen);
    add_keys(context, held, seen);
    add_keys(_lookupFailures, held, seen);
    add_keys(_underlyingFailures, held, seen);
    add_keys(_chainFailures, held, seen);
    for (const std::string& symbol : symbols_to_release(_absentAnswers, named, held)) {
        release_symbol(symbol);
    }
}

namespace {

// A failed cancellation (the connection dropped meanwhile) leaves nothing behind: the broker
// layer forgets the subscription all the same and never asks for it again.
template <class Cancel>
void quietly(Cancel&& cancel) {
    try {
        cancel();
    } catch (const std::exception&) {
    }
}

}  // namespace

void Bridge::release_symbol(const std::string& symbol) {
    bool subscribed = false;
    if (auto it = tickers.find(symbol); it != tickers.end()) {
        quietly([&] { ib.cancelMktData(it->second); });
        tickers.erase(it);
        subscribed = true;
    }
    if (auto it = stockTickers.find(symbol); it != stockTickers.end()) {
        quietly([&] { ib.cancelMktData(it->second); });
        stockTickers.erase(it);
        subscribed = true;
    }
    if (auto it = bars.find(symbol); it != bars.end()) {
        quietly([&] { ib.cancelHistoricalData(it->second); });
        bars.erase(it);
        subscribed = true;
    }
    const bool analysed = chains.erase(symbol) + context.erase(symbol) > 0;
    _lastChain.erase(symbol);
    _lastContext.erase(symbol);
    stockSpecs.erase(symbol);
    _barSeen.erase(symbol);
    _barFailures.erase(symbol);
    _lookupFailures.erase(symbol);
    _underlyingFailures.erase(symbol);
    _chainFailures.erase(symbol);
    _absentAnswers.erase(symbol);
    if (subscribed) {
        bridge_log()->info("{} is no longer watched; its market data and bars are cancelled",
                           symbol);
    } else if (analysed) {
        bridge_log()->info("{} is no longer watched; its chain and context are let go", symbol);
    }
}

void Bridge::forget_contract(const std::string& symbol) {
    if (auto it = tickers.find(symbol); it != tickers.end()) {
        quietly([&] { ib.cancelMktData(it->second); });
        tickers.erase(it);
    }
    if (auto it = bars.find(symbol); it != bars.end()) {
        quietly([&] { ib.cancelHistoricalData(it->second); });
        bars.erase(it);
    }
    contracts.erase(symbol);
    specs.erase(symbol);
    optSpecs.erase(symbol);
    barsSent.erase(symbol);
    _barSeen.erase(symbol);
    _barFailures.erase(symbol);
    _checkedContracts.erase(symbol);
}

bool Bridge::make_line_room() {
    // What the service has stopped naming goes first: it is let go at the next answer anyway,
    // and the lines it holds are wanted for what the service names now.
    std::optional<std::string> unnamed;
    for (const auto& [symbol, answers] : _absentAnswers) {
        if (tickers.count(symbol) != 0 || stockTickers.count(symbol) != 0) {
            unnamed = symbol;
            break;
        }
    }
    if (!unnamed) return false;
    release_symbol(*unnamed);
    return true;
}

std::size_t Bridge::own_lines() const {
    std::size_t n = 0;
    for (const auto& [symbol, line] : tickers) n += line ? 1 : 0;
    for (const auto& [symbol, line] : stockTickers) n += line ? 1 : 0;
    return n;
}

namespace {

enum class StreamKind { Watched, Underlying };

// What one resubscribe left out for the budget, named in one WARNING when it changes.
struct LeftOut {
    std::vector<std::string> lines;
    std::vector<std::string> streams;
};

// Replaces the symbol's stream when the stale test says it stopped; a cancellation that fails
// (the connection may have dropped meanwhile) changes nothing, the entry goes all the same.
void drop_if_stale(Bridge& bridge, const std::string& symbol, double now) {
    auto it = bridge.bars.find(symbol);
    if (it == bridge.bars.end() || !bridge._bars_stale(symbol)) return;
    bridge_log()->warn("bars for {} went stale; asking again", symbol);
    try {
        bridge.ib.cancelHistoricalData(it->second);
    } catch (const std::exception&) {
    }
    bridge.bars.erase(it);
    // The new stream may well bring the same newest bar (the market is quiet, or the gateway
    // serves the same history): it gets the stale age afresh before it is condemned again.
    if (auto seen = bridge._barSeen.find(symbol); seen != bridge._barSeen.end()) {
        seen->second.firstSeen = now;
    }
}

asio::awaitable<void> request_stream(Bridge& bridge, const std::string& symbol,
                                     tws::Contract contract, StreamKind kind, double now,
                                     LeftOut& leftOut) {
    if (bridge.bars.count(symbol) != 0) co_return;
    const auto failing = bridge._barFailures.find(symbol);
    if (failing != bridge._barFailures.end() && !stream_due(failing->second, now)) co_return;
    if (bridge.bars.size() >= STREAM_BUDGET) {
        leftOut.streams.push_back(symbol);
        co_return;
    }
    // Named, not temporaries: g++ 12 destroys a temporary argument of a co_await twice when
    // the awaited request throws.
    const std::string end;  // now
    const std::string span = kind == StreamKind::Watched ? WATCHED_BAR_SPAN : UNDERLYING_BAR_SPAN;
    const std::string size = "1 min";
    const std::string what = "TRADES";
    std::optional<std::string> failure;
    try {
        auto stream = co_await bridge.ib.reqHistoricalData(contract, end, span, size, what,
                                                           /*useRTH=*/false, /*formatDate=*/2,
                                                           /*keepUpToDate=*/true);
        // An answer without bars is kept too: asking again would bring the same nothing.
        bridge.bars[symbol] = std::move(stream);
        if (auto it = bridge._barFailures.find(symbol); it != bridge._barFailures.end()) {
            bridge_log()->info("bars for {} are streaming again after {} failed tries", symbol,
                               it->second.failures);
            bridge._barFailures.erase(it);
        }
        if (kind == StreamKind::Underlying) {
            bridge_log()->info("streaming {} bars for the options bot", symbol);
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure) co_return;
    StreamFailures& record = bridge._barFailures[symbol];
    if (note_stream_failure(record, *failure, now)) {
        bridge_log()->warn("bars for {} failed: {}", symbol, *failure);
    } else {
        bridge_log()->debug("bars for {} failed again ({} tries; next in {:.0f} s): {}", symbol,
                            record.failures, record.nextTry - now, *failure);
    }
}

// A line refused by the broker layer (the connection went down mid-way) is not stored, so the
// next resubscribe asks again.
void request_line(Bridge& bridge, Table<std::string, MarketDataLine>& lines,
                  const std::string& symbol, const tws::Contract& contract, LeftOut& leftOut) {
    if (lines.count(symbol) != 0) return;
    if (bridge.own_lines() >= LINE_BUDGET && !bridge.make_line_room()) {
        leftOut.lines.push_back(symbol);
        return;
    }
    try {
        lines[symbol] = bridge.ib.reqMktData(contract, "", false);
    } catch (const std::exception& e) {
        bridge_log()->warn("market data for {} failed: {}", symbol, e.what());
    }
}

// The first few of the symbols, and how many more: a list of hundreds left out would make a
// line of kilobytes.
std::string joined(const std::vector<std::string>& symbols) {
    constexpr std::size_t NAMED = 10;
    if (symbols.size() <= NAMED) return fmt::format("{}", fmt::join(symbols, ", "));
    return fmt::format("{} and {} more", fmt::join(symbols.begin(), symbols.begin() + NAMED, ", "),
                       symbols.size() - NAMED);
}

// Names what the budget left out in one WARNING when that changes; `said` is what was named
// last.
void say_left_out(const LeftOut& leftOut, std::string& said) {
    const std::string text = leftOut.lines.empty() && leftOut.streams.empty()
                                 ? std::string()
                                 : fmt::format("market data for [{}], bars for [{}]",
                                               joined(leftOut.lines), joined(leftOut.streams));
    if (text == said) return;
    if (!text.empty()) {
        bridge_log()->warn(
            "the watch list wants more than the bridge's {} market-data lines or {} bar "
            "streams; not subscribed: {}",
            LINE_BUDGET, STREAM_BUDGET, text);
    } else {
        bridge_log()->info("every watched symbol is subscribed again");
    }
    said = text;
}

// Notes a look-up that found nothing in the symbol's memory: one WARNING the first time, the
// tries after it at DEBUG, each after a longer wait.
void note_lookup_failure(Table<std::string, StreamFailures>& memory, const std::string& symbol,
                         const std::string& failure, double now) {
    StreamFailures& record = memory[symbol];
    const bool first = record.failures == 0;
    note_stream_failure(record, failure, now);
    if (first) {
        bridge_log()->warn("{}; asking again in {:.0f} min, then less and less often", failure,
                           (record.nextTry - now) / 60.0);
    } else {
        bridge_log()->debug("{} (try {}; next in {:.0f} s)", failure, record.failures,
                            record.nextTry - now);
    }
}

void note_lookup_found(Table<std::string, StreamFailures>& memory, const std::string& symbol) {
    const auto it = memory.find(symbol);
    if (it == memory.end()) return;
    bridge_log()->info("IBKR knows {} again after {} failed look-ups", symbol, it->second.failures);
    memory.erase(it);
}

// Look-ups whose request failed (the connection went down) say nothing of their symbols: they
// are asked again at the next step, and one WARNING a step says so.
struct Unanswered {
    std::size_t count = 0;
    std::string first;
};

asio::awaitable<void> look_up_watched(Bridge& bridge, std::string symbol, double now,
                                      Unanswered& unanswered) {
    const auto before = bridge._spec(symbol);
    const bool held = bridge.contracts.count(symbol) != 0;
    const ContractLookup found = co_await bridge._look_up(symbol, {}, /*fresh=*/true);
    if (found.contract) {
        note_lookup_found(bridge._lookupFailures, symbol);
        co_return;
    }
    if (!found.answered) {
        if (unanswered.count++ == 0) unanswered.first = found.failure;
        co_return;
    }
    if (!held) {
        note_lookup_failure(bridge._lookupFailures, symbol, found.failure, now);
        co_return;
    }
    // A definition held from before that IB no longer knows (the contract expired, the gateway
    // restarted since) goes with everything that hangs on it; the symbol, while the service
    // still names it, is asked for less and less often, without another WARNING.
    bridge.forget_contract(symbol);
    const std::string lastDay =
        before && !before->expiry.empty() ? " (last day " + before->expiry + ")" : "";
    bridge_log()->warn("IBKR no longer knows {}{}; its market data and bars are cancelled", symbol,
                       lastDay);
    note_stream_failure(bridge._lookupFailures[symbol], found.failure, now);
}

asio::awaitable<void> look_up_underlying(Bridge& bridge, std::string symbol, double now,
                                         Unanswered& unanswered) {
    const ContractLookup found = co_await bridge._look_up_stock(symbol);
    if (found.contract) {
        note_lookup_found(bridge._underlyingFailures, symbol);
    } else if (!found.answered) {
        if (unanswered.count++ == 0) unanswered.first = found.failure;
    } else {
        note_lookup_failure(bridge._underlyingFailures, symbol, found.failure, now);
    }
}

// Runs the tasks side by side and returns once every one has ended: the gateway answers
// look-ups in parallel, so a slice costs about one round trip, not one per symbol.
asio::awaitable<void> all_at_once(std::vector<std::function<asio::awaitable<void>()>> tasks) {
    if (tasks.empty()) co_return;
    struct Batch {
        explicit Batch(const asio::any_io_executor& ex, std::size_t n) : allDone(ex), pending(n) {
            allDone.expires_at(asio::steady_timer::time_point::max());
        }
        asio::steady_timer allDone;
        std::size_t pending;
    };
    const auto ex = co_await asio::this_coro::executor;
    auto batch = std::make_shared<Batch>(ex, tasks.size());
    for (auto& task : tasks) {
        asio::co_spawn(ex, std::move(task), [batch](std::exception_ptr) {
            if (--batch->pending == 0) batch->allDone.cancel();
        });
    }
    if (batch->pending == 0) co_return;
    std::error_code ignored;
    co_await batch->allDone.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

// The watched symbols and underlyings whose contract the bridge lacks (or holds unchecked since
// the connection began), within one slice; the memory of each failure holds its symbol back
// until its next try is due.
asio::awaitable<void> look_up_slice(Bridge& bridge, const std::vector<std::string>& symbols,
                                    const std::vector<Underlying>& stocksWanted, double now) {
    const auto today = bridge.today();
    auto settled = [&](const std::string& s) {
        const auto checked = bridge._checkedContracts.find(s);
        if (checked == bridge._checkedContracts.end()) return false;
        const auto spec = bridge._spec(s);
        return !spec || definition_current(spec->expiry, checked->second, today);
    };
    const LookupSlice watched =
        lookup_slice(symbols, settled, bridge._lookupFailures, now, WATCH_LOOKUPS_PER_PASS);
    std::vector<std::string> stockSymbols;
    for (const Underlying& u : stocksWanted) {
        if (!u.symbol.empty()) stockSymbols.push_back(u.symbol);
    }
    const LookupSlice stocks = lookup_slice(
        stockSymbols, [&](const std::string& s) { return bridge.stocks.count(s) != 0; },
        bridge._underlyingFailures, now, WATCH_LOOKUPS_PER_PASS - watched.now.size());
    bridge._lookupsWaiting = watched.waiting + stocks.waiting;

    auto unanswered = std::make_shared<Unanswered>();
    std::vector<std::function<asio::awaitable<void>()>> tasks;
    for (const std::string& symbol : watched.now) {
        tasks.push_back([&bridge, symbol, now, unanswered] {
            return look_up_watched(bridge, symbol, now, *unanswered);
        });
    }
    for (const std::string& symbol : stocks.now) {
        tasks.push_back([&bridge, symbol, now, unanswered] {
            return look_up_underlying(bridge, symbol, now, *unanswered);
        });
    }
    co_await all_at_once(std::move(tasks));
    if (unanswered->count > 0) {
        bridge_log()->warn(
            "{} contract look-ups failed and are asked again next time; the first: {}",
            unanswered->count, unanswered->first);
    }
}

}  // namespace

asio::awaitable<void> Bridge::_resubscribe() {
    if (!gateway_connected()) co_return;

    // The lists may be replaced while a request waits; walk the ones this pass started with.
    const std::vector<std::string> symbols = watchSymbols;
    const std::vector<Underlying> stocksWanted = underlyings;
    const double now = timing_.now();
    LeftOut leftOut;

    co_await look_up_slice(*this, symbols, stocksWanted, now);
    // The rest of a long list is looked up at the watch steps that follow, brought forward so
    // that it takes seconds, not minutes.
    // (The main loop's stamps are on its cadence clock, not the wall clock.)
    if (_lookupsWaiting > 0) {
        const double cadenceNow = timing_.read().steady;
        _lastWatch =
            std::min(_lastWatch, cadenceNow - timing_.watch_every.count() + WATCH_SLICE_EVERY);
    }

    for (const std::string& symbol : symbols) {
        const auto held = contracts.find(symbol);
        if (held == contracts.end()) continue;
        const tws::Contract contract = held->second;
        request_line(*this, tickers, symbol, contract, leftOut);
        // An option's bars are never uploaded; a stream would only take one of the 50 open
        // history requests IB allows.
        if (contract.secType == "OPT") continue;
        drop_if_stale(*this, symbol, now);
        co_await request_stream(*this, symbol, contract, StreamKind::Watched, now, leftOut);
    }

    for (const Underlying& underlying : stocksWanted) {
        const std::string& symbol = underlying.symbol;
        if (symbol.empty()) continue;
        const auto held = stocks.find(symbol);
        if (held == stocks.end()) continue;
        const tws::Contract stock = held->second;
        request_line(*this, stockTickers, symbol, stock, leftOut);
        ContractSpec spec = stock_spec(stock);
        // Named as the watch list names it: the bars and specs of the service go by that name.
        spec.product = symbol;
        spec.symbol = symbol;
        stockSpecs[symbol] = std::move(spec);
        drop_if_stale(*this, symbol, now);
        co_await request_stream(*this, symbol, stock, StreamKind::Underlying, now, leftOut);
    }

    say_left_out(leftOut, _leftOut);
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

    // A quiet line (a closed market) explains a quiet stream; only a ticking one condemns it.
    const auto seen = _barSeen.find(symbol);
    const auto verdict =
        stale_verdict(seen == _barSeen.end() ? std::nullopt : std::optional<BarSeen>(seen->second),
                      *newest, updated, now, timing_.stale_bars_age.count());
    _barSeen[symbol] = verdict.remembered;
    return verdict.stale;
}

}  // namespace orvane
