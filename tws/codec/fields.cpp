#include "tws/codec/fields.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "tws/codec/frame.h"
#include "tws/codec/number_text.h"
#include "tws/codec/utf8.h"

namespace tws {

namespace {

using number_text::parse_plain_decimal;
using number_text::parse_short_integer;

bool parse_integer(std::string_view s, long long& out) {
    if (s.empty()) return false;
    if (parse_short_integer(s, out)) return true;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(first, last, out);
    return ec == std::errc{} && ptr == last;
}

// Any decimal or exponent spelling, "Infinity", an optional leading '+' (the sign-exponent
// decimal form "+5797E-1"). Overflow to +infinity reads as the largest double, which is how
// "1.797693135e+308" (a rounded-up unset marker) must be read.
bool parse_floating(std::string_view s, double& out) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    if (s == "Infinity" || s == "inf" || s == "INF") {
        out = std::numeric_limits<double>::infinity();
        return true;
    }
    if (s == "-Infinity" || s == "-inf" || s == "-INF") {
        out = -std::numeric_limits<double>::infinity();
        return true;
    }
    const char* first = s.data();
    const char* last = s.data() + s.size();
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ptr != last) return false;
    if (ec == std::errc::result_out_of_range) {
        // Tell overflow from underflow; strtod answers HUGE_VAL or a tiny value.
        const std::string copy(s);
        const double v = std::strtod(copy.c_str(), nullptr);
        if (std::isinf(v)) {
            out = v > 0 ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max();
        } else {
            out = v;
        }
        return true;
    }
    if (ec != std::errc{}) return false;
    out = value;
    return true;
}

std::string quoted(std::string_view s) {
    constexpr std::size_t kMax = 40;
    std::string out = "'";
    out.append(s.substr(0, kMax));
    if (s.size() > kMax) out += "...";
    out += "'";
    return out;
}

bool is_max_decimal_literal(std::string_view s) {
    return s == "2147483647" || s == "9223372036854775807" || s == UNSET_DOUBLE_TEXT;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// FieldReader

FieldReader::FieldReader(std::string_view payload, Writer writer)
    : payload_(payload), writer_(writer) {}

namespace {

// NUL bytes (field ends) in text, eight bytes at a time, stopping once `enough` are found.
std::size_t count_field_ends(std::string_view text, std::size_t enough) {
    constexpr std::uint64_t LOW7 = 0x7F7F7F7F7F7F7F7FULL;
    const char* p = text.data();
    const char* const last = p + text.size();
    std::size_t n = 0;
    for (; last - p >= 8 && n < enough; p += 8) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        // A byte's top bit ends up clear exactly when the byte is 0; no carry crosses bytes.
        const std::uint64_t nonzero = ((w & LOW7) + LOW7) | w | LOW7;
        n += static_cast<std::size_t>(std::popcount(~nonzero));
    }
    for (; p != last && n < enough; ++p) n += *p == '\0';
    return n;
}

}  // namespace

bool FieldReader::has_fields(std::size_t n) const {
    if (n == 0) return true;
    // Every field takes at least its NUL: a count too large for the bytes left needs no look.
    if (n > payload_.size() - pos_) return false;
    return count_field_ends(payload_.substr(pos_), n) >= n;
}

std::size_t FieldReader::remaining() const {
    return count_field_ends(payload_.substr(std::min(pos_, payload_.size())),
                            std::numeric_limits<std::size_t>::max());
}

void FieldReader::fail(std::string why) {
    if (!error_.empty()) return;
    error_ = "field " + std::to_string(field_) + ": " + why;
}

std::string_view FieldReader::raw_slow() {
    if (!ok()) return {};
    ++field_;
    const char* const first = payload_.data() + pos_;
    const char* const last = payload_.data() + payload_.size();
    const char* p = first;
    // Eight bytes at a time: the lowest byte flagged here is the first NUL (flags above it may
    // be false, never below).
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;
    for (; last - p >= 8; p += 8) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        if (const std::uint64_t zero = (w - ONES) & ~w & HIGHS) {
            p += std::countr_zero(zero) / 8;
            pos_ = static_cast<std::size_t>(p - payload_.data()) + 1;
            return {first, static_cast<std::size_t>(p - first)};
        }
    }
    while (p != last && *p != '\0') ++p;
    if (p == last) {
        fail("missing field");
        return {};
    }
    pos_ = static_cast<std::size_t>(p - payload_.data()) + 1;
    return {first, static_cast<std::size_t>(p - first)};
}

// Every text the system takes from the wire is made valid UTF-8 here, so that one stray byte in
// an error message can never make a report or a heartbeat unwritable further on.
std::string FieldReader::text() {
    const std::string_view f = raw();
    // Most text fields of an order are empty.
    return f.empty() ? std::string() : utf8::make_valid(f);
}

void FieldReader::text_slow(std::string_view f, std::string& out) {
    if (utf8::is_valid(f)) {
        out.assign(f.data(), f.size());
    } else {
        out = utf8::make_valid(f);
    }
}

int FieldReader::read_count(int fieldsPerItem) {
    const int n = read_int();
    if (!ok()) return 0;
    if (n < 0) {
        fail("negative count " + std::to_string(n));
        return 0;
    }
    if (!has_fields(static_cast<std::size_t>(n) * static_cast<std::size_t>(fieldsPerItem))) {
        fail("count " + std::to_string(n) + " exceeds the fields left");
        return 0;
    }
    return n;
}

int FieldReader::int_slow(std::string_view f, int empty) {
    if (!ok()) return 0;
    if (f.empty()) return empty;
    long long v = 0;
    if (!parse_integer(f, v)) {
        fail(quoted(f) + " is not an integer");
        return 0;
    }
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        fail(quoted(f) + " is out of range");
        return 0;
    }
    return static_cast<int>(v);
}

long long FieldReader::long_slow(std::string_view f) {
    if (!ok()) return 0;
    if (f.empty()) return 0;
    long long v = 0;
    if (!parse_integer(f, v)) {
        fail(quoted(f) + " is not an integer");
        return 0;
    }
    return v;
}

double FieldReader::double_slow(std::string_view f, double empty) {
    if (!ok()) return 0.0;
    if (f.empty()) return empty;
    double v = 0.0;
    if (f == UNSET_DOUBLE_TEXT) return UNSET_DOUBLE;  // what the general reader would give
    if (!parse_floating(f, v)) {
        fail(quoted(f) + " is not a number");
        return 0.0;
    }
    if (v >= 1.7976931e308 && !std::isinf(v)) return UNSET_DOUBLE;
    return v;
}

Decimal FieldReader::decimal_slow(std::string_view f) {
    if (!ok()) return 0;
    if (f.empty() || is_max_decimal_literal(f)) return UNSET_DECIMAL;
    double v = 0.0;
    if (!parse_floating(f, v) || std::isinf(v) || std::isnan(v)) {
        fail(quoted(f) + " is not a decimal");
        return 0;
    }
    if (v >= 1.7976931e308) return UNSET_DECIMAL;
    return v;
}

bool FieldReader::bool_slow(std::string_view f) {
    if (!ok() || f.empty()) return false;
    long long v = 0;
    if (!parse_integer(f, v)) {
        fail(quoted(f) + " is not a boolean");
        return false;
    }
    return v != 0;
}

// ---------------------------------------------------------------------------------------
// FieldWriter

FieldWriter::FieldWriter() : buffer_(FRAME_HEADER_SIZE, '\0') {}

FieldWriter& FieldWriter::text(std::string_view value) {
    ++fields_;
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0 && error_.empty()) {
            error_ = "field " + std::to_string(fields_) + " holds a NUL byte";
        }
        if (!(u >= 0x20 && u <= 0x7E) && c != '\t' && c != '\n' && c != '\r') {
            printable_ascii_ = false;
        }
    }
    buffer_.append(value);
    buffer_.push_back('\0');
    return *this;
}

FieldWriter& FieldWriter::write_int(long long value) {
    char buf[24];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    return text(std::string_view(buf, static_cast<std::size_t>(ptr - buf)));
}

FieldWriter& FieldWriter::write_int_max(int value) {
    return value == UNSET_INT ? text({}) : write_int(value);
}

FieldWriter& FieldWriter::write_long_max(long long value) {
    return value == UNSET_LONG ? text({}) : write_int(value);
}

FieldWriter& FieldWriter::write_double(double value) {
    if (std::isnan(value) || is_unset(value)) return text(UNSET_DOUBLE_TEXT);
    if (std::isinf(value)) return text(value > 0 ? "Infinity" : "-Infinity");
    char buf[40];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    return text(std::string_view(buf, static_cast<std::size_t>(ptr - buf)));
}

FieldWriter& FieldWriter::write_double_max(double value) {
    if (std::isnan(value) || is_unset(value)) return text({});
    return write_double(value);
}

FieldWriter& FieldWriter::write_decimal(Decimal value) {
    if (std::isnan(value) || std::isinf(value) || value >= 1.7976931e308) return text({});
    // Plain notation (never an exponent): every reference reader parses it.
    char buf[400];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    (void)ec;
    return text(std::string_view(buf, static_cast<std::size_t>(ptr - buf)));
}

FieldWriter& FieldWriter::write_bool(bool value) {
    return text(value ? "1" : "0");
}

FieldWriter& FieldWriter::write_tag_values(const TagValueList& list) {
    std::string s;
    for (const auto& tv : list) {
        s += tv.tag;
        s += '=';
        s += tv.value;
        s += ';';
    }
    return text(s);
}

std::string FieldWriter::finish() {
    put_frame_length(buffer_.data(),
                     static_cast<std::uint32_t>(buffer_.size() - FRAME_HEADER_SIZE));
    std::string out = std::move(buffer_);
    buffer_.assign(FRAME_HEADER_SIZE, '\0');
    fields_ = 0;
    printable_ascii_ = true;
    error_.clear();
    return out;
}

// ---------------------------------------------------------------------------------------
// \uXXXX escapes

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads "\uXXXX" at s[i]; -1 when it is not one.
int read_unit(std::string_view s, std::size_t i) {
    if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
    int v = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const int h = hex_value(s[k]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

}  // namespace

std::string escape_unicode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'u') {
            // A literal backslash-u would be read back as an escape.
            utf8::append_u_escape(out, '\\');
            ++i;
            continue;
        }
        // A broken sequence travels as U+FFFD: the reader could not tell its bytes apart from
        // text anyway.
        const utf8::Step step = utf8::decode(text, i);
        i += step.length;
        const char32_t cp = step.cp;
        // Control characters (a NUL above all) cannot travel as they are.
        if (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') {
            utf8::append_u_escape(out, cp);
        } else if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else {
            utf8::append_u_escapes(out, cp);
        }
    }
    return out;
}

std::string unescape_unicode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const int unit = read_unit(text, i);
        if (unit < 0) {
            out.push_back(text[i]);
            ++i;
            continue;
        }
        i += 6;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int low = read_unit(text, i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 6;
                utf8::append(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                      (static_cast<char32_t>(low) - 0xDC00));
                continue;
            }
            utf8::append(out, utf8::REPLACEMENT);
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            utf8::append(out, utf8::REPLACEMENT);
        } else {
            utf8::append(out, static_cast<char32_t>(unit));
        }
    }
    // Bytes outside the escapes come as they were sent; they too must be text.
    utf8::make_valid_in_place(out);
    return out;
}

}  // namespace tws
