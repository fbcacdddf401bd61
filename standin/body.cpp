/*
 * Classifies a body as empty, JSON, JSON with bare non-finite words, or plain text, and keeps a
 * value for each case. Strict parsing goes first; only when it fails are words such as NaN quoted
 * and the result parsed again. Whatever still fails is kept as a string, so bad input yields a
 * type and not a parse exception.
 */
#include "standin/body.h"

#include <optional>
#include <string>

namespace orvane::standin {
namespace {

// With exceptions turned off, a failed parse returns a discarded value, turned into nullopt here.
std::optional<Json> parse_strict(std::string_view text) {
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// The word must end at the text's end or before a non-identifier character: "NaN," matches, "NaNs"
// does not.
bool word_at(std::string_view text, std::size_t at, std::string_view word) {
    if (text.substr(at, word.size()) != word) return false;
    const std::size_t end = at + word.size();
    if (end == text.size()) return true;
    const char next = text[end];
    const bool ident = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') ||
                       (next >= '0' && next <= '9') || next == '_';
    return !ident;
}

std::string_view nonfinite_word_at(std::string_view text, std::size_t at) {
    for (std::string_view word : {"NaN", "Infinity", "-Infinity"}) {
        if (word_at(text, at, word)) return word;
    }
    return {};
}

// Quotes the bare non-finite words that sit outside strings; returns nothing when there are none.
std::optional<std::string> quote_nonfinite(std::string_view text) {
    // Each word gains two quotes, so the spare 16 bytes cover eight words without regrowth.
    std::string out;
    out.reserve(text.size() + 16);
    bool in_string = false;
    bool changed = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            out += c;
            // An escaped character is copied along with its backslash, so \" does not end the
            // string.
            if (c == '\\' && i + 1 < text.size()) {
                out += text[++i];
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
            out += c;
            continue;
        }
        const std::string_view word = nonfinite_word_at(text, i);
        if (word.empty()) {
            out += c;
            continue;
        }
        out += '"';
        out += word;
        out += '"';
        // The loop adds the last step: NaN moves i by 2 here and by 1 there.
        i += word.size() - 1;
        changed = true;
    }
    if (!changed) return std::nullopt;
    return out;
}

}  // namespace

ParsedBody parse_body(std::string_view text) {
    // Only a zero-length body is none; blanks alone count as text and are kept.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        return {Json(std::string(text)), text.empty() ? BodyType::none : BodyType::text};
    }
    if (auto value = parse_strict(text)) return {std::move(*value), BodyType::json};
    if (auto quoted = quote_nonfinite(text)) {
        // {"a":NaN} parses here as {"a":"NaN"}. If this fails too, the original text is returned,
        // not the quoted copy.
        if (auto value = parse_strict(*quoted))
            return {std::move(*value), BodyType::json_nonfinite};
    }
    return {Json(std::string(text)), BodyType::text};
}

std::string_view body_type_name(BodyType type) {
    switch (type) {
        case BodyType::none:
            return "none";
        case BodyType::json:
            return "json";
        case BodyType::json_nonfinite:
            return "json-nonfinite";
        case BodyType::text:
            return "text";
    }
    return "text";
}

// Indent -1 keeps the output on one line, and invalid UTF-8 is replaced where the default handler
// would throw.
std::string dump_line(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace orvane::standin
