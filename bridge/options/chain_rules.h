#pragma once
// How a chain picks its contracts and writes its record: the parameter set, the window of
// expiries, the strikes near the money, its rows and the CHAIN answer's form. Pure functions,
// no broker calls.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/core/records.h"
#include "bridge/options/dates.h"
#include "tws/client/requests.h"
#include "tws/codec/contract.h"
#include "tws/state/ticker.h"

namespace orvane {

// The defaults of a chain: the window of days, strikes on each side, expiries.
inline constexpr long long CHAIN_MIN_DAYS = 30;
inline constexpr long long CHAIN_MAX_DAYS = 60;
inline constexpr long long CHAIN_STRIKES_EACH_SIDE = 4;
inline constexpr long long CHAIN_EXPIRIES = 1;
// The heartbeat carries at most this many rows of each chain.
inline constexpr std::size_t COMPACT_CHAIN_ROWS = 40;

// The set the chain is built from: among the standard sets (trading class = the symbol; all
// sets when none is), the one with the most expirations, then one on "SMART", then the first.
// Null when there is no set.
const tws::OptionChain* choose_parameter_set(const std::vector<tws::OptionChain>& sets,
                                             std::string_view symbol);

struct DatedExpiration {
    std::string text;  // as the broker lists it (YYYYMMDD)
    Date date;
    long long days = 0;  // from today
};

// The valid dates among `expirations`, in ascending text order, with their days from `today`.
std::vector<DatedExpiration> dated_expirations(std::vector<std::string> expirations, Date today);

// The expirations between minDays and maxDays (both included), nearest first; when there is
// none, the nearest one at least minDays out; empty when there is none either.
std::vector<DatedExpiration> expiry_window(const std::vector<DatedExpiration>& dated,
                                           long long minDays, long long maxDays);

// The smallest positive gap between neighbouring strikes whose lower strike lies within 5 % of
// the price; 1.0 when no pair does. `sorted` is ascending.
double strike_increment(const std::vector<double>& sorted, double price);

// The multiple of the increment nearest to 0.5 % of the price (a half to even), never less
// than the increment.
double strike_step(double increment, double price);

// The n highest strikes on the step at or below the price, then the n lowest above it; all
// strikes count as on the step when fewer than 2n are. n is at least 1.
std::vector<double> choose_strikes(std::vector<double> strikes, double price, long long n);

// A finite number, or absent.
std::optional<double> _num(double value);

// The underlying price from a stock line: the first of last, mid and close that is finite and
// above zero.
std::optional<double> line_price(const tws::Ticker& line);

// Whether an option line has what the chain waits for: a quote (bid, or else last, above
// zero) and model Greeks with a delta.
bool line_quoted(const tws::Ticker& line);
bool line_has_greeks(const tws::Ticker& line);

// The row of one resolved option as its line shows it now; `days` absent when no chosen expiry
// has exactly the contract's expiration text.
ChainRow chain_row(const tws::Contract& contract, const tws::Ticker& line,
                   const std::vector<DatedExpiration>& chosen);

// Rows by expiry (as text), strike, then right.
void sort_chain_rows(std::vector<ChainRow>& rows);
// One option chain asks for at most this many lines at once.
inline constexpr std::size_t MAX_CHAIN_LINES = 60;

// The strikes each side and expiries of a chain, cut so it asks for at most `lines` lines
// (two rights per strike, `strikesEachSide` strikes below and above the price per expiry).
// Strikes are kept before expiries. Both at least 1: the caller checks there are 4 lines.
struct ChainShape {
    long long strikesEachSide;
    long long expiries;
};
ChainShape fit_chain(long long strikesEachSide, long long expiries, std::size_t lines);

// Whether any row of a chain record has a bid, an ask or a last price.
bool chain_has_quotes(const ChainRecord& record);

// The contract spec a chain row gives its option, with the fixed exchange, currency and tick.
ContractSpec chain_option_spec(const ChainRow& row, const std::string& product);

// The value of a bound, or `fallback` when it has none. Throws std::invalid_argument with the
// reason when the value given was unusable.
long long bound_or(const ChainBound& bound, long long fallback);

// One bound of a chain request (see read_chain_bound), or `fallback`; throws
// std::invalid_argument with the reason when the value is unusable.
long long chain_bound(const nlohmann::ordered_json& params, const char* key, long long fallback);

// The CHAIN answer's form of a record.
nlohmann::ordered_json chain_json(const ChainRecord& record);

}  // namespace orvane
