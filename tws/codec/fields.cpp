#include "tws/codec/fields.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "tws/codec/frame.h"
#include "tws/codec/utf8.h"

namespace tws {

namespace {

bool parse_integer(std::string_view s, long long& out) {
    if (s.empty()) return false;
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
            out = v > 0 ? std::numeric_limits<double>::max()
                        : -std::numeric_limits<double>::max();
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

std::size_t FieldReader::remaining() const {
    std::size_t n = 0;
    for (std::size_t i = pos_; i < payload_.size(); ++i) {
        if (payload_[i] == '\0') ++n;
    }
    return n;
}

void FieldReader::fail(std::string why) {
    if (!error_.empty()) return;
    error_ = "field " + std::to_string(field_) + ": " + why;
}

std::string_view FieldReader::raw() {
    if (!ok()) return {};
    const std::size_t end = payload_.find('\0', pos_);
    ++field_;
    if (end == std::string_view::npos) {
        fail("missing field");
        return {};
    }
    std::string_view f = payload_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return f;
}

// Every text the system takes from the wire is made valid UTF-8 here, so that one stray byte in
// an error message can never make a report or a heartbeat unwritable further on.
std::string FieldReader::text() { return utf8::make_valid(raw()); }

int FieldReader::read_int() {
    const std::string_view f = raw();
    if (!ok()) return 0;
    if (f.empty()) return 0;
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

int FieldReader::read_int_max() {
    const std::string_view f = raw();
    if (!ok()) return 0;
    if (f.empty()) return UNSET_INT;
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

long long FieldReader::read_long() {
    const std::string_view f = raw();
    if (!ok()) return 0;
    if (f.empty()) return 0;
    long long v = 0;
    if (!parse_integer(f, v)) {
        fail(quoted(f) + " is not an integer");
        return 0;
    }
    return v;
}

double FieldReader::read_double() {
    const std::string_view f = raw();
    if (!ok()) return 0.0;
    if (f.empty()) return 0.0;
    double v = 0.0;
    if (!parse_floating(f, v)) {
        fail(quoted(f) + " is not a number");
        return 0.0;
    }
    if (v >= 1.7976931e308 && !std::isinf(v)) return UNSET_DOUBLE;
    return v;
}

double FieldReader::read_double_max() {
    const std::string_view f = raw();
    if (!ok()) return 0.0;
    if (f.empty()) return UNSET_DOUBLE;
    double v = 0.0;
    if (!parse_floating(f, v)) {
        fail(quoted(f) + " is not a number");
        return 0.0;
    }
    if (v >= 1.7976931e308 && !std::isinf(v)) return UNSET_DOUBLE;
    return v;
}

Decimal FieldReader::read_decimal() {
    const std::string_view f = raw();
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

bool FieldReader::read_bool() {
    const std::string_view f = raw();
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

FieldWriter& FieldWriter::write_bool(bool value) { return text(value ? "1" : "0"); }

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
    put_frame_length(buffer_.data(), static_cast<std::uint32_t>(buffer_.size() - FRAME_HEADER_SIZE));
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
