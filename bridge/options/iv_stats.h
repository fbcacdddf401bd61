#pragma once
// How expensive options are now against the past year: IV rank and IV percentile over the
// broker's daily implied-volatility closes. Pure, no state.

#include <cstddef>
#include <optional>
#include <vector>

#include "bridge/core/records.h"

namespace orvane {

// Fewer readings above zero than this give no statistics.
inline constexpr std::size_t MIN_IV_READINGS = 20;

// `now`, `low`, `high` (4 decimals), `rank`, `percentile` (whole numbers, a half to even) and
// `days` over the readings above zero (oldest first); absent when fewer than 20.
std::optional<IvStats> _iv_stats(const std::vector<double>& readings);

// The readings that count: those above zero, in their order.
std::vector<double> usable_iv_readings(const std::vector<double>& closes);

}  // namespace orvane
