/*
 * Turns a JSON tree into one line of text by appending to a string the caller owns.
 * append_json_text walks the tree by recursion and hands keys and strings to append_json_string
 * and floating-point numbers to append_json_double, which tries a quick route for everyday
 * decimals before the general one. Both number routes must agree on layout, since a reader cannot
 * tell which one ran. A failure is thrown as std::invalid_argument and leaves whatever was already
 * appended in the caller's string.
 */
#include "bridge/core/json_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "tws/codec/utf8.h"

namespace orvane {
namespace {

// The offset counts bytes within the one string being written, not within the whole JSON text.
[[noreturn]] void bad_utf8(std::size_t at) {
    throw std::invalid_argument("text is not UTF-8 (byte " + std::to_string(at) + ")");
}

// Printable ASCII that needs no escape: the bulk of every key and value.
constexpr auto PLAIN = [] {
    // Indexed by byte value. Entries from 0x7F up stay false, so DEL and the bytes of multi-byte
    // UTF-8 characters take the decoding path.
    std::array<bool, 256> table{};
    for (int c = 0x20; c < 0x7F; ++c) table[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return table;
}();

bool plain(char c) {
    // Where char is signed, a byte such as 0xC3 would be a negative index without the cast.
    return PLAIN[static_cast<unsigned char>(c)];
}

// These powers are exact as doubles, so scaling by one adds only the rounding of the
// multiplication itself.
constexpr double POWERS_OF_TEN[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
constexpr std::uint64_t INTEGER_POWERS_OF_TEN[] = {1,      10,      100,      1000,     10000,
                                                   100000, 1000000, 10000000, 100000000};

// Prices, sizes and the like, from 1e-4 up to 1e15 with at most eight decimals: the fewest
// decimals whose number reads back as the same double, in fixed notation. With at most 15
// digits in all, decimals of that length are several units in the last place apart, so only
// one can read back as the value, and it is the shortest round trip a general algorithm finds.
// Anything else is left to the general path (false).
bool append_short_decimal(std::string& out, double value) {
    const double a = std::fabs(value);
    // Zero is refused here too; the general path writes it as 0.0, or -0.0 when its sign bit is
    // set.
    if (!(a >= 1e-4 && a < 1e15)) return false;
    for (int k = 0; k <= 8; ++k) {
        const double scaled = a * POWERS_OF_TEN[k];
        // A larger k only makes the product larger, so no later turn could pass. Below this bound
        // a double holds whole numbers exactly, which the division test relies on.
        if (scaled >= 1e15) return false;
        const double m = std::nearbyint(scaled);
        // Both operands are exact, so the quotient is the double nearest to that decimal. For
        // 1.05, k = 0 gives 1 and k = 1 gives 10 / 10, both unequal; k = 2 gives 105 / 100 and is
        // taken.
        if (m / POWERS_OF_TEN[k] != a) continue;
        const auto digits = static_cast<std::uint64_t>(m);
        const std::uint64_t whole = digits / INTEGER_POWERS_OF_TEN[k];
        const std::uint64_t part = digits % INTEGER_POWERS_OF_TEN[k];
        char buf[40];
        char* p = buf;
        if (value < 0) *p++ = '-';
        p = std::to_chars(p, buf + sizeof buf, whole).ptr;
        *p++ = '.';
        // A whole value still gets one decimal, as in 100.0, so that it reads back as a
        // floating-point number and not as an integer.
        if (k == 0) {
            *p++ = '0';
        } else {
            // Filled from the right to exactly k digits, which keeps the fraction's leading zeros:
            // 1.05 has part 5 and k = 2, and gives "05".
            char* const end = p + k;
            std::uint64_t rest = part;
            for (char* q = end; q != p;) {
                *--q = static_cast<char>('0' + rest % 10);
                rest /= 10;
            }
            p = end;
        }
        out.append(buf, static_cast<std::size_t>(p - buf));
        return true;
    }
    return false;
}

void append_integer(std::string& out, auto value) {
    // The longest 64-bit values, -9223372036854775808 and 18446744073709551615, take 20 characters
    // each.
    char buf[24];
    out.append(buf,
               static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, value).ptr - buf));
}

}  // namespace

// The text must not point into out, because growing out may move its storage.
void append_json_string(std::string& out, std::string_view text) {
    // A key or value that needs no escape (nearly all) goes in with its quotes at once.
    std::size_t i = 0;
    while (i < text.size() && plain(text[i])) ++i;
    // Empty text also ends here and gives just the two quotes.
    if (i == text.size()) {
        const std::size_t at = out.size();
        out.resize(at + text.size() + 2);
        char* p = out.data() + at;
        *p = '"';
        std::memcpy(p + 1, text.data(), text.size());
        p[text.size() + 1] = '"';
        return;
    }
    out += '"';
    i = 0;
    while (i < text.size()) {
        // A run of plain characters goes in whole.
        std::size_t run = i;
        while (run < text.size() && plain(text[run])) ++run;
        if (run > i) {
            out.append(text.data() + i, run - i);
            i = run;
            if (i == text.size()) break;
        }
        const tws::utf8::Step step = tws::utf8::decode(text, i);
        if (!step.valid) bad_utf8(i);
        i += step.length;
        const char32_t cp = step.cp;
        // Each continue goes on with the enclosing while loop; the code points without a short
        // escape break out to the test below.
        switch (cp) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\b':
                out += "\\b";
                continue;
            case '\f':
                out += "\\f";
                continue;
            default:
                break;
        }
        if (cp >= 0x20 && cp < 0x7F) {
            out += static_cast<char>(cp);
        } else {
            tws::utf8::append_u_escapes(out, cp);
        }
    }
    out += '"';
}

void append_json_double(std::string& out, double value) {
    // Not-a-number and the infinities must leave first: their text has no exponent, and the
    // parsing below counts on finding an "e".
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "Infinity" : "-Infinity";
        return;
    }
    if (append_short_decimal(out, value)) return;
    // Shortest round-trip digits, taken apart from the scientific form "d.ddde±x".
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    if (res.ec != std::errc{}) throw std::invalid_argument("cannot write a number as text");
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e_pos = sci.find('e');
    std::string_view mantissa = sci.substr(0, e_pos);
    int exponent = 0;
    // from_chars takes a minus sign but no plus sign, so a plus is stepped over: "e-07" gives -7
    // and "e+22" gives 22.
    std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+'), sci.data() + sci.size(),
                    exponent);

    const bool negative = mantissa.front() == '-';
    if (negative) mantissa.remove_prefix(1);
    // The significant digits without sign or point; the value is d.ddd times ten to the exponent.
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') digits += c;
    }
    if (negative) out += '-';

    const int n = static_cast<int>(digits.size());
    // Decides between fixed and scientific layout: 1e15 becomes 1000000000000000.0, while 1e16
    // becomes 1e+16.
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            out += "0.";
            // For 0.000123456789 the exponent is -4, so three zeros come before the digits
            // 123456789.
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else if (exponent + 1 >= n) {
            // All digits lie before the point: 1.5e15 has digits 15 and exponent 15, so 14 zeros
            // follow.
            out += digits;
            out.append(static_cast<std::size_t>(exponent + 1 - n), '0');
            out += ".0";
        } else {
            // The point falls inside the digits: 123.456789012 has exponent 2, so three digits go
            // before it.
            out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
            out += '.';
            out.append(digits, static_cast<std::size_t>(exponent + 1));
        }
        return;
    }
    out += digits[0];
    if (n > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    // The exponent has at least two digits, as in 1e-07.
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
}

void append_json_text(std::string& out, const nlohmann::ordered_json& value) {
    using T = nlohmann::ordered_json::value_t;
    switch (value.type()) {
        case T::null:
            out += "null";
            return;
        case T::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        case T::number_integer:
            append_integer(out, value.get<std::int64_t>());
            return;
        case T::number_unsigned:
            // Read as unsigned, because a value above 9223372036854775807 does not fit the signed
            // type.
            append_integer(out, value.get<std::uint64_t>());
            return;
        case T::number_float:
            append_json_double(out, value.get<double>());
            return;
        case T::string:
            append_json_string(out, value.get_ref<const std::string&>());
            return;
        case T::array: {
            out += '[';
            bool first = true;
            for (const auto& item : value) {
                if (!first) out += ", ";
                first = false;
                append_json_text(out, item);
            }
            out += ']';
            return;
        }
        case T::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, item] :
                 value.get_ref<const nlohmann::ordered_json::object_t&>()) {
                if (!first) out += ", ";
                first = false;
                append_json_string(out, key);
                out += ": ";
                append_json_text(out, item);
            }
            out += '}';
            return;
        }
        case T::binary:
        case T::discarded:
            break;
    }
    // Binary data has no JSON form, and a discarded value is what the library's parser leaves for
    // input it rejected.
    throw std::invalid_argument("value cannot be written as JSON");
}

std::string to_json_text(const nlohmann::ordered_json& value) {
    // The string is local, so a throw never hands the caller half-written text.
    std::string out;
    append_json_text(out, value);
    return out;
}

}  // namespace orvane
