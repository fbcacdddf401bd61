/*
 * Cuts overlong log messages and folds repeats before passing them to the wrapped sinks. Each
 * message is first capped, then offered to the repeat filter, which may put summary lines ahead of
 * it or hold it back. What remains goes to every wrapped sink whose level admits it.
 */
#include "bridge/core/log_sinks.h"

#include <fmt/format.h>

#include "tws/codec/utf8.h"

namespace orvane::logging {
namespace {

// How far back the cut may move to keep a word whole; a longer word is cut where it stands.
constexpr std::size_t kLongestWholeWord = 200;

// Every byte of a multi-byte character fails these ASCII ranges, so such a character ends a word.
bool is_word_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

}  // namespace

std::optional<std::string> capped_message(std::string_view text, std::size_t cap) {
    // No more bytes than the cap means no more characters either.
    if (text.size() <= cap) return std::nullopt;
    std::size_t cut = 0;
    std::size_t kept = 0;
    while (kept < cap && cut < text.size()) {
        cut += tws::utf8::decode(text, cut).length;
        ++kept;
    }
    if (cut >= text.size()) return std::nullopt;

    // With cap 10, "error tok_abcdef" would split after "tok_"; the cut moves back from 10 to 6,
    // giving "error … (10 more characters)". A word that reaches back to the start of the text has
    // no earlier break, so it is split at the cap.
    if (is_word_byte(text[cut]) && cut > 0 && is_word_byte(text[cut - 1])) {
        std::size_t start = cut;
        while (start > 0 && cut - start < kLongestWholeWord && is_word_byte(text[start - 1])) {
            --start;
        }
        // Word bytes are ASCII: each one moved back over is one character fewer kept.
        if (start > 0 && !is_word_byte(text[start - 1])) {
            kept -= cut - start;
            cut = start;
        }
    }

    std::size_t rest = 0;
    // Counted from the final cut, so the characters of a word moved out are included.
    for (std::size_t at = cut; at < text.size(); at += tws::utf8::decode(text, at).length) ++rest;
    std::string out(text.substr(0, cut));
    out += fmt::format("\u2026 ({} more characters)", rest);
    return out;
}

BoundedSink::BoundedSink(std::vector<spdlog::sink_ptr> sinks,
                         std::function<Clock::time_point()> clock)
    : sinks_(std::move(sinks)), clock_(std::move(clock)) {}

void BoundedSink::forward(const spdlog::details::log_msg& msg) {
    for (const auto& sink : sinks_) {
        // Calling a sink's log directly skips the level check a logger would make, so it is made
        // here.
        if (sink->should_log(msg.level)) sink->log(msg);
    }
}

void BoundedSink::sink_it_(const spdlog::details::log_msg& msg) {
    const std::string_view payload(msg.payload.data(), msg.payload.size());
    const std::optional<std::string> capped = capped_message(payload, MESSAGE_CAP_CHARS);
    const std::string_view text = capped ? std::string_view(*capped) : payload;

    const std::string_view logger(msg.logger_name.data(), msg.logger_name.size());
    // The filter sees the capped text, so messages differing only beyond the cut, with equal
    // remainders, look the same to it.
    const RepeatFilter::Decision decision = repeats_.offer(logger, msg.level, text, clock_());
    for (const RepeatFilter::Line& line : decision.before) {
        spdlog::details::log_msg summary(msg.time, spdlog::source_loc{}, line.logger, line.level,
                                         line.text);
        forward(summary);
    }
    if (!decision.write) return;
    if (!capped) {
        forward(msg);
        return;
    }
    // The copy keeps the time, level and source; its payload only views `capped`, which must
    // outlive the forward.
    spdlog::details::log_msg cut = msg;
    cut.payload = text;
    forward(cut);
}

void BoundedSink::flush_() {
    for (const auto& sink : sinks_) sink->flush();
}

}  // namespace orvane::logging
