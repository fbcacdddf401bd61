/*
 * Prices European options and their greeks in closed form, and skews an at-the-money volatility by
 * strike. Both functions are stateless and take the log of a spot/strike ratio, so both prices
 * must be positive.
 */
#include "paper/pricing.h"

#include <algorithm>
#include <cmath>

namespace paper {

namespace {

double norm_cdf(double x) {
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}
double norm_pdf(double x) {
    return std::exp(-0.5 * x * x) / std::sqrt(2.0 * M_PI);
}

}  // namespace

Greeks black_scholes(bool call, double spot, double strike, double years, double rate, double vol) {
    Greeks g;
    // Floors time at one hour, so at or past expiry the divisions by sqrt_t stay finite.
    const double t = std::max(years, 1.0 / (365.0 * 24.0));
    const double v = std::max(vol, 0.001);
    const double sqrt_t = std::sqrt(t);
    const double d1 = (std::log(spot / strike) + (rate + 0.5 * v * v) * t) / (v * sqrt_t);
    const double d2 = d1 - v * sqrt_t;
    const double disc = std::exp(-rate * t);
    if (call) {
        g.price = spot * norm_cdf(d1) - strike * disc * norm_cdf(d2);
        g.delta = norm_cdf(d1);
        g.theta =
            (-spot * norm_pdf(d1) * v / (2 * sqrt_t) - rate * strike * disc * norm_cdf(d2)) / 365.0;
    } else {
        g.price = strike * disc * norm_cdf(-d2) - spot * norm_cdf(-d1);
        g.delta = norm_cdf(d1) - 1.0;
        g.theta = (-spot * norm_pdf(d1) * v / (2 * sqrt_t) + rate * strike * disc * norm_cdf(-d2)) /
                  365.0;
    }
    g.gamma = norm_pdf(d1) / (spot * v * sqrt_t);
    // Per volatility point (0.01), while theta above is per calendar day.
    g.vega = spot * norm_pdf(d1) * sqrt_t / 100.0;
    g.price = std::max(g.price, 0.0);
    return g;
}

double smile_vol(double atm_vol, double spot, double strike) {
    const double m = std::log(strike / spot);
    // With strike at 90% of spot, m is about -0.105 and the factor 1.112, so 0.20 becomes 0.222.
    return std::clamp(atm_vol * (1.0 - 0.8 * m + 2.5 * m * m), 0.05, 3.0);
}

}  // namespace paper
