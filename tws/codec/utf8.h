#pragma once
// The one UTF-8 reader of the code base, and the one writer of \uXXXX escapes.
//
// Gateway texts are stored byte for byte by nothing downstream: they are made valid UTF-8 where
// they are read off the wire, so everything that later writes them as JSON (reports, the
// heartbeat, the state file) can trust them. The JSON writer still refuses invalid text, as the
// last line of defence.

#include <cstddef>
#include <string>
#include <string_view>

namespace tws::utf8 {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

// One step of decoding at text[at].
struct Step {
    char32_t cp = REPLACEMENT;  // REPLACEMENT when !valid
    std::size_t length = 1;     // bytes taken; never 0
    bool valid = false;
};

// Strict decoding: overlong forms, surrogates and values past U+10FFFF are invalid. An invalid
// sequence takes its maximal well-formed prefix (at least one byte), so each broken sequence
// turns into exactly one U+FFFD, as Unicode recommends and as browsers do.
Step decode(std::string_view text, std::size_t at);

bool is_valid(std::string_view text);

// The text with every invalid sequence replaced by U+FFFD; valid text comes back unchanged.
std::string make_valid(std::string_view text);
void make_valid_in_place(std::string& text);

void append(std::string& out, char32_t cp);

// "\uxxxx" (lower-case hex) for one UTF-16 code unit.
void append_u_escape(std::string& out, char32_t unit);
// A code point as \u escapes of its UTF-16 code units (a surrogate pair past U+FFFF).
void append_u_escapes(std::string& out, char32_t cp);

// Outside text (a service's error page, a gateway's message) made safe for one log line: valid
// UTF-8, with line breaks, tabs and every other control character (C0, DEL, C1, and the Unicode
// line and paragraph separators) written as \n, \r, \t or \uXXXX, so no text can start a line
// that looks like the program's own. The direction marks and overrides (U+061C, U+200E/F,
// U+202A-202E, U+2066-2069) are written as \uXXXX too: none can turn the rest of a line around.
std::string escape_controls(std::string_view text);

}  // namespace tws::utf8
