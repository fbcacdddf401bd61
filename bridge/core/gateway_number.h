#pragma once
// The one rule by which the engine reads a number the gateway sent: the wire's "unset" marker,
// not-a-number and the infinities all mean "the gateway gave no number". Every row, report and
// result reads prices, P&L, commissions and tick sizes through it, so an unset value can never
// reach the service as 1.7976931348623157e+308.

#include <cmath>

#include "tws/codec/types.h"

namespace orvane {

inline bool gateway_gave_number(double v) {
    return std::isfinite(v) && !tws::is_unset(v);
}

// The number, or `fallback` when the gateway gave none.
inline double gateway_number_or(double v, double fallback) {
    return gateway_gave_number(v) ? v : fallback;
}

}  // namespace orvane
