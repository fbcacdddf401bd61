// Chains reach the service two ways: whole in the answer to a CHAIN command, and cut to their
// first rows in every heartbeat, kept fresh for the watched underlyings by the refresh here.
// Only a good chain is ever stored; an error leaves the last good one in place.

#include <algorithm>

#include "bridge/core/bridge.h"
#include "bridge/core/commands.h"
#include "bridge/core/logging.h"
#include "bridge/core/protocol.h"
#include "bridge/core/text.h"
#include "bridge/options/chain_plan.h"
#include "bridge/options/refresh_rules.h"

namespace orvane {

using Json = nlohmann::ordered_json;

namespace {

std::string symbol_of(const Json& params, const char* key) {
    const auto it = params.find(key);
    if (it == params.end() || it->is_null()) return {};
    return ascii_upper(value_text(*it));
}

// What a CHAIN command asks for; a bound that is not a whole number is thrown.
ChainAsk chain_ask(std::string symbol, const Json& params) {
    ChainAsk ask;
    ask.symbol = std::move(symbol);
    ask.minDays = chain_bound(params, "minDays", CHAIN_MIN_DAYS);
    ask.maxDays = chain_bound(params, "maxDays", CHAIN_MAX_DAYS);
    ask.strikesEachSide = chain_bound(params, "strikesEachSide", CHAIN_STRIKES_EACH_SIDE);
    ask.expiries = chain_bound(params, "expiries", CHAIN_EXPIRIES);
    return ask;
}

}  // namespace

bool Bridge::underlying_watched(const std::string& symbol) const {
    return std::any_of(underlyings.begin(), underlyings.end(),
                       [&](const Underlying& u) { return u.symbol == symbol; });
}

asio::awaitable<void> Bridge::_chain_cmd(std::string commandId, Json params) {
    std::string sym = symbol_of(params, "underlying");
    if (sym.empty()) sym = symbol_of(params, "symbol");
    if (sym.empty()) {
        Json answer{{"error", "no underlying"}};
        co_await report(commandId, std::move(answer));
        co_return;
    }

    ChainBuild build;
    std::optional<std::string> failure;
    // The stock line a chain of an unwatched underlying opens is let go with the chain: lines
    // are few, and nothing reads it afterwards.
    const bool hadLine = stockTickers.count(sym) != 0;
    try {
        const ChainAsk ask = chain_ask(sym, params);
        build = co_await _chain(ask.symbol, ask.minDays, ask.maxDays, ask.strikesEachSide,
                                ask.expiries);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!hadLine && !underlying_watched(sym)) {
        if (auto line = stockTickers.find(sym); line != stockTickers.end()) {
            try {
                ib.cancelMktData(line->second);
            } catch (const std::exception&) {
            }
            stockTickers.erase(line);
        }
    }
    if (failure) {
        bridge_log()->error("chain {} failed: {}", sym, *failure);
        Json answer{{"error", cut_text(*failure, REPORTED_FAILURE_CHARS)}};
        co_await report(commandId, std::move(answer));
        co_return;
    }
    if (!build.chain) {
        Json answer{{"error", build.error}};
        co_await report(commandId, std::move(answer));
        co_return;
    }
    chains[sym] = *build.chain;
    _lastChain[sym] = timing_.now();
    Json answer{{"status", "ok"}, {"chain", chain_json(*build.chain)}};
    co_await report(commandId, std::move(answer));
}

asio::awaitable<void> Bridge::refresh_chains() {
    // While the gateway has lost IB its lines show the market of before, and during a competing
    // session no line fills: no chain to build (the session's WARNING has said why).
    if (!gateway_connected() || ib.linkDown() || ib.competingSession()) co_return;
    const double now = timing_.now();
    // The list may be replaced while a chain is built; walk the one this pass started with.
    const std::vector<Underlying> wanted = underlyings;
    const double every = timing_.chain_every.count();
    // An underlying with no options, or that IB does not know, waits for its memory's next try.
    auto held_back = [&](const std::string& sym) {
        if (_underlyingFailures.count(sym) != 0) return true;
        const auto failing = _chainFailures.find(sym);
        return failing != _chainFailures.end() && !stream_due(failing->second, now);
    };
    auto due = first_due(wanted, _lastChain, now, every);
    while (due && held_back(wanted[*due].symbol))
        due = first_due(wanted, _lastChain, now, every, *due + 1);
    if (!due) co_return;
    const Underlying& underlying = wanted[*due];
    const std::string& sym = underlying.symbol;
    _lastChain[sym] = now;

    std::optional<std::string> failure;
    ChainBuild build;
    try {
        build = co_await _chain(sym, bound_or(underlying.minDays, CHAIN_MIN_DAYS),
                                bound_or(underlying.maxDays, CHAIN_MAX_DAYS),
                                bound_or(underlying.strikesEachSide, CHAIN_STRIKES_EACH_SIDE), 1);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // A competing session that began during the build: its WARNING says it once.
    if (ib.competingSession()) co_return;
    const RefreshVerdict verdict = refresh_verdict(sym, failure, build);
    if (verdict.keep) {
        chains[sym] = std::move(*build.chain);
        if (auto it = _chainFailures.find(sym); it != _chainFailures.end()) {
            bridge_log()->info("chain for {} is built again after {} tries", sym,
                               it->second.failures);
            _chainFailures.erase(it);
        }
    } else if (!failure && !build.chain) {
        // What the chain lacks (no options listed) stays so for weeks: said once, asked again
        // after a growing delay.
        StreamFailures& record = _chainFailures[sym];
        const bool first = record.failures == 0;
        note_stream_failure(record, verdict.warning, now);
        if (first) {
            bridge_log()->warn("{}", verdict.warning);
        } else {
            bridge_log()->debug("{} (try {})", verdict.warning, record.failures);
        }
    } else {
        bridge_log()->warn("{}", verdict.warning);
    }
}

}  // namespace orvane
