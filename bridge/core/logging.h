#pragma once
// Logging set-up. The engine logs through one logger named "bridge"; the broker layer logs
// through "tws" when it exists. Both share the same sinks and level. Every sink carries its own
// formatter, so a front end can add sinks with a different line form (the desktop app's ring of
// recent lines) without touching the others.

#include <fmt/format.h>
#include <spdlog/common.h>
#include <spdlog/details/os.h>
#include <spdlog/formatter.h>
#include <spdlog/logger.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvane::logging {

// Lines as "2026-12-14 04:38:45,123 WARNING message": local time, a comma and milliseconds, then
// the level as DEBUG, INFO, WARNING or ERROR.
std::unique_ptr<spdlog::formatter> line_formatter();

// Any pattern, with "%*" standing for the level name written as above. "%v", the message, is
// written with its control characters escaped (\n, \r, \t, \uXXXX), so every message is one
// line whatever outside text it carries. Each line ends with `eol`; an empty one for a sink that
// keeps lines apart itself. Lines end in "\n" on every system (spdlog would end them in "\r\n"
// on Windows): the log a trader sends in reads the same from any machine.
std::unique_ptr<spdlog::formatter> pattern_formatter(const std::string& pattern,
                                                     std::string eol = "\n");

// (Re)creates the "bridge" and "tws" loggers over `sinks` at `level`. Sinks keep the formatter
// they come with; each is wrapped in redacting().
void setup(std::vector<spdlog::sink_ptr> sinks, spdlog::level::level_enum level);

// Adds a secret (the bridge token, in each form it is sent) to those every line shows as "***",
// whichever code logged it and whatever outside text carried it. A text shorter than
// MIN_SECRET_CHARS is not taken: it would turn up in ordinary words, and is no secret to guard.
// Secrets stay for the process's life. Safe from any thread.
inline constexpr std::size_t MIN_SECRET_CHARS = 8;
void redact_secret(const std::string& secret);

// `text` with every secret taken so far shown as "***".
std::string redacted(std::string text);

// Whether `text` holds a secret taken so far.
bool holds_secret(std::string_view text);

// A sink that hands `inner` each record with its secrets taken out. Level and formatter are the
// inner sink's.
spdlog::sink_ptr redacting(spdlog::sink_ptr inner);

// The headless program's logging: the error stream, INFO, or DEBUG when verbose, through a
// BoundedSink (long messages cut, repeated lines counted).
void setup_headless(bool verbose);

// Adds a sink (wrapped in redacting()) to both loggers. Call while nothing logs (at set-up).
void add_sink(const spdlog::sink_ptr& sink);

// The "bridge" logger; made on first use, with no sinks, when nothing has set logging up.
std::shared_ptr<spdlog::logger> bridge();

// The most characters of one outside text (a symbol, a command's id or name, a gateway's error
// or reject text, a service's error body) that a line carries: a 1 MiB symbol or a 16 MB error
// text must not become a line of that size, and the rest of the line must still be read.
inline constexpr std::size_t OUTSIDE_TEXT_CAP_CHARS = 300;

// A text argument of a line of the engine's logger, as it is written: its secrets taken out,
// then cut to OUTSIDE_TEXT_CAP_CHARS with "… (N more characters)" (capped_message).
struct OutsideText {
    std::string_view text;
};
std::string bounded_outside_text(std::string_view text);

template <class T>
inline constexpr bool is_log_text_v = std::is_convertible_v<const T&, std::string_view>;

// What a log call's argument is formatted as: every text becomes an OutsideText, anything else
// (numbers, characters, joins) goes as it is.
template <class A>
using logged_t = std::conditional_t<is_log_text_v<std::remove_cvref_t<A>>, OutsideText, A>;

template <class A>
decltype(auto) logged(A&& arg) {
    if constexpr (is_log_text_v<std::remove_cvref_t<A>>) {
        return OutsideText{std::string_view(arg)};
    } else {
        return std::forward<A>(arg);
    }
}

// The engine's logger as its code calls it (bridge_log()->warn("... {}", text)). Every text
// argument is taken as outside text and bounded here, so no caller has to guess which of its
// texts came from outside; the words of the format string are the bridge's own and go whole.
class BoundedLogger {
  public:
    explicit BoundedLogger(std::shared_ptr<spdlog::logger> logger) : logger_(std::move(logger)) {}

    const BoundedLogger* operator->() const { return this; }
    explicit operator bool() const { return logger_ != nullptr; }

    template <class A0, class... A>
    void log(spdlog::level::level_enum level, fmt::format_string<logged_t<A0>, logged_t<A>...> f,
             A0&& a0, A&&... args) const {
        logger_->log(level, f, logged(std::forward<A0>(a0)), logged(std::forward<A>(args))...);
    }
    void log(spdlog::level::level_enum level, std::string_view message) const {
        logger_->log(level, spdlog::string_view_t(message.data(), message.size()));
    }

#define ORVANE_BOUNDED_LEVEL(method, level)                                                       \
    template <class A0, class... A>                                                               \
    void method(fmt::format_string<logged_t<A0>, logged_t<A>...> f, A0&& a0, A&&... args) const { \
        log(level, f, std::forward<A0>(a0), std::forward<A>(args)...);                            \
    }                                                                                             \
    void method(std::string_view message) const {                                                 \
        log(level, message);                                                                      \
    }
    ORVANE_BOUNDED_LEVEL(debug, spdlog::level::debug)
    ORVANE_BOUNDED_LEVEL(info, spdlog::level::info)
    ORVANE_BOUNDED_LEVEL(warn, spdlog::level::warn)
    ORVANE_BOUNDED_LEVEL(error, spdlog::level::err)
    ORVANE_BOUNDED_LEVEL(critical, spdlog::level::critical)
#undef ORVANE_BOUNDED_LEVEL

    bool should_log(spdlog::level::level_enum level) const {
        return logger_->should_log(level);
    }
    spdlog::level::level_enum level() const {
        return logger_->level();
    }
    const std::string& name() const {
        return logger_->name();
    }
    void flush() const {
        logger_->flush();
    }
    const std::shared_ptr<spdlog::logger>& spdlog_logger() const {
        return logger_;
    }

  private:
    std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace orvane::logging

template <>
struct fmt::formatter<orvane::logging::OutsideText> : fmt::formatter<fmt::string_view> {
    template <class Context>
    auto format(const orvane::logging::OutsideText& outside, Context& ctx) const {
        const std::string_view text = outside.text;
        // No more bytes than the cap means no more characters either.
        if (text.size() <= orvane::logging::OUTSIDE_TEXT_CAP_CHARS) {
            return fmt::formatter<fmt::string_view>::format(fmt::string_view(text), ctx);
        }
        const std::string bounded = orvane::logging::bounded_outside_text(text);
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(bounded), ctx);
    }
};

namespace orvane {

// Shorthand for the engine's logger.
inline logging::BoundedLogger bridge_log() {
    return logging::BoundedLogger(logging::bridge());
}

}  // namespace orvane
