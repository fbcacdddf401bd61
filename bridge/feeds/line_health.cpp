/*
 * Judges whether lines, chains and bar streams show the market of now. A farm that is down is
 * matched to a contract by its name and the contract's type; that test feeds the check of a single
 * line, and a chain's kind is folded from the checks of its stock and option lines. The stale test
 * stands apart: it works on times alone and keeps nothing itself, so the caller must store the
 * returned memory and pass it to the next test.
 */
#include "bridge/feeds/line_health.h"

#include <algorithm>
#include <string>

#include "bridge/options/chain_rules.h"

namespace orvane {

namespace {

// Futures options count as futures, so they go quiet with a futures farm, not with an options
// farm.
bool is_future(const std::string& secType) {
    return secType == "FUT" || secType == "FOP" || secType == "CONTFUT";
}

// "usfarm.nj" and "usfarm" are one farm.
std::string_view base_name(std::string_view farm) {
    // Without a dot, find gives npos and substr keeps the whole name.
    return farm.substr(0, farm.find('.'));
}

}  // namespace

bool farm_serves(const tws::FarmDown& farm, const tws::Contract& contract) {
    if (farm.service != tws::FarmService::market_data) return false;
    const std::string_view name = base_name(farm.farm);
    const std::string& secType = contract.secType;
    if (name.starts_with("usfuture")) return is_future(secType);
    if (name.starts_with("usopt")) return secType == "OPT";
    if (name == "cashfarm") return secType == "CASH";
    if (name.starts_with("usfarm")) return !is_future(secType) && secType != "CASH";
    // An unknown name errs towards calling a line dead rather than passing old prices as current.
    return true;
}

bool line_live(const tws::Ticker& line, const std::vector<tws::FarmDown>& farmsDown) {
    if (line.dataStopped) return false;
    return std::none_of(farmsDown.begin(), farmsDown.end(), [&](const tws::FarmDown& farm) {
        return farm_serves(farm, line.contract);
    });
}

QuoteKind quote_kind(int marketDataType) {
    switch (marketDataType) {
        case 1:
            return QuoteKind::Realtime;
        case 2:
            return QuoteKind::Frozen;
        case 3:
        case 4:
            return QuoteKind::Delayed;
        default:
            return QuoteKind::Unknown;
    }
}

std::string_view quote_kind_text(QuoteKind kind) {
    switch (kind) {
        case QuoteKind::Realtime:
            return "realtime";
        case QuoteKind::Delayed:
            return "delayed";
        case QuoteKind::Frozen:
            return "frozen";
        case QuoteKind::Unknown:
            break;
    }
    return "unknown";
}

MarketDataKind chain_data_kind(const tws::Ticker* stockLine,
                               const std::vector<std::shared_ptr<tws::Ticker>>& optionLines,
                               const std::vector<tws::FarmDown>& farmsDown) {
    // The stock line sets the best kind the chain can have; the option lines below can only lower
    // it.
    if (!stockLine || !line_live(*stockLine, farmsDown)) return MarketDataKind::None;
    MarketDataKind kind = market_data_of_type(stockLine->marketDataType);
    for (const auto& line : optionLines) {
        if (!line) continue;
        const bool showed = line_quoted(*line) || line_has_greeks(*line);
        if (!line_live(*line, farmsDown)) {
            // A line that never showed anything adds no value of before to the chain.
            if (showed || line->dataStopped) return MarketDataKind::None;
            continue;
        }
        if (!showed) continue;
        // A live line the gateway named no type for shows live tick types: a delayed tick
        // would have named it.
        if (line->marketDataType == 0 || line->marketDataType == 1) continue;
        // std::min relies on MarketDataKind being ordered from worst to best.
        kind = std::min(kind, market_data_of_type(line->marketDataType));
    }
    return kind;
}

// With an age of 300 and a line that ticks throughout, a bar first met at 1000 is not stale at
// 1300 (300 is not above 300) but is at 1301. If the line was quiet and is found ticking at 1200,
// the wait runs from 1200 instead.
StaleVerdict stale_verdict(const std::optional<BarSeen>& remembered, double newestBar,
                           double lineUpdated, double now, double age) {
    const bool ticking = now - lineUpdated < age;
    StaleVerdict verdict;
    // Any different bar time restarts the memory, an older one included, and is never stale on
    // that test.
    if (!remembered || remembered->barTime != newestBar) {
        verdict.remembered = BarSeen{newestBar, now};
        verdict.remembered.testedAt = now;
        verdict.remembered.lineQuiet = !ticking;
        return verdict;
    }
    BarSeen seen = *remembered;
    // Must be read before testedAt is overwritten below; with an age of 300, a gap of over 600
    // restarts the wait.
    const bool unseenStretch = seen.testedAt > 0.0 && now - seen.testedAt > 2.0 * age;
    if (!ticking) {
        seen.lineQuiet = true;
    } else if (seen.lineQuiet || unseenStretch) {
        seen.lineQuiet = false;
        seen.tickingSince = now;
    }
    seen.testedAt = now;
    // The later start counts; drop_if_stale moves firstSeen forward to give a replacement stream
    // its full wait.
    const double still = now - std::max(seen.firstSeen, seen.tickingSince);
    verdict.stale = ticking && still > age;
    verdict.remembered = seen;
    return verdict;
}

}  // namespace orvane
