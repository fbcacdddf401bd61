#pragma once
// Logging set-up. The engine logs through one logger named "bridge"; the broker layer logs
// through "tws" when it exists. Both share the same sinks and level. Every sink carries its own
// formatter, so a front end can add sinks with a different line form (the desktop app's ring of
// recent lines) without touching the others.

#include <spdlog/common.h>
#include <spdlog/formatter.h>
#include <spdlog/logger.h>

#include <memory>
#include <vector>

namespace orvane::logging {

// Lines as "2026-12-14 04:38:45,123 WARNING message": local time, a comma and milliseconds, then
// the level as DEBUG, INFO, WARNING or ERROR.
std::unique_ptr<spdlog::formatter> line_formatter();

// Any pattern, with "%*" standing for the level name written as above. "%v", the message, is
// written with its control characters escaped (\n, \r, \t, \uXXXX), so every message is one
// line whatever outside text it carries.
std::unique_ptr<spdlog::formatter> pattern_formatter(const std::string& pattern);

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

}  // namespace orvane::logging

namespace orvane {

// Shorthand for the engine's logger.
inline std::shared_ptr<spdlog::logger> bridge_log() {
    return logging::bridge();
}

}  // namespace orvane
