/*
 * Reads single values out of a command's JSON params and judges whether they make sense together,
 * keeping no state. The readers turn an absent or zero value into a default or an empty optional,
 * and throw on text that is no number. order_command_problem looks at the same raw values but
 * returns its complaint as text, and it is the stricter one: it refuses a negative price and an
 * unknown side, which optional_price and order_action let through. bracket_problem and
 * quantity_problem work on values already read.
 */
#include "bridge/orders/order_params.h"

#include <cmath>
#include <stdexcept>

#include "bridge/core/json_text.h"
#include "bridge/core/text.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;

// A key present with null gives a pointer to a null value, not nullptr, so callers that treat null
// as absent test for it themselves. The pointer leads into `params`.
const Json* find(const Json& params, std::string_view key) {
    if (!params.is_object()) return nullptr;
    const auto it = params.find(std::string(key));
    return it == params.end() ? nullptr : &*it;
}

std::invalid_argument not_a_number(std::string_view key, const Json& value) {
    return std::invalid_argument(std::string(key) +
                                 " is not a number: " + cut_text(value_text(value), 60));
}

}  // namespace

std::string param_symbol(const Json& params) {
    const Json* v = find(params, "symbol");
    return v ? ascii_upper(value_text(*v)) : std::string();
}

std::string param_text(const Json& params, std::string_view key) {
    const Json* v = find(params, key);
    return (v && !v->is_null()) ? value_text(*v) : std::string();
}

// The floor is applied after rounding: 0.4 rounds to 0 and becomes 1. The result is therefore
// never 0, which leaves 0 free to mean that no size was given.
double whole_quantity(double size) {
    // nearbyint in the default rounding mode sends an exact half to the even number.
    return std::max(1.0, std::nearbyint(size));
}

double order_quantity(const Json& params, std::string_view key, double whenAbsent) {
    const Json* v = find(params, key);
    if (!v || v->is_null()) return whenAbsent;
    const auto n = read_number(*v);
    if (!n || !std::isfinite(*n)) throw not_a_number(key, *v);
    // Has to come before the rounding, which would turn 0 into 1.
    if (*n == 0.0) return whenAbsent;
    return whole_quantity(*n);
}

std::string order_action(const Json& params) {
    const Json* v = find(params, "side");
    if (!v) return "BUY";
    return (v->is_string() && ascii_upper(v->get<std::string>()) == "BUY") ? "BUY" : "SELL";
}

std::optional<std::string> order_command_problem(std::string_view name, const Json& params) {
    struct Needs {
        std::string_view command;
        bool symbol;
        bool side;
        std::string_view prices[3];
    };
    static const Needs table[] = {
        {"OPEN", true, true, {"limitPrice", "targetPrice", "stopPrice"}},
        {"CLOSE", true, false, {}},
        {"PLACE_EXITS", true, false, {"targetPrice", "stopPrice"}},
        {"MODIFY_SLTP", false, false, {"newStopPrice", "newTargetPrice"}},
    };
    const Needs* needs = nullptr;
    for (const Needs& n : table) {
        if (n.command == name) needs = &n;
    }
    // Commands outside the table pass unchecked, even when their params are no object.
    if (!needs) return std::nullopt;
    if (!params.is_object()) return std::string(name) + " needs its params as an object";
    if (needs->symbol) {
        const Json* v = find(params, "symbol");
        if (!v || !v->is_string() || trim(v->get<std::string>()).empty()) {
            return std::string(name) + " needs a symbol";
        }
    }
    if (needs->side) {
        if (const Json* v = find(params, "side")) {
            // A value that is no string becomes "", which the test below refuses; so an explicit
            // null is an error while an absent side is not.
            const std::string side = v->is_string() ? ascii_upper(v->get<std::string>()) : "";
            if (side != "BUY" && side != "SELL") {
                return "side must be \"BUY\" or \"SELL\", not " + cut_text(to_json_text(*v), 40);
            }
        }
    }
    for (const std::string_view key : needs->prices) {
        if (key.empty()) continue;
        const Json* v = find(params, key);
        if (!v || is_empty_value(*v)) continue;
        const auto n = read_number(*v);
        if (n && *n == 0.0) continue;  // zero means "none", as an absent price
        if (!n || !std::isfinite(*n) || *n < 0.0) {
            return std::string(key) + " must be a positive number, not " +
                   cut_text(to_json_text(*v), 40);
        }
    }
    return std::nullopt;
}

std::string reverse_action(std::string_view action) {
    return action == "BUY" ? "SELL" : "BUY";
}

std::optional<double> optional_price(const Json& params, std::string_view key) {
    const Json* v = find(params, key);
    if (!v || is_empty_value(*v)) return std::nullopt;
    const auto n = read_number(*v);
    if (!n || !std::isfinite(*n)) throw not_a_number(key, *v);
    if (*n == 0.0) return std::nullopt;
    return *n;
}

std::optional<OrderId> optional_order_id(const Json& params, std::string_view key) {
    const Json* v = find(params, key);
    if (!v || is_empty_value(*v)) return std::nullopt;
    const auto n = read_whole_number(*v);
    if (!n) {
        // Thrown rather than read as absent, so that a garbled id is not taken for no id at all.
        throw std::invalid_argument(std::string(key) +
                                    " is not an order id: " + cut_text(value_text(*v), 60));
    }
    if (*n == 0) return std::nullopt;
    return *n;
}

bool param_flag(const Json& params, std::string_view key) {
    const Json* v = find(params, key);
    return v && !is_empty_value(*v);
}

std::optional<std::string> bracket_problem(std::string_view action, std::optional<double> stop,
                                           std::optional<double> target,
                                           std::optional<double> reference) {
    const bool buy = action == "BUY";
    const char* below = buy ? "below" : "above";
    const char* above = buy ? "above" : "below";
    // Strictly on its side: a stop at the entry price is hit as soon as it fills.
    auto wrong_side = [&](double exit, double of, bool stopSide) {
        // For a BUY with entry 100, a stop of 95 is right and one of 100 is wrong. A SELL flips
        // both tests: its stop must be greater, its target smaller. Negating the wanted comparison
        // also makes a NaN count as wrong.
        return stopSide == buy ? !(exit < of) : !(exit > of);
    };
    auto text = [](double v) { return to_json_text(nlohmann::ordered_json(v)); };
    const std::string side = " of a " + std::string(buy ? "BUY" : "SELL");
    // Needs no reference, so a stop and target that are crossed are caught even when the entry
    // price is unknown.
    if (stop && target && wrong_side(*stop, *target, true)) {
        return "stopPrice " + text(*stop) + " is not " + below + " targetPrice " + text(*target) +
               side;
    }
    if (reference) {
        if (stop && wrong_side(*stop, *reference, true)) {
            return "stopPrice " + text(*stop) + " is not " + below + " the entry price " +
                   text(*reference) + side;
        }
        if (target && wrong_side(*target, *reference, false)) {
            return "targetPrice " + text(*target) + " is not " + above + " the entry price " +
                   text(*reference) + side;
        }
    }
    return std::nullopt;
}

std::optional<std::string> quantity_problem(double quantity, std::optional<double> cap) {
    // A size equal to the cap passes.
    if (!cap || quantity <= *cap) return std::nullopt;
    auto text = [](double v) { return to_json_text(nlohmann::ordered_json(v)); };
    return "quantity " + text(quantity) + " is above maxOrderQuantity " + text(*cap) +
           " of bridge.json";
}

double size_left(double position, double change) {
    const double now = position + change;
    // A position of 5 changed by -2 leaves 3; changed by -7 it would be -2, on the other side, and
    // gives 0. A short of -5 changed by +2 leaves 3.
    if (now == 0.0 || (now > 0.0) != (position > 0.0)) return 0.0;
    // A fraction is dropped, not rounded: 2.5 gives 2, and 0.5 gives 0.
    return std::trunc(std::fabs(now));
}

bool is_dead_status(std::string_view status) {
    return status == "Cancelled" || status == "Inactive" || status == "ApiCancelled";
}

double spec_multiplier(const std::optional<ContractSpec>& spec) {
    if (spec && spec->multiplier) {
        const double m = *spec->multiplier;
        // Prices are divided by the multiplier, so a zero or non-finite one falls through to 1.
        if (std::isfinite(m) && m != 0.0) return m;
    }
    return 1.0;
}

}  // namespace orvane
