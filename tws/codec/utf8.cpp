#include "tws/codec/utf8.h"

#include <cstdint>
#include <cstring>

namespace tws::utf8 {

// at must be less than text.size(), as the first byte is read unchecked. For a broken sequence the
// length covers just the bytes accepted so far, so the byte that broke it is decoded afresh: E2 41
// gives length 1, then 'A'.
Step decode(std::string_view text, std::size_t at) {
    const auto b0 = static_cast<unsigned char>(text[at]);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t len;
    char32_t cp;
    // Bounds of the second byte: they rule out overlong forms, surrogates and values past
    // U+10FFFF before the sequence is read on, so a broken sequence ends where it breaks.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // Callers advance by the length of this default Step, so it must not be zero or their
        // loops would not end.
        return {};
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (at + k >= text.size()) return {REPLACEMENT, k, false};
        const auto b = static_cast<unsigned char>(text[at + k]);
        const unsigned char min = k == 1 ? lo : 0x80;
        const unsigned char max = k == 1 ? hi : 0xBF;
        if (b < min || b > max) return {REPLACEMENT, k, false};
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, len, true};
}

namespace {

// Length of the leading run of ASCII bytes, eight at a time.
std::size_t ascii_prefix(std::string_view text) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        // memcpy avoids a misaligned read. The mask tests the top bit of all eight bytes, so byte
        // order does not matter; the loop below then finds the exact position.
        std::memcpy(&w, text.data() + i, sizeof w);
        if (w & 0x8080808080808080ULL) break;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return i;
}

}  // namespace

bool is_valid(std::string_view text) {
    for (std::size_t i = ascii_prefix(text); i < text.size();) {
        const Step s = decode(text, i);
        if (!s.valid) return false;
        i += s.length;
    }
    return true;
}

std::string make_valid(std::string_view text) {
    // Gateway texts are nearly always ASCII: taken whole up to the first byte that is not.
    std::size_t i = ascii_prefix(text);
    if (i == text.size()) return std::string(text);
    std::string out;
    // A starting size, not a limit: REPLACEMENT can take more bytes than the broken sequence it
    // stands in for.
    out.reserve(text.size());
    out.append(text.substr(0, i));
    while (i < text.size()) {
        const Step s = decode(text, i);
        if (s.valid) {
            out.append(text, i, s.length);
        } else {
            append(out, REPLACEMENT);
        }
        i += s.length;
    }
    return out;
}

void make_valid_in_place(std::string& text) {
    // Checking first leaves a valid string untouched and avoids building a copy.
    if (!is_valid(text)) text = make_valid(text);
}

void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void append_u_escape(std::string& out, char32_t unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    // Emits four hex digits from the low 16 bits only, so larger code points must be split first.
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
}

void append_u_escapes(std::string& out, char32_t cp) {
    if (cp < 0x10000) {
        append_u_escape(out, cp);
        return;
    }
    // Splits into a surrogate pair: U+1F600 gives v = 0xF600, hence D83D and DE00.
    const char32_t v = cp - 0x10000;
    append_u_escape(out, 0xD800 + (v >> 10));
    append_u_escape(out, 0xDC00 + (v & 0x3FF));
}

namespace {

// The marks and overrides that turn the order text is shown in: U+202E in a symbol makes the
// rest of the line read backwards, so a reject reason could show another price than it holds.
bool is_direction_control(char32_t cp) {
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const Step s = decode(text, i);
        const char32_t cp = s.cp;
        if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\r') {
            out += "\\r";
        } else if (cp == '\t') {
            out += "\\t";
        } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
                   is_direction_control(cp)) {
            append_u_escape(out, cp);
        } else if (s.valid) {
            out.append(text, i, s.length);
        } else {
            append(out, REPLACEMENT);
        }
        i += s.length;
    }
    return out;
}

}  // namespace tws::utf8
