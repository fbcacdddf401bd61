#pragma once

#include <string>
#include <string_view>

namespace orvane::standin {

// The mark written wherever a secret header value would have appeared.
inline constexpr std::string_view kSecretMark = "***";

// Compares a presented token with the expected one in time that depends only on the expected
// token's length, so a caller cannot learn the token byte by byte from answer times.
bool token_matches(std::string_view presented, std::string_view expected);

// Header names (lower case) whose values are credentials and are never recorded or logged.
bool is_secret_header(std::string_view lower_name);

// Replaces every occurrence of `secret` in `text` by the mark. Short secrets are left alone:
// scrubbing a two-letter token would mangle every recorded body (see kMinScrubLength).
inline constexpr std::size_t kMinScrubLength = 8;
std::string scrub(std::string text, std::string_view secret);

// Reads a token from a file: surrounding blanks and line ends are removed. Throws
// std::runtime_error with the reason when the file cannot be read or holds no token.
std::string read_token_file(const std::string& path);

// True when the file can be read by its group or by others.
bool readable_by_others(const std::string& path);

}  // namespace orvane::standin
