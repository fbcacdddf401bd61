#include "bridge/core/text.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "bridge/core/json_text.h"

namespace orvane {
namespace {

// Length of the UTF-8 sequence that starts at text[i]; 1 when the bytes there do not form one.
std::size_t sequence_length(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t len = lead < 0x80             ? 1
                      : (lead & 0xE0) == 0xC0 ? 2
                      : (lead & 0xF0) == 0xE0 ? 3
                      : (lead & 0xF8) == 0xF0 ? 4
                                              : 1;
    if (i + len > text.size()) return 1;
    for (std::size_t k = 1; k < len; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
    }
    return len;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::string cut_text(std::string_view text, std::size_t max_chars) {
    std::size_t i = 0;
    for (std::size_t chars = 0; chars < max_chars && i < text.size(); ++chars) {
        i += sequence_length(text, i);
    }
    return std::string(text.substr(0, i));
}

std::string trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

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
    if (ec != std::errc{} || end != trimmed.data() + trimmed.size()) return std::nullopt;
    return value;
}

std::string json_failure_text(const std::exception& e) {
    std::string_view what = e.what();
    if (what.starts_with("[json.")) {
        if (const auto end = what.find("] "); end != std::string_view::npos) {
            what.remove_prefix(end + 2);
        }
    }
    return std::string(what);
}

std::optional<long long> whole_number(const nlohmann::ordered_json& v, long long lo, long long hi) {
    long long n;
    if (v.is_number_integer()) {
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
        n = static_cast<long long>(d);
    } else {
        return std::nullopt;
    }
    if (n < lo || n > hi) return std::nullopt;
    return n;
}

std::optional<long long> read_whole_number(const nlohmann::ordered_json& value) {
    if (!value.is_string()) return whole_number(value);
    const std::string text = trim(value.get_ref<const std::string&>());
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '+') return std::nullopt;
    long long n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return n;
}

std::optional<double> read_number(const nlohmann::ordered_json& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) return parse_double(value.get_ref<const std::string&>());
    return std::nullopt;
}

}  // namespace orvane
