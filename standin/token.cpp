/*
 * Checks presented tokens, keeps secrets out of recorded text and loads the token from its file.
 * Tokens are compared byte for byte, while read_token_file trims the outer blanks beforehand, so a
 * final newline in the file does no harm.
 */
#include "standin/token.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvane::standin {

bool token_matches(std::string_view presented, std::string_view expected) {
    // Every byte of the expected token is looked at whatever the presented one holds; a length
    // difference is folded into the same accumulator instead of returning early.
    volatile unsigned char diff = presented.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Past the end of a shorter token zero stands in; the length difference has already set
        // `diff`, and OR never clears it.
        const unsigned char p = i < presented.size() ? static_cast<unsigned char>(presented[i]) : 0;
        diff = diff | (p ^ static_cast<unsigned char>(expected[i]));
    }
    // An empty expected token matches nothing, not even an empty presented one.
    return diff == 0 && !expected.empty();
}

bool is_secret_header(std::string_view lower_name) {
    return lower_name == "x-ea-token" || lower_name == "authorization" ||
           lower_name == "proxy-authorization" || lower_name == "cookie";
}

std::string scrub(std::string text, std::string_view secret) {
    // This also stops an empty secret, which find would match at every position, growing the text
    // without end.
    if (secret.size() < kMinScrubLength) return text;
    std::size_t at = 0;
    while ((at = text.find(secret, at)) != std::string::npos) {
        text.replace(at, secret.size(), kSecretMark);
        // Resumes after the mark, so inserted text is not searched again.
        at += kSecretMark.size();
    }
    return text;
}

std::string read_token_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read token file " + path);
    std::ostringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) throw std::runtime_error("token file " + path + " is empty");
    const auto last = text.find_last_not_of(" \t\r\n");
    // For " abc\n" first is 1 and last is 3, which keeps three characters.
    text = text.substr(first, last - first + 1);
    if (text.find_first_of("\r\n") != std::string::npos) {
        throw std::runtime_error("token file " + path + " holds more than one line");
    }
    return text;
}

bool readable_by_others(const std::string& path) {
    struct stat st {};
    // False also when the file cannot be examined.
    if (::stat(path.c_str(), &st) != 0) return false;
    return (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

}  // namespace orvane::standin
