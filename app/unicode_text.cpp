/*
 * Trims white space from both ends of UTF-8 text and counts its characters, holding no state
 * between calls. Both jobs step through the bytes with one strict decoder, which reports a
 * malformed byte as an invalid character of length 1. Trimming runs forward first, then backward
 * from the end, and stops at the first character that is invalid or not white space.
 */
#include "app/unicode_text.h"

namespace orvane::app {
namespace {

// One decoded character: its code point (0xFFFFFFFF for a byte that is not UTF-8) and length.
struct Decoded {
    char32_t cp;
    std::size_t len;
};

constexpr char32_t kInvalid = 0xFFFFFFFF;

// Needs i < s.size(). The length is at least 1 even on failure, so loops that advance by it always
// end. Bytes C2 A0 give (0x02 << 6) | 0x20 = 0xA0, length 2.
Decoded decode_at(std::string_view s, std::size_t i) noexcept {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return {kInvalid, 1};
    }
    if (i + len > s.size()) return {kInvalid, 1};
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {kInvalid, 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms, surrogates and values past Unicode's end. C0 A0 would yield 0x20,
    // but that is below min 0x80, so it isn't taken for a space.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kInvalid, 1};
    return {cp, len};
}

// Start of the character that ends just before byte `end` (end > 0).
std::size_t start_before(std::string_view s, std::size_t end) noexcept {
    // Step back over at most three continuation bytes, then check the lead decodes to `end`.
    for (std::size_t back = 2; back <= 4 && back <= end; ++back) {
        const std::size_t start = end - back;
        const auto b = static_cast<unsigned char>(s[start]);
        if ((b & 0xC0) == 0x80) continue;
        const Decoded d = decode_at(s, start);
        if (d.cp != kInvalid && start + d.len == end) return start;
        break;
    }
    return end - 1;
}

}  // namespace

bool is_unicode_space(char32_t cp) noexcept {
    switch (cp) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x1F:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            // U+200B lies just outside this range, so a zero-width space is kept as text.
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string trim_unicode(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const Decoded d = decode_at(s, begin);
        if (d.cp == kInvalid || !is_unicode_space(d.cp)) break;
        begin += d.len;
    }
    std::size_t end = s.size();
    // Stopping at begin leaves an empty result when the text is all white space.
    while (end > begin) {
        const std::size_t start = start_before(s, end);
        const Decoded d = decode_at(s, start);
        if (d.cp == kInvalid || start + d.len != end || !is_unicode_space(d.cp)) break;
        end = start;
    }
    return std::string(s.substr(begin, end - begin));
}

std::size_t count_characters(std::string_view s) noexcept {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); i += decode_at(s, i).len) ++count;
    return count;
}

}  // namespace orvane::app
