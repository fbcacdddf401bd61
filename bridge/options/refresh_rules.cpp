/*
 * Decides which symbol to refresh next and whether a fetched chain may replace the stored one.
 * Nothing is changed here: the caller keeps the attempt times and acts on the verdict.
 */
#include "bridge/options/refresh_rules.h"

#include "bridge/options/chain_rules.h"

namespace orvane {

bool refresh_due(const Table<std::string, double>& lastAttempt, const std::string& symbol,
                 double now, double every) {
    const auto last = lastAttempt.find(symbol);
    // A symbol never tried counts as tried at time 0, so it is due once `now` is at least `every`.
    return now - (last == lastAttempt.end() ? 0.0 : last->second) >= every;
}

std::optional<std::size_t> first_due(const std::vector<Underlying>& underlyings,
                                     const Table<std::string, double>& lastAttempt, double now,
                                     double every, std::size_t from) {
    // The index returned lets a caller resume the search at the next one; a `from` past the end
    // simply finds nothing.
    for (std::size_t i = from; i < underlyings.size(); ++i) {
        const std::string& symbol = underlyings[i].symbol;
        if (!symbol.empty() && refresh_due(lastAttempt, symbol, now, every)) return i;
    }
    return std::nullopt;
}

RefreshVerdict refresh_verdict(const std::string& symbol, const std::optional<std::string>& failure,
                               const ChainBuild& build) {
    // The request's failure goes first, since it explains a missing chain better than the build's
    // error.
    if (failure) return {false, "chain for " + symbol + " failed: " + *failure};
    if (!build.chain) return {false, "chain for " + symbol + ": " + build.error};
    // Lines that got nothing at all (a link blip, a competing session) would replace a good
    // chain with an empty one.
    if (!chain_has_quotes(*build.chain)) {
        return {false,
                "chain for " + symbol + ": no option line got a quote; keeping the last chain"};
    }
    return {true, {}};
}

}  // namespace orvane
