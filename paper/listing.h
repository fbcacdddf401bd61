#pragma once
// The built-in market: what CME, CBOT and the US stock and option exchanges list on a given
// day. Quarterly index futures from the front month on (ESZ6 through the third Friday of
// December 2026, then ESH7 first), stocks with their stock type, and option chains whose
// expirations start today.

#include <vector>

#include "paper/contract.h"
#include "paper/dates.h"

namespace paper {

struct Listing {
    std::vector<PriceGroup> groups;
    std::vector<Instrument> instruments;  // futures and stocks
    std::vector<OptionChain> chains;
};

// Quarterly futures month codes and their expiry rules.
char month_code(int month);
int month_from_code(char code);

// The last trading day of a futures contract month for a product ("ES", "ZN", ...).
Date future_last_trade_date(const std::string& product, int year, int month);

// The quarterly contract months (year, month) of a product still trading on `today`, nearest
// first, `count` of them.
struct ContractMonth {
    int year;
    int month;
};
std::vector<ContractMonth> listed_quarterlies(const std::string& product, Date today, int count);

// Option expirations from today on.
std::vector<std::string> daily_expirations(Date today, int calendar_days);
std::vector<std::string> weekly_expirations(Date today, int calendar_days);
std::vector<std::string> monthly_expirations(Date today, int months);
std::vector<std::string> leap_expirations(Date today, int years);

// Strikes around a price: each band (fraction of the price either side, increment) adds the
// multiples of its increment inside it; the bands are merged and sorted.
struct StrikeBand {
    double within;
    double increment;
};
std::vector<double> strike_ladder(double price, const std::vector<StrikeBand>& bands);

Listing builtin_listing(Date today);

}  // namespace paper
