/*
 * Picks the contracts of an option chain and turns their market lines into JSON rows. One
 * parameter set supplies the expirations and strikes: the expiration texts become dated entries
 * and are cut to a window of days, and the strikes are thinned to a step that grows with the
 * price. fit_chain bounds the request by the lines available, and the row functions write, order,
 * test and shorten the record. The functions share no state, so each depends on its arguments
 * alone, but several rely on the order or the keys another one produces.
 */
#include "bridge/options/chain_rules.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "bridge/broker/contract_rules.h"
#include "bridge/core/text.h"

namespace orvane {

using Json = nlohmann::ordered_json;

namespace {

// The finite test matters for infinity, which would pass v > 0.0; NaN, zero and negatives fail as
// well.
bool positive(double v) {
    return std::isfinite(v) && v > 0.0;
}

}  // namespace

// The result points into `sets`, so it is valid only while the caller keeps that vector alive and
// unchanged.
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
        // A full tie keeps the earlier set. With 12 expirations on another exchange, then 12 on
        // "SMART", then 10 on "SMART", the second wins: it ties on count and takes the exchange
        // rule, and the third has too few.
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
        // The date was parsed into its own value above, so moving the text away here does not
        // disturb it.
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
    // With days 10, 75 and 100 and a window of 30 to 60, nothing fits and 75 is taken. The 10 is
    // never a candidate, because minDays holds in the fallback too while maxDays does not.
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
        // Duplicate strikes give a gap of 0 and are passed over. The 5 % test is strict: for price
        // 100 and strikes 95, 100, 102.5 and 105, the pair starting at 95 is out, and the others
        // give 2.5.
        if (gap > 0.0 && std::abs(a - price) < 0.05 * price && (!smallest || gap < *smallest)) {
            smallest = gap;
        }
    }
    return smallest.value_or(1.0);
}

double strike_step(double increment, double price) {
    // nearbyint rounds a half to the even neighbour in the default rounding mode.
    const double multiple = std::nearbyint(0.005 * price / increment);
    // At price 60 and increment 1 the multiple is 0.3, rounded to 0. Falling back to the increment
    // keeps the step above zero, which choose_strikes needs because it divides by it.
    return multiple == 0.0 ? increment : increment * multiple;
}

// With strikes 590 to 610 one apart, price 600 and n = 2, the step is 3, the strikes on it run
// 591, 594 and so on to 609, and the result is 597, 600, 603, 606.
std::vector<double> choose_strikes(std::vector<double> strikes, double price, long long n) {
    n = std::max<long long>(n, 1);
    std::sort(strikes.begin(), strikes.end());
    const double step = strike_step(strike_increment(strikes, price), price);

    std::vector<double> onStep;
    for (double k : strikes) {
        const double ratio = k / step;
        // Multiples are counted from zero, not from the lowest strike. The tolerance absorbs the
        // rounding of fractional strikes and steps, where an exact comparison could drop a valid
        // strike.
        if (std::abs(ratio - std::nearbyint(ratio)) < 1e-6) onStep.push_back(k);
    }
    if (static_cast<long long>(onStep.size()) < 2 * n) onStep = strikes;

    // upper_bound puts a strike equal to the price on the lower side.
    const auto firstAbove = std::upper_bound(onStep.begin(), onStep.end(), price);
    const long long below = firstAbove - onStep.begin();
    const long long above = onStep.end() - firstAbove;
    // The minimum keeps the iterators inside the vector when a side has fewer than n strikes. That
    // side then comes out short, or empty, and the other does not make up for it.
    std::vector<double> chosen(firstAbove - std::min(below, n), firstAbove);
    chosen.insert(chosen.end(), firstAbove, firstAbove + std::min(above, n));
    return chosen;
}

// Null is more than a matter of output: a NaN stored as a number would still pass is_number and
// make chain_has_quotes count the row as quoted.
Json _num(double value) {
    return std::isfinite(value) ? Json(value) : Json();
}

std::optional<double> line_price(const tws::Ticker& line) {
    std::optional<double> mid;
    // A one-sided quote gives no mid, so a bid without an ask falls through to the close unless
    // there is a last price.
    if (positive(line.bid) && positive(line.ask)) mid = (line.bid + line.ask) / 2.0;
    if (positive(line.last)) return line.last;
    if (mid && positive(*mid)) return mid;
    if (positive(line.close)) return line.close;
    return std::nullopt;
}

// An ask alone does not count here, though it does in chain_has_quotes.
bool line_quoted(const tws::Ticker& line) {
    return positive(line.bid) || positive(line.last);
}

bool line_has_greeks(const tws::Ticker& line) {
    return line.modelGreeks && std::isfinite(line.modelGreeks->delta);
}

Json chain_row(const tws::Contract& contract, const tws::Ticker& line,
               const std::vector<DatedExpiration>& chosen) {
    // Stays null unless the loop finds the contract's expiration.
    Json days;
    for (const auto& e : chosen) {
        if (e.text == contract.lastTradeDateOrContractMonth) {
            days = e.days;
            break;
        }
    }
    // Takes a pointer to the wanted member, so the check for absent Greeks stands in one place and
    // a missing set gives null for all four.
    const auto greek = [&line](double tws::OptionComputation::*field) {
        return line.modelGreeks ? _num((*line.modelGreeks).*field) : Json();
    };
    Json row;
    row["conId"] = contract.conId;
    row["localSymbol"] = contract.localSymbol;
    row["expiry"] = expiry_text(contract.lastTradeDateOrContractMonth);
    row["days"] = std::move(days);
    row["strike"] = contract.strike;
    row["right"] = contract.right.substr(0, 1);
    row["bid"] = _num(line.bid);
    row["ask"] = _num(line.ask);
    row["last"] = _num(line.last);
    row["iv"] = greek(&tws::OptionComputation::impliedVol);
    row["delta"] = greek(&tws::OptionComputation::delta);
    row["theta"] = greek(&tws::OptionComputation::theta);
    row["gamma"] = greek(&tws::OptionComputation::gamma);
    row["multiplier"] = multiplier_or(contract.multiplier, 100.0);
    return row;
}

// With 60 lines room is 15: 4 strikes each side and 5 expiries become 4 and 3, or 48 lines. Asking
// for 20 strikes gives 15 and a single expiry, using all 60.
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

bool chain_has_quotes(const Json& record) {
    const auto rows = record.find("rows");
    if (rows == record.end() || !rows->is_array()) return false;
    static constexpr const char* PRICES[] = {"bid", "ask", "last"};
    return std::any_of(rows->begin(), rows->end(), [](const Json& row) {
        return std::any_of(std::begin(PRICES), std::end(PRICES), [&](const char* key) {
            const auto v = row.find(key);
            // chain_row writes null for a price that is not finite, so being a number is the whole
            // test; a price of 0 counts too.
            return v != row.end() && v->is_number();
        });
    });
}

// Each row must hold a text expiry, a numeric strike and a text right: a wrong type throws, and a
// missing key is undefined behaviour on a const object.
void sort_chain_rows(Json& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const Json& a, const Json& b) {
        const auto& ea = a["expiry"].get_ref<const std::string&>();
        const auto& eb = b["expiry"].get_ref<const std::string&>();
        if (ea != eb) return ea < eb;
        const double sa = a["strike"].get<double>();
        const double sb = b["strike"].get<double>();
        if (sa != sb) return sa < sb;
        return a["right"].get_ref<const std::string&>() < b["right"].get_ref<const std::string&>();
    });
}

Json chain_option_spec(const Json& row, const std::string& product) {
    Json spec;
    spec["conId"] = row["conId"];
    spec["secType"] = "OPT";
    spec["product"] = product;
    spec["symbol"] = row["localSymbol"];
    spec["exchange"] = "SMART";
    spec["currency"] = "USD";
    spec["expiry"] = row["expiry"];
    spec["strike"] = row["strike"];
    spec["right"] = row["right"];
    spec["multiplier"] = row["multiplier"];
    spec["tickSize"] = 0.01;
    return spec;
}

Json _compact_chain(const Json& chain) {
    Json compact = chain;
    Json rows = Json::array();
    if (const auto it = chain.find("rows"); it != chain.end() && it->is_array()) {
        for (const Json& row : *it) {
            if (rows.size() == COMPACT_CHAIN_ROWS) break;
            rows.push_back(row);
        }
    }
    // Replaces the copied rows even when the record had none or held something else, so readers
    // always find an array.
    compact["rows"] = std::move(rows);
    return compact;
}

long long chain_bound(const Json& params, const char* key, long long fallback) {
    const auto it = params.find(key);
    if (it == params.end() || is_empty_value(*it)) return fallback;
    const Json& value = *it;
    // Far beyond any real window or count; keeps day arithmetic clear of overflow.
    constexpr double LIMIT = 1e9;
    double number = 0.0;
    if (value.is_number()) {
        // 45.9 becomes 45 and -1.5 becomes -1.
        number = std::trunc(value.get<double>());
    } else if (value.is_string()) {
        const auto whole = read_whole_number(value);
        if (!whole) {
            throw std::invalid_argument(std::string(key) + ": not a whole number: '" +
                                        value.get_ref<const std::string&>() + "'");
        }
        number = static_cast<double>(*whole);
    } else {
        throw std::invalid_argument(std::string(key) + ": not a number: " + value.dump());
    }
    // Tested while still a double, since converting a value too large for long long is undefined.
    if (std::abs(number) > LIMIT) {
        throw std::invalid_argument(std::string(key) + ": out of range: " + value.dump());
    }
    return static_cast<long long>(number);
}

}  // namespace orvane
