#pragma once
// When the chain and context refreshes act, and what a chain refresh keeps. Pure functions.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "bridge/core/records.h"
#include "bridge/core/tables.h"

namespace orvane {

// Whether a refresh of `symbol` is due: `every` seconds since the last attempt (never is long
// ago).
bool refresh_due(const Table<std::string, double>& lastAttempt, const std::string& symbol,
                 double now, double every);

// The first underlying at or after `from` with a symbol whose refresh is due; absent when none.
std::optional<std::size_t> first_due(const std::vector<Underlying>& underlyings,
                                     const Table<std::string, double>& lastAttempt, double now,
                                     double every, std::size_t from = 0);

// Whether a refreshed chain replaces the stored one, and when not, the WARNING that says why.
struct RefreshVerdict {
    bool keep = false;
    std::string warning;
};
RefreshVerdict refresh_verdict(const std::string& symbol, const std::optional<std::string>& failure,
                               const ChainBuild& build);

}  // namespace orvane
