/*
 * Checks how single fields of a frame are read and written, mostly through tables with one row per
 * spelling. Reading tests build a payload of NUL-terminated fields and run a FieldReader over it;
 * writing tests fill a FieldWriter, finish the frame and look at the bytes after the header. A
 * round trip ties both sides together for doubles. The last part covers the text escapes, which
 * work on strings without a frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "codec_test_util.h"
#include "tws/codec/fields.h"

namespace tws {
namespace {

using test::INF;
using test::payload_of;

// ---------------------------------------------------------------------------------------
// Reading one field of each kind, from the gateway and from a client.

enum class Kind { int_, int_max, long_, double_, double_max, decimal, bool_ };

// The writer tells the reader which side produced the field. Rows for empty fields come with both
// sides, to show that the result depends on the kind of read and not on the sender.
struct ReadCase {
    const char* name;
    Kind kind;
    Writer writer;
    std::string text;
    double expected;  // every kind's value fits a double exactly here
};

// Brings each kind of read to a double so that one table can hold them all. That is exact for
// integers up to 2^53 = 9007199254740992, the value in the long_big row; a larger long could be
// rounded here and hide a wrong digit.
double read_one(FieldReader& r, Kind kind) {
    switch (kind) {
        case Kind::int_:
            return r.read_int();
        case Kind::int_max:
            return r.read_int_max();
        case Kind::long_:
            return static_cast<double>(r.read_long());
        case Kind::double_:
            return r.read_double();
        case Kind::double_max:
            return r.read_double_max();
        case Kind::decimal:
            return r.read_decimal();
        case Kind::bool_:
            return r.read_bool() ? 1 : 0;
    }
    // Reached only if kind holds a value outside the enum, since each enumerator returns above.
    return 0;
}

// Failures name the case, not its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class FieldReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(FieldReadTest, ReadsTheValue) {
    const auto& c = GetParam();
    const std::string payload = payload_of({c.text});
    FieldReader r(payload, c.writer);
    const double got = read_one(r, c.kind);
    ASSERT_TRUE(r.ok()) << r.error();
    // EXPECT_DOUBLE_EQ accepts neighbours up to four steps away, and the largest double is one
    // step from infinity. An expected infinity is therefore compared exactly, or the unset value
    // would pass for it.
    if (std::isinf(c.expected)) {
        EXPECT_EQ(got, c.expected);
    } else {
        EXPECT_DOUBLE_EQ(got, c.expected);
    }
    // The read must use up its one field, terminator included, and leave nothing behind.
    EXPECT_TRUE(r.at_end());
}

constexpr auto G = Writer::gateway;
constexpr auto C = Writer::client;
const double MAXD = std::numeric_limits<double>::max();

// An empty field is 0 for the plain reads and unset for the max reads and decimals, while a
// spelled-out maximum is unset in either form. 1.797693135e+308 is the maximum rounded up, so it
// overflows and is brought back to the maximum. Decimal exponents scale by tens: +5797E-1 is 5797
// / 10 = 579.7. For 1e-400 the comparison takes both 0 and the smallest subnormal.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FieldReadTest,
    ::testing::Values(
        // plain int: empty is 0 from anyone, as IB Gateway reads a public client's unset conId
        ReadCase{"int_digits", Kind::int_, G, "42", 42},
        ReadCase{"int_negative", Kind::int_, G, "-1", -1},
        ReadCase{"int_empty_gateway", Kind::int_, G, "", 0},
        ReadCase{"int_empty_client", Kind::int_, C, "", 0},
        ReadCase{"int_max_empty_client", Kind::int_max, C, "", UNSET_INT},
        ReadCase{"int_max_literal_client", Kind::int_, C, "2147483647", UNSET_INT},
        ReadCase{"int_max_literal", Kind::int_, G, "2147483647", UNSET_INT},
        ReadCase{"int_max_empty", Kind::int_max, G, "", UNSET_INT},
        ReadCase{"int_max_value", Kind::int_max, G, "5", 5},
        ReadCase{"long_big", Kind::long_, G, "9007199254740992", 9007199254740992.0},
        ReadCase{"long_empty_client", Kind::long_, C, "", 0},
        // plain double: every spelling of the max is unset, overflow too
        ReadCase{"double_zero", Kind::double_, G, "0", 0},
        ReadCase{"double_zero_point", Kind::double_, G, "0.0", 0},
        ReadCase{"double_fraction", Kind::double_, G, "100.5", 100.5},
        ReadCase{"double_exp_lower", Kind::double_, G, "1e-07", 1e-7},
        ReadCase{"double_exp_upper", Kind::double_, G, "1.0E-7", 1e-7},
        ReadCase{"double_empty_gateway", Kind::double_, G, "", 0},
        ReadCase{"double_empty_client", Kind::double_, C, "", 0},
        ReadCase{"double_max_empty_client", Kind::double_max, C, "", MAXD},
        ReadCase{"double_max_literal_client", Kind::double_, C, "1.7976931348623157E308", MAXD},
        ReadCase{"double_max_gateway_spelling", Kind::double_, G, "1.7976931348623157E308", MAXD},
        ReadCase{"double_max_exp_plus", Kind::double_, G, "1.7976931348623157e+308", MAXD},
        ReadCase{"double_max_rounded_overflows", Kind::double_, G, "1.797693135e+308", MAXD},
        ReadCase{"double_huge_overflow", Kind::double_, G, "1e400", MAXD},
        ReadCase{"double_underflow_is_tiny", Kind::double_, G, "1e-400", 0},
        ReadCase{"double_infinity", Kind::double_, G, "Infinity", INF},
        ReadCase{"double_max_empty", Kind::double_max, G, "", MAXD},
        ReadCase{"double_max_value", Kind::double_max, G, "-2.5", -2.5},
        ReadCase{"double_max_infinity", Kind::double_max, C, "Infinity", INF},
        // decimal: plain and sign-exponent forms, unset literals
        ReadCase{"decimal_plain", Kind::decimal, G, "100", 100},
        ReadCase{"decimal_fraction", Kind::decimal, G, "0.5", 0.5},
        ReadCase{"decimal_sign_exponent", Kind::decimal, C, "+100E+0", 100},
        ReadCase{"decimal_sign_exponent_fraction", Kind::decimal, C, "+5797E-1", 579.7},
        ReadCase{"decimal_negative", Kind::decimal, G, "-3", -3},
        ReadCase{"decimal_empty", Kind::decimal, G, "", UNSET_DECIMAL},
        ReadCase{"decimal_int_max", Kind::decimal, G, "2147483647", UNSET_DECIMAL},
        ReadCase{"decimal_long_max", Kind::decimal, G, "9223372036854775807", UNSET_DECIMAL},
        ReadCase{"decimal_double_max", Kind::decimal, G, "1.7976931348623157E308", UNSET_DECIMAL},
        // bool
        ReadCase{"bool_one", Kind::bool_, G, "1", 1}, ReadCase{"bool_zero", Kind::bool_, G, "0", 0},
        ReadCase{"bool_empty", Kind::bool_, C, "", 0},
        ReadCase{"bool_other_nonzero", Kind::bool_, C, "2", 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
    const char* name;
    Kind kind;
    std::string text;
};

// Failures name the case, not its bytes.
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class FieldReadErrorTest : public ::testing::TestWithParam<BadCase> {};

// A good field goes first and is skipped with raw(), so the bad one is field 2 and the message
// proves that fields are counted from one.
TEST_P(FieldReadErrorTest, FailsWithFieldNumber) {
    const auto& c = GetParam();
    const std::string payload = payload_of({"1", c.text});
    FieldReader r(payload);
    r.raw();
    read_one(r, c.kind);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("field 2: ", 0), 0u) << r.error();
    // Later reads return defaults and keep the first error.
    const std::string first = r.error();
    // The error is sticky: after a failure a caller may go on reading and check ok() once at the
    // end. These reads must not replace the first message, which names the field at fault.
    EXPECT_EQ(r.read_int(), 0);
    EXPECT_EQ(r.text(), "");
    EXPECT_EQ(r.error(), first);
}

// The limits are tried one step outside: 2147483648 and 9223372036854775808 are each the type's
// maximum plus one. Integers fail there, unlike doubles, where overflow reads as unset. Infinity
// is likewise refused for a decimal though a double accepts it. Blanks are not trimmed, and
// neither a comma nor a word is understood.
INSTANTIATE_TEST_SUITE_P(Spellings, FieldReadErrorTest,
                         ::testing::Values(BadCase{"int_with_point", Kind::int_, "1.0"},
                                           BadCase{"int_with_exponent", Kind::int_, "1e3"},
                                           BadCase{"int_text", Kind::int_, "abc"},
                                           BadCase{"int_trailing_space", Kind::int_, "12 "},
                                           BadCase{"int_too_big", Kind::int_, "2147483648"},
                                           BadCase{"int_max_text", Kind::int_max, "x"},
                                           BadCase{"long_too_big", Kind::long_,
                                                   "9223372036854775808"},
                                           BadCase{"double_text", Kind::double_, "1.2.3"},
                                           BadCase{"double_comma", Kind::double_, "1,5"},
                                           BadCase{"decimal_thousands", Kind::decimal, "1,000"},
                                           BadCase{"decimal_infinity", Kind::decimal, "Infinity"},
                                           BadCase{"bool_word", Kind::bool_, "true"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Running out of fields is an error and not a default value. at_end() is true before the failing
// read, so a caller can test for optional trailing fields without causing the error.
TEST(FieldReaderTest, MissingFieldIsAnError) {
    const std::string payload = payload_of({"9", "1"});
    FieldReader r(payload);
    r.raw();
    r.raw();
    EXPECT_TRUE(r.at_end());
    EXPECT_EQ(r.read_int(), 0);
    EXPECT_EQ(r.error(), "field 3: missing field");
}

TEST(FieldReaderTest, UnterminatedTailIsNotAField) {
    // The length 7 is needed because the text holds NULs and would otherwise end at the first. The
    // literal is cut after each \0 because a digit following it would be taken as part of the
    // octal escape.
    const std::string payload = std::string(
        "9\0"
        "1\0"
        "100",
        7);
    FieldReader r(payload);
    // Only terminated fields count: 9 and 1 do, while 100 has no NUL after it. The third raw()
    // below therefore fails instead of returning a cut-off value.
    EXPECT_EQ(r.remaining(), 2u);
    r.raw();
    r.raw();
    r.raw();
    EXPECT_FALSE(r.ok());
}

// Two terminators in a row delimit an empty field, so nothing is skipped or merged: the three
// fields stay three, and field_number() is 1 after the first read.
TEST(FieldReaderTest, EmptyFieldsCount) {
    const std::string payload = payload_of({"", "", "x"});
    FieldReader r(payload);
    EXPECT_EQ(r.remaining(), 3u);
    EXPECT_EQ(r.text(), "");
    EXPECT_EQ(r.field_number(), 1);
}

// Text read into a string kept from an earlier frame must come out as a fresh text() read,
// whatever the string held: longer, shorter, non-ASCII, or storage on the heap.
TEST(FieldReaderTest, TextIntoAKeptStringReadsAsAFreshOne) {
    // Besides plain text there is a lead byte cut off at the end, bytes that can't occur in UTF-8
    // and an encoded surrogate. The test doesn't fix how these come out, only that both ways of
    // reading agree.
    const std::string fields[] = {"",
                                  "BUY",
                                  "12345678",
                                  "123456789",
                                  "a text longer than the inline storage of a string",
                                  "caf\xc3\xa9",
                                  "DU\xc3",
                                  "\xff\xfe",
                                  "\xe2\x82\xac 1,000.00 \xed\xa0\x80"};
    const std::string kept[] = {"", "SELL", "x", "previous text on the heap, past sixteen bytes",
                                "\xc3\xa9"};
    for (const auto& field : fields) {
        for (const auto& before : kept) {
            // Read twice: the second read meets what the first left (or a failed reader).
            const std::string payload = payload_of({field});
            // Both readers run over the same payload in step, so each read_text is compared with
            // the text() at the same position.
            FieldReader fresh(payload);
            FieldReader reused(payload);
            std::string out = before;
            reused.read_text(out);
            EXPECT_EQ(out, fresh.text()) << ::testing::PrintToString(field);
            // The payload has one field, so this read fails. The string must not keep the value of
            // the read before it, or a stale field would look like a new one.
            reused.read_text(out);
            EXPECT_FALSE(reused.ok());
            EXPECT_EQ(out, fresh.text()) << "after the last field";
        }
    }
}

// ---------------------------------------------------------------------------------------
// Writing

std::string written(void (*write)(FieldWriter&)) {
    // Runs one row's calls on a new writer and returns the payload alone. The length in the frame
    // header has its own test below.
    FieldWriter w;
    write(w);
    const std::string frame = w.finish();
    return frame.substr(FRAME_HEADER_SIZE);
}

// The write member is a plain function pointer, so a row can use only a lambda without captures.
struct WriteCase {
    const char* name;
    void (*write)(FieldWriter&);
    std::string expected;  // the payload, fields joined by NUL
};

// Failures name the case, not its bytes.
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class FieldWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(FieldWriteTest, Spelling) {
    EXPECT_EQ(written(GetParam().write), GetParam().expected);
}

// The plain and max writes differ for an unset value: write_double spells out the maximum, while
// write_double_max leaves the field empty. NaN is written as unset, since the reader has no
// spelling for it here. Whole doubles have no decimal point, small ones use an exponent, and a
// decimal is written in full, so 1e20 becomes a 1 and twenty zeros.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FieldWriteTest,
    ::testing::Values(
        WriteCase{"int", [](FieldWriter& w) { w.write_int(-1).write_int(2147483647); },
                  payload_of({"-1", "2147483647"})},
        WriteCase{"int_max_unset",
                  [](FieldWriter& w) { w.write_int_max(UNSET_INT).write_int_max(3); },
                  payload_of({"", "3"})},
        WriteCase{"long_max_unset", [](FieldWriter& w) { w.write_long_max(UNSET_LONG); },
                  payload_of({""})},
        WriteCase{"double_plain",
                  [](FieldWriter& w) { w.write_double(100.5).write_double(0).write_double(150); },
                  payload_of({"100.5", "0", "150"})},
        WriteCase{"double_small", [](FieldWriter& w) { w.write_double(1e-7); },
                  payload_of({"1e-07"})},
        WriteCase{"double_unset_literal", [](FieldWriter& w) { w.write_double(UNSET_DOUBLE); },
                  payload_of({"1.7976931348623157E308"})},
        WriteCase{"double_nan_is_unset", [](FieldWriter& w) { w.write_double(std::nan("")); },
                  payload_of({"1.7976931348623157E308"})},
        WriteCase{"double_infinity",
                  [](FieldWriter& w) { w.write_double(std::numeric_limits<double>::infinity()); },
                  payload_of({"Infinity"})},
        WriteCase{"double_max_unset",
                  [](FieldWriter& w) { w.write_double_max(UNSET_DOUBLE).write_double_max(2.25); },
                  payload_of({"", "2.25"})},
        WriteCase{
            "decimal_plain",
            [](FieldWriter& w) { w.write_decimal(100).write_decimal(0.5).write_decimal(1e20); },
            payload_of({"100", "0.5", "100000000000000000000"})},
        WriteCase{"decimal_unset", [](FieldWriter& w) { w.write_decimal(UNSET_DECIMAL); },
                  payload_of({""})},
        WriteCase{"bool", [](FieldWriter& w) { w.write_bool(true).write_bool(false); },
                  payload_of({"1", "0"})},
        WriteCase{"tag_values",
                  [](FieldWriter& w) {
                      // Each pair ends in a semicolon, the last one too. An empty list still
                      // writes one empty field, which keeps the fields after it in place.
                      w.write_tag_values({{"a", "1"}, {"b", "x y"}}).write_tag_values({});
                  },
                  payload_of({"a=1;b=x y;", ""})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FieldWriterTest, FinishFillsTheLengthAndResets) {
    FieldWriter w;
    w.text("71").write_int(2).write_int(7).text("");
    EXPECT_EQ(w.fields(), 4);
    // The length counts the payload with its terminators but not itself: 3 + 2 + 2 + 1 = 8, sent
    // as four bytes with the highest first, which makes 12 in all. The literal is split after \x08
    // because the digits 71 would otherwise join the hex escape.
    EXPECT_EQ(w.finish(), std::string("\x00\x00\x00\x08"
                                      "71\0"
                                      "2\0"
                                      "7\0"
                                      "\0",
                                      12));
    // finish() leaves the writer empty, so the same object can build the next frame.
    EXPECT_EQ(w.fields(), 0);
    EXPECT_EQ(w.payload_size(), 0u);
}

// Text outside ASCII only clears a flag and leaves the decision to the caller, with tab, LF and CR
// still counted as printable. A NUL is an error, because it would end the field early and shift
// those after it.
TEST(FieldWriterTest, NonAsciiTextIsFlagged) {
    FieldWriter ok;
    ok.text("tab\tLF\nCR\r ~");
    EXPECT_TRUE(ok.printable_ascii());
    FieldWriter bad;
    bad.text("caf\xC3\xA9");
    EXPECT_FALSE(bad.printable_ascii());
    EXPECT_TRUE(bad.error().empty());
    FieldWriter nul;
    nul.text("a").text(std::string("b\0c", 3));
    EXPECT_EQ(nul.error(), "field 2 holds a NUL byte");
}

// Whatever the writer produces for a double, the reader gives back the same value.
TEST(FieldWriterTest, DoublesRoundTrip) {
    // The list takes in the smallest subnormal, 5e-324, and values such as 1.0 / 3 that need up to
    // 17 digits to come back exactly. Zero and minus zero compare equal, so a lost sign would not
    // be noticed.
    const double values[] = {0.0,          -0.0,
                             1.0,          -1.0,
                             0.1,          1.0 / 3,
                             123456.789,   1e-300,
                             5e-324,       1e300,
                             -2.5e-7,      4503599627370497.0,
                             UNSET_DOUBLE, std::numeric_limits<double>::infinity()};
    for (const double v : values) {
        FieldWriter w;
        // A decimal can't be read back from Infinity, so 1.5 stands in for that value. For
        // UNSET_DOUBLE the decimal check also needs UNSET_DECIMAL to be the same number.
        w.write_double(v).write_double_max(v).write_decimal(std::isinf(v) ? 1.5 : v);
        const std::string frame = w.finish();
        FieldReader r(std::string_view(frame).substr(FRAME_HEADER_SIZE));
        // Compared exactly, without the tolerance of EXPECT_DOUBLE_EQ, because a difference in the
        // last bit would already break the round trip.
        EXPECT_EQ(r.read_double(), v);
        EXPECT_EQ(r.read_double_max(), v);
        EXPECT_EQ(r.read_decimal(), std::isinf(v) ? 1.5 : v);
        EXPECT_TRUE(r.ok()) << r.error();
    }
}

// ---------------------------------------------------------------------------------------
// \uXXXX escapes

struct EscapeCase {
    const char* name;
    std::string utf8;
    std::string escaped;
};

// Failures name the case, not its bytes.
void PrintTo(const EscapeCase& c, std::ostream* os) {
    *os << c.name;
}

class UnicodeEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

// Each row is checked in both directions, so escaping must lose nothing and unescaping must give
// back the exact bytes.
TEST_P(UnicodeEscapeTest, BothWays) {
    EXPECT_EQ(escape_unicode(GetParam().utf8), GetParam().escaped);
    EXPECT_EQ(unescape_unicode(GetParam().escaped), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UnicodeEscapeTest,
    ::testing::Values(EscapeCase{"ascii", "Order rejected", "Order rejected"},
                      EscapeCase{"two_byte", "Soci\xC3\xA9t\xC3\xA9", "Soci\\u00e9t\\u00e9"},
                      EscapeCase{"three_byte",
                                 "\xE2\x82\xAC"
                                 "5",
                                 "\\u20ac5"},
                      EscapeCase{"astral_pair", "\xF0\x9F\x98\x80", "\\ud83d\\ude00"},
                      EscapeCase{"literal_backslash_u", "C:\\users", "C:\\u005cusers"},
                      EscapeCase{"other_backslash", "a\\b", "a\\b"},
                      EscapeCase{"control_chars", std::string("a\0b\x01\tc\n", 7),
                                 "a\\u0000b\\u0001\tc\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Too few digits or digits that aren't hex leave the text as it was, without an error.
TEST(UnicodeEscapeTest, MalformedEscapesStayText) {
    EXPECT_EQ(unescape_unicode("\\u12"), "\\u12");
    EXPECT_EQ(unescape_unicode("\\uZZZZ"), "\\uZZZZ");
    // Half a surrogate pair is a well-formed escape but not a character, so it becomes U+FFFD, the
    // three bytes EF BF BD, and the text after it is kept.
    EXPECT_EQ(unescape_unicode("\\ud83d alone"), "\xEF\xBF\xBD alone");
    EXPECT_EQ(unescape_unicode("\\u0041\\u0042"), "AB");
}

}  // namespace
}  // namespace tws
