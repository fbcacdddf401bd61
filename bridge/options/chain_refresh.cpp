// Chains reach the service two ways: whole in the answer to a CHAIN command, and cut to their
// first rows in every heartbeat, kept fresh for the watched underlyings by the refresh here.
// Only a good chain is ever stored; an error leaves the last good one in place.

#include <algorithm>

#include "bridge/core/bridge.h"
#include "bridge/core/commands.h"
#include "bridge/core/logging.h"
#include "bridge/core/protocol.h"
#include "bridge/core/text.h"
#include "bridge/options/chain_rules.h"

namespace orvane {

using Json = nlohmann::ordered_json;

namespace {

std::string symbol_of(const Json& params, const char* key) {
    const auto it = params.find(key);
    if (it == params.end() || it->is_null()) return {};
    return ascii_upper(value_text(*it));
}

// The error text of a chain build that returned an error record; absent for a chain.
std::optional<std::string> chain_error(const Json& record) {
    const auto it = record.find("error");
    if (it == record.end()) return std::nullopt;
    return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

bool Bridge::underlying_watched(const std::string& symbol) const {
    return std::any_of(underlyings.begin(), underlyings.end(),
                       [&](const Underlying& u) { return underlying_symbol(u) == symbol; });
}

asio::awaitable<void> Bridge::_chain_cmd(std::string commandId, Json params) {
    std::string sym = symbol_of(params, "underlying");
    if (sym.empty()) sym = symbol_of(params, "symbol");
    if (sym.empty()) {
        Json answer{{"error", "no underlying"}};
        co_await report(commandId, std::move(answer));
        co_return;
    }

    Json record;
    std::optional<std::string> failure;
    // The stock line a chain of an unwatched underlying opens is let go with the chain: lines
    // are few, and nothing reads it afterwards.
    const bool hadLine = stockTickers.count(sym) != 0;
    try {
        const long long minDays = chain_bound(params, "minDays", CHAIN_MIN_DAYS);
        const long long maxDays = chain_bound(params, "maxDays", CHAIN_MAX_DAYS);
        const long long strikes = chain_bound(params, "strikesEachSide", CHAIN_STRIKES_EACH_SIDE);
        const long long expiries = chain_bound(params, "expiries", CHAIN_EXPIRIES);
        record = co_await _chain(sym, minDays, maxDays, strikes, expiries);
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
    if (auto error = chain_error(record)) {
        Json answer{{"error", *error}};
        co_await report(commandId, std::move(answer));
        co_return;
    }
    chains[sym] = record;
    _lastChain[sym] = timing_.now();
    Json answer{{"status", "ok"}, {"chain", std::move(record)}};
    co_await report(commandId, std::move(answer));
}

asio::awaitable<void> Bridge::refresh_chains() {
    // While the gateway has lost IB its lines show the market of before: no chain to build.
    if (!gateway_connected() || ib.linkDown()) co_return;
    const double now = timing_.now();
    // The list may be replaced while a chain is built; walk the one this pass started with.
    const std::vector<Underlying> wanted = underlyings;
    for (const Underlying& underlying : wanted) {
        const std::string sym = underlying_symbol(underlying);
        if (sym.empty()) continue;
        const auto last = _lastChain.find(sym);
        if (now - (last == _lastChain.end() ? 0.0 : last->second) < timing_.chain_every.count()) {
            continue;
        }
        _lastChain[sym] = now;

        std::optional<std::string> failure;
        Json record;
        try {
            record = co_await _chain(
                sym, chain_bound(underlying, "minDays", CHAIN_MIN_DAYS),
                chain_bound(underlying, "maxDays", CHAIN_MAX_DAYS),
                chain_bound(underlying, "strikesEachSide", CHAIN_STRIKES_EACH_SIDE), 1);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (failure) {
            bridge_log()->warn("chain for {} failed: {}", sym, *failure);
        } else if (auto error = chain_error(record)) {
            bridge_log()->warn("chain for {}: {}", sym, *error);
        } else if (!chain_has_quotes(record)) {
            // Lines that got nothing at all (a link blip, a competing session) would replace a
            // good chain with an empty one.
            bridge_log()->warn("chain for {}: no option line got a quote; keeping the last chain",
                               sym);
        } else {
            chains[sym] = std::move(record);
        }
        co_return;
    }
}

}  // namespace orvane
