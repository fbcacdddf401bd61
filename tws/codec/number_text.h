#pragma once
// The fast readers of the numbers a gateway writes nearly always: plain integers and plain
// decimals. They accept only forms whose value they can give exactly as the general readers
// (from_chars) would, and refuse everything else, which the caller then hands to the general
// reader. Kept inline: the field reader's hot paths are built from them.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tws::number_text {

// At most 18 digits after an optional '-': no overflow is possible.
inline bool parse_short_integer(std::string_view s, long long& out) {
    const char* p = s.data();
    const char* const end = p + s.size();
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    if (p == end || end - p > 18) return false;
    unsigned long long v = 0;
    for (; p != end; ++p) {
        const unsigned d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
        if (d > 9) return false;
        v = v * 10 + d;
    }
    out = negative ? -static_cast<long long>(v) : static_cast<long long>(v);
    return true;
}

// Powers of ten that a double holds exactly.
inline constexpr double EXACT_POWERS_OF_TEN[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Prices and sizes as the gateway writes them ("6901.25", "-1", "120"): an optional '-', digits,
// an optional point and digits, at most 15 digits in all. Their digits form an integer below
// 2^53 and the point a power of ten a double holds exactly, so one IEEE division gives the
// correctly rounded value, the one from_chars gives (Clinger's fast path).
inline bool parse_plain_decimal(std::string_view s, double& out) {
    const char* p = s.data();
    const char* const end = p + s.size();
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    if (p == end || end - p > 16) return false;  // 15 digits and a point at most
    std::uint64_t digits = 0;
    std::ptrdiff_t fraction = -1;  // digits after the point; -1 while no point was seen
    const char* const first = p;
    for (; p != end; ++p) {
        const unsigned d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
        if (d <= 9) {
            digits = digits * 10 + d;
        } else if (*p == '.' && fraction < 0) {
            fraction = end - p - 1;
        } else {
            return false;
        }
    }
    const std::ptrdiff_t count = (end - first) - (fraction >= 0 ? 1 : 0);
    if (count == 0 || count > 15) return false;
    double v = static_cast<double>(digits);
    if (fraction > 0) v /= EXACT_POWERS_OF_TEN[fraction];
    out = negative ? -v : v;
    return true;
}

}  // namespace tws::number_text
