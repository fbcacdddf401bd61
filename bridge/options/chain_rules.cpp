/*
 * Turns the broker's option parameters and quote lines into a chain. choose_parameter_set,
 * dated_expirations, expiry_window and choose_strikes narrow down which contracts to ask for, and
 * fit_chain cuts the request to the lines there are. Once the lines have answered, chain_row,
 * sort_chain_rows and chain_json shape them into rows, order and JSON. The functions keep no state
 * between calls. Decisions rest on finite prices above zero, while a row keeps any finite number,
 * zero included.
 */
#include "bridge/options/chain_rules.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "bridge/broker/contract_rules.h"
#include "bridge/core/protocol.h"
#include "bridge/core/text.h"

namespace orvane {

using Json = nlohmann::ordered_json;

namespace {

// NaN fails here as well as zero, negatives and infinity, so an unfilled field never counts as a
// price.
bool positive(double v) {
    return std::isfinite(v) && v > 0.0;
}

}  // namespace

// The pointer returned points into `sets`, so it holds only while that vector lives unchanged.
const tws::OptionChain* choose_parameter_set(const std::vector<tws::OptionChain>& sets,
                                             std::string_view symbol) {
    const std::string wanted = ascii_upper(symbol);
    std::vector<const tws::OptionChain*> standard;
    for (const auto& set : sets) {
        if (ascii_upper(set.tradingClass) == wanted) standard.push_back(&set);
    }
    if (standard.empty()) {
        for (const auto& set : sets) standard.push_back(&set);
    }
    const tws::OptionChain* best = nullptr;
    for (const tws::OptionChain* set : standard) {
        // SMART only breaks a tie: 20 expirations on another exchange beat 19 on SMART. On a full
        // tie the earlier set stays, because neither test lets an equal one replace it.
        if (!best || set->expirations.size() > best->expirations.size() ||
            (set->expirations.size() == best->expirations.size() && best->exchange != "SMART" &&
             set->exchange == "SMART")) {
            best = set;
        }
    }
    return best;
}

std::vector<DatedExpiration> dated_expirations(std::vector<std::string> expirations, Date today) {
    std::sort(expirations.begin(), expirations.end());
    std::vector<DatedExpiration> dated;
    for (auto& text : expirations) {
        const auto date = date_of_digits(text);
        if (!date) continue;
        // The text is moved out only after date_of_digits has read it; the sorted copy is not used
        // again.
        dated.push_back({std::move(text), *date, days_between(today, *date)});
    }
    return dated;
}

std::vector<DatedExpiration> expiry_window(const std::vector<DatedExpiration>& dated,
                                           long long minDays, long long maxDays) {
    std::vector<DatedExpiration> window;
    for (const auto& e : dated) {
        if (e.days >= minDays && e.days <= maxDays) window.push_back(e);
    }
    // The fallback ignores maxDays but not minDays: with bounds 30 to 60 and expirations 10, 75
    // and 110 days out, the result is the one at 75.
    if (window.empty()) {
        const DatedExpiration* nearest = nullptr;
        for (const auto& e : dated) {
            if (e.days >= minDays && (!nearest || e.days < nearest->days)) nearest = &e;
        }
        if (nearest) window.push_back(*nearest);
    }
    std::stable_sort(window.begin(), window.end(),
                     [](const auto& a, const auto& b) { return a.days < b.days; });
    return window;
}

double strike_increment(const std::vector<double>& sorted, double price) {
    std::optional<double> smallest;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        const double a = sorted[i - 1];
        const double gap = sorted[i] - a;
        // The band is strict and tests the lower strike alone. At a price of 100, strikes 96, 100
        // and 102.5 give gaps of 4 and 2.5, so the increment is 2.5. Duplicate strikes have a gap
        // of zero and are passed over, which keeps the step from becoming zero.
        if (gap > 0.0 && std::abs(a - price) < 0.05 * price && (!smallest || gap < *smallest)) {
            smallest = gap;
        }
    }
    return smallest.value_or(1.0);
}

// At a price of 600 an increment of 1 gives a step of 3. At 50 the multiple 0.25 rounds to zero,
// and the increment itself is the step.
double strike_step(double increment, double price) {
    // nearbyint rounds a half to the even neighbour in the default rounding mode.
    const double multiple = std::nearbyint(0.005 * price / increment);
    return multiple == 0.0 ? increment : increment * multiple;
}

// With strikes 570 to 630 one apart, a price of 600 and n = 2, the step is 3 and the choice is
// 597, 600, 603 and 606.
std::vector<double> choose_strikes(std::vector<double> strikes, double price, long long n) {
    n = std::max<long long>(n, 1);
    std::sort(strikes.begin(), strikes.end());
    const double step = strike_step(strike_increment(strikes, price), price);

    std::vector<double> onStep;
    for (double k : strikes) {
        const double ratio = k / step;
        // Division of decimal strikes can miss a whole number by a rounding error, hence the
        // tolerance instead of an exact test.
        if (std::abs(ratio - std::nearbyint(ratio)) < 1e-6) onStep.push_back(k);
    }
    // The count covers both sides together, so a side may still hold fewer than n strikes on the
    // step.
    if (static_cast<long long>(onStep.size()) < 2 * n) onStep = strikes;

    // upper_bound puts a strike equal to the price on the lower side.
    const auto firstAbove = std::upper_bound(onStep.begin(), onStep.end(), price);
    const long long below = firstAbove - onStep.begin();
    const long long above = onStep.end() - firstAbove;
    // The min keeps the iterators inside the vector. A side with fewer than n strikes gives what
    // it has, and the other side does not make up for it.
    std::vector<double> chosen(firstAbove - std::min(below, n), firstAbove);
    chosen.insert(chosen.end(), firstAbove, firstAbove + std::min(above, n));
    return chosen;
}

std::optional<double> _num(double value) {
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// A mid needs both sides of the quote: bid 99 and ask 101 give 100 when there is no last price,
// but an ask alone falls through to the close.
std::optional<double> line_price(const tws::Ticker& line) {
    std::optional<double> mid;
    if (positive(line.bid) && positive(line.ask)) mid = (line.bid + line.ask) / 2.0;
    if (positive(line.last)) return line.last;
    if (mid && positive(*mid)) return mid;
    if (positive(line.close)) return line.close;
    return std::nullopt;
}

// An ask alone does not count, so an option with no bid and no trade stays unquoted here, although
// chain_has_quotes would accept its ask.
bool line_quoted(const tws::Ticker& line) {
    return positive(line.bid) || positive(line.last);
}

bool line_has_greeks(const tws::Ticker& line) {
    return line.modelGreeks && std::isfinite(line.modelGreeks->delta);
}

ChainRow chain_row(const tws::Contract& contract, const tws::Ticker& line,
                   const std::vector<DatedExpiration>& chosen) {
    ChainRow row;
    for (const auto& e : chosen) {
        // The match uses the contract's raw expiration text, as DatedExpiration holds it, not the
        // converted text stored in row.expiry.
        if (e.text == contract.lastTradeDateOrContractMonth) {
            row.days = e.days;
            break;
        }
    }
    // Reads one Greek through a member pointer; it is absent both when the line has no model
    // Greeks and when the number is not finite.
    const auto greek = [&line](double tws::OptionComputation::*field) {
        return line.modelGreeks ? _num((*line.modelGreeks).*field) : std::nullopt;
    };
    row.conId = contract.conId;
    row.localSymbol = contract.localSymbol;
    row.expiry = expiry_text(contract.lastTradeDateOrContractMonth);
    row.strike = contract.strike;
    row.right = right_of(contract.right);
    row.bid = _num(line.bid);
    row.ask = _num(line.ask);
    row.last = _num(line.last);
    row.iv = greek(&tws::OptionComputation::impliedVol);
    row.delta = greek(&tws::OptionComputation::delta);
    row.theta = greek(&tws::OptionComputation::theta);
    row.gamma = greek(&tws::OptionComputation::gamma);
    row.multiplier = multiplier_or(contract.multiplier, 100.0);
    return row;
}

// With 60 lines the room is 15: 4 strikes each side leave space for 3 expiries (48 lines), while
// 10 strikes leave space for 1 (40 lines). The inner max keeps the upper limit of each clamp at 1
// or more, as std::clamp needs.
ChainShape fit_chain(long long strikesEachSide, long long expiries, std::size_t lines) {
    // Lines of one expiry and one strike each side: a call and a put below and above.
    constexpr long long PER_STRIKE_EACH_SIDE = 4;
    const long long room =
        std::max<long long>(1, static_cast<long long>(lines) / PER_STRIKE_EACH_SIDE);
    ChainShape shape;
    shape.strikesEachSide = std::clamp<long long>(strikesEachSide, 1, room);
    shape.expiries =
        std::clamp<long long>(expiries, 1, std::max<long long>(1, room / shape.strikesEachSide));
    return shape;
}

bool chain_has_quotes(const ChainRecord& record) {
    // Presence is what counts, so a bid of 0 makes the chain quoted.
    return std::any_of(record.rows.begin(), record.rows.end(),
                       [](const ChainRow& row) { return row.bid || row.ask || row.last; });
}

void sort_chain_rows(std::vector<ChainRow>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const ChainRow& a, const ChainRow& b) {
        if (a.expiry != b.expiry) return a.expiry < b.expiry;
        if (a.strike != b.strike) return a.strike < b.strike;
        return right_text(a.right) < right_text(b.right);
    });
}

ContractSpec chain_option_spec(const ChainRow& row, const std::string& product) {
    ContractSpec spec;
    spec.secType = SecType::Option;
    spec.conId = row.conId;
    spec.product = product;
    spec.symbol = row.localSymbol;
    spec.exchange = "SMART";
    spec.currency = "USD";
    spec.expiry = row.expiry;
    spec.strike = row.strike;
    spec.right = row.right;
    spec.multiplier = row.multiplier;
    spec.tickSize = 0.01;
    return spec;
}

long long bound_or(const ChainBound& bound, long long fallback) {
    // The problem is checked before the value, so an unusable bound is never quietly replaced by
    // the default.
    if (!bound.problem.empty()) throw std::invalid_argument(bound.problem);
    return bound.value.value_or(fallback);
}

long long chain_bound(const Json& params, const char* key, long long fallback) {
    return bound_or(read_chain_bound(params, key), fallback);
}

namespace {

// An absent number becomes JSON null, so its key is still written.
Json optional_number(const std::optional<double>& value) {
    return value ? Json(*value) : Json();
}

Json row_json(const ChainRow& row) {
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // keys in the answer.
    Json out;
    out["conId"] = row.conId;
    out["localSymbol"] = row.localSymbol;
    out["expiry"] = row.expiry;
    out["days"] = row.days ? Json(*row.days) : Json();
    out["strike"] = row.strike;
    out["right"] = right_text(row.right);
    out["bid"] = optional_number(row.bid);
    out["ask"] = optional_number(row.ask);
    out["last"] = optional_number(row.last);
    out["iv"] = optional_number(row.iv);
    out["delta"] = optional_number(row.delta);
    out["theta"] = optional_number(row.theta);
    out["gamma"] = optional_number(row.gamma);
    out["multiplier"] = row.multiplier;
    return out;
}

}  // namespace

Json chain_json(const ChainRecord& record) {
    // Starting from an explicit array writes an empty list as [] and not as null.
    Json expiries = Json::array();
    for (const auto& e : record.expiries) {
        expiries.push_back(Json{{"expiry", e.expiry}, {"days", e.days}});
    }
    Json rows = Json::array();
    for (const auto& row : record.rows) rows.push_back(row_json(row));
    Json out;
    out["underlying"] =
        Json{{"symbol", record.symbol}, {"conId", record.conId}, {"price", record.price}};
    out["minDays"] = record.minDays;
    out["maxDays"] = record.maxDays;
    out["strikesEachSide"] = record.strikesEachSide;
    out["expiries"] = std::move(expiries);
    out["rows"] = std::move(rows);
    out["marketData"] = market_data_text(record.marketData);
    out["at"] = record.at;
    return out;
}

}  // namespace orvane
