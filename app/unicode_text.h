#pragma once
// Unicode-aware helpers for text that users paste: a token copied from a web page can carry
// no-break spaces or line separators at its ends, which ASCII trimming would keep.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::app {

// Whether the code point counts as white space: what Python's str.isspace() accepts (the
// Unicode White_Space characters and the ASCII separators 0x1C..0x1F).
bool is_unicode_space(char32_t cp) noexcept;

// UTF-8 text with white space removed at both ends. Bytes that are not UTF-8 are kept as they
// are and count as text.
std::string trim_unicode(std::string_view utf8);

// How many characters (code points) the UTF-8 text holds; a byte that is not UTF-8 counts as one.
std::size_t count_characters(std::string_view utf8) noexcept;

}  // namespace orvane::app
