#pragma once
// Field reader and writer for one frame's payload of NUL-terminated fields.
//
// The reader never throws: the first failure is kept (with the field number, counting the
// message id as field 1) and every later read returns a default value. A decoder reads all
// its fields, then checks ok() once.

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "tws/codec/number_text.h"
#include "tws/codec/types.h"

namespace tws {

// Who wrote the fields being read. Numbers read alike from both, as IB Gateway reads them: an
// empty plain field is 0 (public clients send unset conId, strike, parentId... as empty text
// where IB's reference client sends 0), an empty "max-style" field is unset.
enum class Writer { gateway, client };

class FieldReader {
  public:
    explicit FieldReader(std::string_view payload, Writer writer = Writer::gateway);

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // Fields left; an unterminated tail is not a field.
    std::size_t remaining() const;
    bool at_end() const { return !has_fields(1); }
    // At least n fields left; looks no further than the nth.
    bool has_fields(std::size_t n) const;
    // Number of the last field read (1 = message id).
    int field_number() const { return field_; }

    // Raw next field; sets the error "missing field" when none is left.
    std::string_view raw();
    // The next field as valid UTF-8: each broken sequence becomes U+FFFD.
    std::string text();
    // The same text into `out`, reusing its storage: a message decoded again and again into the
    // same object then builds no strings.
    void read_text(std::string& out);
    // Plain int: empty reads 0, any spelling of 2147483647 is the literal.
    int read_int();
    // "Max-style" int: empty reads UNSET_INT.
    int read_int_max();
    long long read_long();
    // Plain double: empty reads 0; >= 1.7976931e308 or overflow reads UNSET_DOUBLE.
    double read_double();
    // "Max-style" double: empty reads UNSET_DOUBLE.
    double read_double_max();
    // Decimal quantity: plain or sign-exponent form; empty or a max literal is unset.
    Decimal read_decimal();
    // 1/0; empty reads false, any other non-zero int reads true.
    bool read_bool();
    // A count of items, checked against the fields left (each item takes at least
    // fieldsPerItem fields), so a bad count cannot make a decoder allocate or loop wildly;
    // 0 once the reader has failed.
    int read_count(int fieldsPerItem);

    // Marks the reader failed with a decoder's own reason (e.g. a count out of range).
    void fail(std::string why);

  private:
    // The general paths: every field the inline fast paths below refuse, errors included.
    std::string_view raw_slow();
    void text_slow(std::string_view f, std::string& out);
    int int_slow(std::string_view f, int empty);
    long long long_slow(std::string_view f);
    double double_slow(std::string_view f, double empty);
    Decimal decimal_slow(std::string_view f);
    bool bool_slow(std::string_view f);

    std::string_view payload_;
    std::size_t pos_ = 0;
    int field_ = 0;
    Writer writer_;
    std::string error_;
};

// The hot paths, inline so that every decoder gets them without a call: a field that ends
// within the next eight bytes, and numbers in the gateway's usual spelling.
static_assert(std::endian::native == std::endian::little, "the field scan reads words");

inline std::string_view FieldReader::raw() {
    if (ok() && payload_.size() - pos_ >= 8) {
        const char* const first = payload_.data() + pos_;
        std::uint64_t w;
        std::memcpy(&w, first, sizeof w);
        // The lowest byte flagged is the first NUL (flags above it may be false, never below).
        if (const std::uint64_t zero = (w - 0x0101010101010101ULL) & ~w & 0x8080808080808080ULL) {
            const auto length = static_cast<std::size_t>(std::countr_zero(zero) / 8);
            ++field_;
            pos_ += length + 1;
            return {first, length};
        }
    }
    return raw_slow();
}

inline void FieldReader::read_text(std::string& out) {
    const std::string_view f = raw();
    // Most text fields of an order are empty, the others short ASCII.
    if (f.empty()) {
        out.clear();
        return;
    }
    if (f.size() <= 8) {
        unsigned char high = 0;
        for (const char c : f) high |= static_cast<unsigned char>(c);
        if (high < 0x80 && f.size() <= out.capacity()) {
            out.resize(f.size());
            std::memcpy(out.data(), f.data(), f.size());
            return;
        }
    }
    text_slow(f, out);
}

inline int FieldReader::read_int() {
    const std::string_view f = raw();
    long long v = 0;
    if (number_text::parse_short_integer(f, v) && v >= std::numeric_limits<int>::min() &&
        v <= std::numeric_limits<int>::max()) {
        return static_cast<int>(v);
    }
    return int_slow(f, 0);
}

inline int FieldReader::read_int_max() {
    const std::string_view f = raw();
    long long v = 0;
    if (number_text::parse_short_integer(f, v) && v >= std::numeric_limits<int>::min() &&
        v <= std::numeric_limits<int>::max()) {
        return static_cast<int>(v);
    }
    return int_slow(f, UNSET_INT);
}

inline long long FieldReader::read_long() {
    const std::string_view f = raw();
    long long v = 0;
    return number_text::parse_short_integer(f, v) ? v : long_slow(f);
}

inline double FieldReader::read_double() {
    const std::string_view f = raw();
    double v = 0.0;
    return number_text::parse_plain_decimal(f, v) ? v : double_slow(f, 0.0);
}

inline double FieldReader::read_double_max() {
    const std::string_view f = raw();
    double v = 0.0;
    return number_text::parse_plain_decimal(f, v) ? v : double_slow(f, UNSET_DOUBLE);
}

inline Decimal FieldReader::read_decimal() {
    const std::string_view f = raw();
    double v = 0.0;
    // "2147483647" is the gateway's unset quantity: the general path knows it.
    if (number_text::parse_plain_decimal(f, v) && !(v == 2147483647.0 && f.size() == 10)) {
        return v;
    }
    return decimal_slow(f);
}

inline bool FieldReader::read_bool() {
    const std::string_view f = raw();
    long long v = 0;
    return number_text::parse_short_integer(f, v) ? v != 0 : bool_slow(f);
}

// Appends fields to a frame; finish() fills in the length prefix.
class FieldWriter {
  public:
    FieldWriter();

    FieldWriter& text(std::string_view value);
    FieldWriter& write_int(long long value);  // digits only, UNSET_INT written as its digits
    FieldWriter& write_int_max(int value);    // UNSET_INT written as an empty field
    FieldWriter& write_long_max(long long value);
    // Shortest round-trip text; UNSET_DOUBLE as "1.7976931348623157E308", +inf as
    // "Infinity", NaN as unset.
    FieldWriter& write_double(double value);
    FieldWriter& write_double_max(double value);  // unset (or NaN) as an empty field
    FieldWriter& write_decimal(Decimal value);    // plain decimal, unset as an empty field
    FieldWriter& write_bool(bool value);
    FieldWriter& write_tag_values(const TagValueList& list);  // "tag=value;tag=value;"

    // False once a text field held something outside printable ASCII (tab, LF, CR allowed);
    // clients must not send such a frame.
    bool printable_ascii() const { return printable_ascii_; }
    // Set when a text field held a NUL byte, which no frame can carry.
    const std::string& error() const { return error_; }
    int fields() const { return fields_; }
    std::size_t payload_size() const { return buffer_.size() - 4; }

    // The frame (length prefix + payload); the writer is left empty.
    std::string finish();

  private:
    std::string buffer_;
    int fields_ = 0;
    bool printable_ascii_ = true;
    std::string error_;
};

// Texts of ERR_MSG, the advanced-reject JSON and CONTRACT_DATA longName: the gateway
// writes non-ASCII as \uXXXX (UTF-16 units), the client turns them back into UTF-8. Both give
// valid UTF-8 text whatever they are handed: broken sequences and lone surrogates become U+FFFD.
std::string escape_unicode(std::string_view utf8);
std::string unescape_unicode(std::string_view text);

}  // namespace tws
