/*
 * Builds the process's two named spdlog loggers and the layers a record passes through on its way
 * out. A logger hands a record to a redacting wrapper, which replaces known secrets in the payload
 * and passes it to the real sink, whose formatter then writes the level name and the escaped
 * message. The secret list is an immutable snapshot swapped atomically, so logging threads read it
 * without a lock of this code's own. One mutex guards changes to the loggers and their sink lists.
 */
#include "bridge/core/logging.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string_view>

#include "bridge/core/log_sinks.h"
#include "tws/codec/utf8.h"

namespace orvane::logging {
namespace {

constexpr const char* kBridge = "bridge";
constexpr const char* kTws = "tws";
constexpr const char* kLinePattern = "%Y-%m-%d %H:%M:%S,%e %* %v";

// Trace shares DEBUG's name; a value that is no message level, such as off, falls through to
// NOTSET.
std::string_view level_name(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
        case spdlog::level::debug:
            return "DEBUG";
        case spdlog::level::info:
            return "INFO";
        case spdlog::level::warn:
            return "WARNING";
        case spdlog::level::err:
            return "ERROR";
        case spdlog::level::critical:
            return "CRITICAL";
        default:
            return "NOTSET";
    }
}

class LevelNameFlag final : public spdlog::custom_flag_formatter {
  public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        const auto name = level_name(msg.level);
        dest.append(name.data(), name.data() + name.size());
    }
    // spdlog clones a formatter together with its custom flags; this one holds no state, so a
    // fresh instance is an equal copy.
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelNameFlag>();
    }
};

// The message with its control characters escaped. Messages carry outside text (a service's
// error page, a gateway's error message, a contract's description); a line break in one would
// start a line of its own that reads like the bridge's.
class EscapedMessageFlag final : public spdlog::custom_flag_formatter {
  public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        const std::string_view text(msg.payload.data(), msg.payload.size());
        // Most lines have nothing to escape: copy those as they are.
        bool plain = true;
        for (const char c : text) {
            const auto b = static_cast<unsigned char>(c);
            // Bytes from 0x7F up leave the fast path too: DEL is a control, and a non-ASCII
            // character may be one (U+0085 is C2 85 in UTF-8). So "é" also takes the slow path,
            // where escape_controls decides.
            if (b < 0x20 || b >= 0x7F) {
                plain = false;
                break;
            }
        }
        if (plain) {
            dest.append(text.data(), text.data() + text.size());
            return;
        }
        const std::string escaped = tws::utf8::escape_controls(text);
        dest.append(escaped.data(), escaped.data() + escaped.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<EscapedMessageFlag>();
    }
};

// Held across each drop-and-register pair and each sink addition, so two threads cannot register
// the same name.
std::mutex setup_mutex;

using Secrets = std::vector<std::string>;

// Starts as an empty list, not a null pointer, so readers can dereference what they load. A
// published list is never changed, only replaced; a reader's shared_ptr keeps its snapshot alive.
std::atomic<std::shared_ptr<const Secrets>>& secrets() {
    static std::atomic<std::shared_ptr<const Secrets>> held{std::make_shared<const Secrets>()};
    return held;
}

// Takes every secret out of `text`; whether there was one.
bool replace_secrets(const Secrets& list, std::string& text) {
    bool changed = false;
    for (const std::string& secret : list) {
        // The search resumes behind the three stars just written: a secret found at 5 leaves "***"
        // at 5 to 7, and the next search starts at 8. An empty secret would match forever here;
        // redact_secret's minimum length keeps those out.
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
            text.replace(at, secret.size(), "***");
            changed = true;
        }
    }
    return changed;
}

class RedactingSink final : public spdlog::sinks::sink {
  public:
    explicit RedactingSink(spdlog::sink_ptr inner) : inner_(std::move(inner)) {}

    void log(const spdlog::details::log_msg& msg) override {
        // The logger tests only this wrapper's level, so the inner sink's own level has to be
        // tested here, before the payload is copied.
        if (!inner_->should_log(msg.level)) return;
        const auto list = secrets().load(std::memory_order_acquire);
        std::string text(msg.payload.data(), msg.payload.size());
        if (list->empty() || !replace_secrets(*list, text)) {
            inner_->log(msg);
            return;
        }
        spdlog::details::log_msg copy = msg;
        // The payload is a view, so `text` must outlive the inner call. Time, level and logger
        // name stay those of the original record.
        copy.payload = text;
        inner_->log(copy);
    }
    void flush() override { inner_->flush(); }
    void set_pattern(const std::string& pattern) override { inner_->set_pattern(pattern); }
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override {
        inner_->set_formatter(std::move(formatter));
    }

  private:
    spdlog::sink_ptr inner_;
};

}  // namespace

void redact_secret(const std::string& secret) {
    // Dropped silently: 7 characters are ignored, 8 are taken.
    if (secret.size() < MIN_SECRET_CHARS) return;
    auto& held = secrets();
    auto current = held.load(std::memory_order_acquire);
    while (true) {
        // Tested again on each turn, since another thread may have added the same secret in the
        // meantime.
        if (std::find(current->begin(), current->end(), secret) != current->end()) return;
        auto next = std::make_shared<Secrets>(*current);
        next->push_back(secret);
        // The longest first, so a secret holding another is taken out whole.
        std::sort(next->begin(), next->end(),
                  [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        // On failure `current` is reloaded with the list now published, and the next turn builds
        // on that, so no concurrent addition is lost.
        if (held.compare_exchange_weak(current, std::shared_ptr<const Secrets>(std::move(next)),
                                       std::memory_order_acq_rel)) {
            return;
        }
    }
}

std::string redacted(std::string text) {
    // The loaded shared_ptr is a temporary that lives until the whole statement ends, which keeps
    // the list valid during the replacement.
    replace_secrets(*secrets().load(std::memory_order_acquire), text);
    return text;
}

spdlog::sink_ptr redacting(spdlog::sink_ptr inner) {
    // A sink already wrapped comes back as it is, so records are not searched twice.
    if (std::dynamic_pointer_cast<RedactingSink>(inner)) return inner;
    return std::make_shared<RedactingSink>(std::move(inner));
}

std::unique_ptr<spdlog::formatter> pattern_formatter(const std::string& pattern) {
    // "%v" writes the message escaped (flag "~"); every line form made here gets that.
    std::string escaped_pattern;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Both characters of a flag are consumed together: "%v" becomes "%~", while in "%%v" the
        // pair "%%" is copied and the v stays a plain letter. A lone "%" at the end is copied
        // unchanged.
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            escaped_pattern += '%';
            escaped_pattern += pattern[i + 1] == 'v' ? '~' : pattern[i + 1];
            ++i;
        } else {
            escaped_pattern += pattern[i];
        }
    }
    // Lines end in "\n" on every system (spdlog would end them in "\r\n" on Windows): the log a
    // trader sends in reads the same from any machine, and every editor of today shows it.
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local,
                                                                 std::string("\n"));
    formatter->add_flag<LevelNameFlag>('*');
    // Custom flags must be registered before set_pattern, which compiles the pattern with the
    // flags known at that moment.
    formatter->add_flag<EscapedMessageFlag>('~').set_pattern(escaped_pattern);
    return formatter;
}

std::unique_ptr<spdlog::formatter> line_formatter() {
    return pattern_formatter(kLinePattern);
}

void setup(std::vector<spdlog::sink_ptr> sinks, spdlog::level::level_enum level) {
    // Wrapped once, before the loop, so both loggers share the same wrapper objects.
    for (auto& sink : sinks) sink = redacting(std::move(sink));
    std::lock_guard lock(setup_mutex);
    for (const char* name : {kBridge, kTws}) {
        // register_logger throws on a name already in use, so the old logger goes first. Code
        // still holding the old pointer keeps logging to the old sinks.
        spdlog::drop(name);
        auto logger = std::make_shared<spdlog::logger>(name, sinks.begin(), sinks.end());
        logger->set_level(level);
        // Warnings and errors reach the sinks at once: a crash must not swallow them.
        logger->flush_on(spdlog::level::warn);
        spdlog::register_logger(logger);
    }
}

void setup_headless(bool verbose) {
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    sink->set_formatter(line_formatter());
    // setup wraps the BoundedSink from outside, so secrets are replaced before it sees the message
    // and a cut cannot leave part of one behind.
    setup({std::make_shared<BoundedSink>(std::vector<spdlog::sink_ptr>{sink})},
          verbose ? spdlog::level::debug : spdlog::level::info);
}

void add_sink(const spdlog::sink_ptr& sink) {
    std::lock_guard lock(setup_mutex);
    for (const char* name : {kBridge, kTws}) {
        // A logger not yet registered is skipped, so this has to follow setup, which would also
        // replace the loggers and lose a sink added earlier.
        if (auto logger = spdlog::get(name)) logger->sinks().push_back(redacting(sink));
    }
}

std::shared_ptr<spdlog::logger> bridge() {
    if (auto logger = spdlog::get(kBridge)) return logger;
    std::lock_guard lock(setup_mutex);
    // Looked up again under the lock: the first lookup may have fallen between setup's drop and
    // register, or another thread may have just created the logger.
    if (auto logger = spdlog::get(kBridge)) return logger;
    auto logger = std::make_shared<spdlog::logger>(kBridge);
    spdlog::register_logger(logger);
    return logger;
}

}  // namespace orvane::logging
