/*
 * Places the latest implied volatility within its own history, by its position between the
 * extremes and by the share of readings below it. Readings are filtered first, so the minimum
 * count and every figure rest on usable values only.
 */
#include "bridge/options/iv_stats.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

double round4(double v) {
    return std::nearbyint(v * 10000.0) / 10000.0;
}

// A half goes to the even neighbour (62.5 -> 62, 67.5 -> 68) in the default rounding mode.
long long round_half_even(double v) {
    return static_cast<long long>(std::nearbyint(v));
}

}  // namespace

std::vector<double> usable_iv_readings(const std::vector<double>& closes) {
    std::vector<double> usable;
    for (double v : closes) {
        if (std::isfinite(v) && v > 0.0) usable.push_back(v);
    }
    return usable;
}

std::optional<IvStats> _iv_stats(const std::vector<double>& readings) {
    const std::vector<double> values = usable_iv_readings(readings);
    if (values.size() < MIN_IV_READINGS) return std::nullopt;

    // The readings run oldest first, so the last usable one stands for now, even if later ones
    // were dropped.
    const double now = values.back();
    const auto [lowIt, highIt] = std::minmax_element(values.begin(), values.end());
    const double low = *lowIt;
    const double high = *highIt;
    // A flat history would divide by zero, so it ranks in the middle. With low 0.10, high 0.30 and
    // now 0.15 the rank is 25.
    const double rank = high > low ? (now - low) / (high - low) * 100.0 : 50.0;
    // Strictly below, yet now is counted in the total: the highest of 20 distinct readings gets
    // 19/20, or 95.
    const auto below =
        std::count_if(values.begin(), values.end(), [now](double v) { return v < now; });
    const double percentile =
        static_cast<double>(below) / static_cast<double>(values.size()) * 100.0;

    IvStats stats;
    stats.now = round4(now);
    stats.low = round4(low);
    stats.high = round4(high);
    stats.rank = round_half_even(rank);
    stats.percentile = round_half_even(percentile);
    stats.days = values.size();
    return stats;
}

}  // namespace orvane
