#pragma once
// Scalar types and "unset" markers shared by every TWS message struct.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tws {

// Quantities (sizes, positions, fills) travel as plain decimal text. A double holds every
// quantity a gateway sends exactly enough for our use (whole shares, contracts, fractions
// such as 0.5); the text form is chosen by the writer, never by this type.
using Decimal = double;

// "Not set" values, as the gateway and the reference clients use them on the wire.
inline constexpr int UNSET_INT = std::numeric_limits<int>::max();               // 2147483647
inline constexpr long long UNSET_LONG = std::numeric_limits<long long>::max();  // 2^63 - 1
inline constexpr double UNSET_DOUBLE = std::numeric_limits<double>::max();
inline constexpr Decimal UNSET_DECIMAL = std::numeric_limits<double>::max();

// The gateway's spelling of an unset double in a plain D field.
inline constexpr const char* UNSET_DOUBLE_TEXT = "1.7976931348623157E308";

inline bool is_unset(int v) {
    return v == UNSET_INT;
}
inline bool is_unset(long long v) {
    return v == UNSET_LONG;
}
// Every spelling of the largest double reads as unset; +infinity is a value of its own
// (competeAgainstBestOffset "up to mid").
inline bool is_unset(double v) {
    return v >= 1.7976931e308 && v <= std::numeric_limits<double>::max();
}

struct TagValue {
    std::string tag;
    std::string value;
    bool operator==(const TagValue&) const = default;
};
using TagValueList = std::vector<TagValue>;

}  // namespace tws
