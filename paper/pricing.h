#pragma once
// Black-Scholes prices and Greeks for the simulated option chains, and the volatility smile the
// chains are quoted on.

namespace paper {

struct Greeks {
    double price = 0.0;
    double delta = 0.0;
    double gamma = 0.0;
    double vega = 0.0;   // per volatility point (0.01)
    double theta = 0.0;  // per calendar day
};

// years: time to expiry in years (floored at one hour), rate: continuously compounded.
Greeks black_scholes(bool call, double spot, double strike, double years, double rate, double vol);

// Implied volatility at a strike: a smile around the at-the-money level with a put skew.
double smile_vol(double atm_vol, double spot, double strike);

constexpr double kRiskFreeRate = 0.04;

}  // namespace paper
