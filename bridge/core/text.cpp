/*
 * Edits text at the byte level and converts JSON values to text or numbers. The number readers
 * give nullopt instead of a partial result: text is trimmed first, because from_chars skips no
 * blanks, and must then be consumed to its end. read_whole_number passes non-strings to
 * whole_number, and read_number passes strings to parse_double. The functions share no changing
 * state.
 */
#include "bridge/core/text.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "bridge/core/json_text.h"
#include "tws/codec/utf8.h"

namespace orvane {
namespace {

// Compared directly rather than with std::isspace, which depends on the locale and is undefined
// for negative char values.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Unicode's other spaces, as UTF-8, and the invisible characters that come along when a token
// is copied from a web page or a chat (zero-width space, byte-order mark): pasted at an end,
// they would be sent with the token and get it refused for good.
constexpr std::string_view kWideBlanks[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\x8B", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
    "\xE2\x81\x9F", "\xE3\x80\x80", "\xEF\xBB\xBF"};

// The length of the blank at the front (back) of text; 0 when there is none.
std::size_t blank_at_front(std::string_view text) {
    if (!text.empty() && is_blank(text.front())) return 1;
    for (std::string_view b : kWideBlanks) {
        if (text.starts_with(b)) return b.size();
    }
    return 0;
}

std::size_t blank_at_back(std::string_view text) {
    if (!text.empty() && is_blank(text.back())) return 1;
    // Each entry starts with a UTF-8 lead byte, so a match here is a whole character, never the
    // tail of a longer valid one.
    for (std::string_view b : kWideBlanks) {
        if (text.ends_with(b)) return b.size();
    }
    return 0;
}

}  // namespace

std::string cut_text(std::string_view text, std::size_t max_chars) {
    std::size_t i = 0;
    for (std::size_t chars = 0; chars < max_chars && i < text.size(); ++chars) {
        // Steps by whole characters: "aéb" cut to 2 moves i to 1, then 3, keeping both bytes of é.
        i += tws::utf8::decode(text, i).length;
    }
    return std::string(text.substr(0, i));
}

// Each turn removes one blank, so mixed runs of ASCII and wide blanks go too. Text of blanks alone
// is emptied by the first loop.
std::string trim(std::string_view text) {
    while (const std::size_t n = blank_at_front(text)) text.remove_prefix(n);
    while (const std::size_t n = blank_at_back(text)) text.remove_suffix(n);
    return std::string(text);
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Bytes of multi-byte UTF-8 characters lie outside a to z, so they pass intact.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The string "7" and the number 7 give the same text, so an id compares equal in either form; the
// double 7.0 gives "7.0", which differs.
std::string value_text(const nlohmann::ordered_json& value) {
    if (value.is_string()) return value.get<std::string>();
    return to_json_text(value);
}

bool is_empty_value(const nlohmann::ordered_json& value) {
    switch (value.type()) {
        case nlohmann::ordered_json::value_t::null:
            return true;
        case nlohmann::ordered_json::value_t::boolean:
            return !value.get<bool>();
        case nlohmann::ordered_json::value_t::number_integer:
        case nlohmann::ordered_json::value_t::number_unsigned:
        case nlohmann::ordered_json::value_t::number_float:
            // -0.0 counts as empty, NaN does not.
            return value.get<double>() == 0.0;
        case nlohmann::ordered_json::value_t::string:
            return value.get_ref<const std::string&>().empty();
        case nlohmann::ordered_json::value_t::array:
        case nlohmann::ordered_json::value_t::object:
            return value.empty();
        default:
            return false;
    }
}

std::optional<double> parse_double(std::string_view text) {
    const std::string trimmed = trim(text);
    if (trimmed.empty()) return std::nullopt;
    double value = 0.0;
    auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    // "1.5x" stops at the x and "1e999" is out of range; both are refused. from_chars also reads
    // "inf" and "nan", so a result need not be finite.
    if (ec != std::errc{} || end != trimmed.data() + trimmed.size()) return std::nullopt;
    return value;
}

std::optional<long long> whole_number(const nlohmann::ordered_json& v, long long lo, long long hi) {
    long long n;
    if (v.is_number_integer()) {
        // is_number_integer holds for unsigned values too. Without this test 2^64-1 would turn
        // into -1 below and pass the default range.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(hi)) {
            return std::nullopt;
        }
        n = v.get<long long>();
    } else if (v.is_number_float()) {
        const double d = v.get<double>();
        // 2^63 itself does not fit; every double below it that has no fraction does.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9.2233720368547758e18 ||
            d >= 9.2233720368547758e18 || d < static_cast<double>(lo) ||
            d > static_cast<double>(hi)) {
            return std::nullopt;
        }
        // Converting a double outside the range of long long is undefined, so the range test has
        // to come first.
        n = static_cast<long long>(d);
    } else {
        return std::nullopt;
    }
    // Repeated in exact integers, since large limits round as doubles: with lo = 2^53+1 the double
    // test lets 2^53 through, and this one refuses it.
    if (n < lo || n > hi) return std::nullopt;
    return n;
}

std::optional<long long> read_whole_number(const nlohmann::ordered_json& value) {
    if (!value.is_string()) return whole_number(value);
    const std::string text = trim(value.get_ref<const std::string&>());
    std::string_view digits = text;
    // from_chars reads a leading minus but no plus, so "+42" is read as "42".
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '+') return std::nullopt;
    long long n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The text "12.0" stops at the point and is refused, though the JSON number 12.0 is accepted
    // as 12. Digits too large for long long fail through ec.
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return n;
}

std::optional<double> read_number(const nlohmann::ordered_json& value) {
    // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) return parse_double(value.get_ref<const std::string&>());
    return std::nullopt;
}

}  // namespace orvane
