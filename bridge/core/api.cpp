/*
 * Sends the bridge's JSON calls to the service and turns each reply into a parsed answer, an empty
 * optional or a yes/no. Every call goes through send to one transport. POST replies then pass
 * note_post, which keeps the shared state: the rejected-token flag, the time of the last good
 * reply and the last failure text. GET calls log their failures but leave that state alone. Errors
 * and bodies from outside pass through loggable before they are logged or kept.
 */
#include "bridge/core/api.h"

#include <stdexcept>

#include "bridge/core/json_failure.h"
#include "bridge/core/json_text.h"
#include "bridge/core/logging.h"
#include "bridge/core/probe.h"
#include "bridge/core/text.h"
#include "tws/codec/utf8.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t kLoggedAnswerChars = 200;

// The cast drops any fraction of a millisecond: 2.5 s gives 2500 ms, 0.0004 s gives 0.
std::chrono::milliseconds whole_ms(Seconds duration) {
    return std::chrono::milliseconds(static_cast<long long>(duration.count() * 1000.0));
}

}  // namespace

// Has three outcomes: a value, nullopt for a JSON null, and std::runtime_error for a body that is
// not JSON (an empty one included) or is nested too deeply. Callers must catch.
std::optional<Json> parse_service_answer(const std::string& body) {
    Json answer;
    try {
        // The parser calls this as each object or array opens, the outermost at depth 0, so
        // exactly MAX_ANSWER_DEPTH levels pass and the next one stops the parse at once. The
        // exception is not a json one, so the catch below lets it through with its own words.
        answer = Json::parse(body, [](int depth, Json::parse_event_t event, Json&) {
            if (depth >= MAX_ANSWER_DEPTH && (event == Json::parse_event_t::object_start ||
                                              event == Json::parse_event_t::array_start)) {
                throw std::runtime_error("answer is nested deeper than " +
                                         std::to_string(MAX_ANSWER_DEPTH) + " levels");
            }
            return true;
        });
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error("answer is not JSON: " + json_failure_text(e));
    }
    if (answer.is_null()) return std::nullopt;
    return answer;
}

// Captures timing by copy, so the clock does not depend on the caller's reference staying alive. A
// refused address is logged but does not throw; the object is still built.
Api::Api(const Config& cfg, const Timing& timing, asio::any_io_executor executor)
    : base_(cfg.apiBase),
      now_([timing] { return timing.now(); }),
      transport_(std::move(executor), cfg.apiBase, cfg.token, whole_ms(timing.http_timeout),
                 cfg.allowPlainHttp) {
    if (transport_.token_altered()) {
        bridge_log()->warn("the token holds control characters; they are left out of requests");
    }
    // Said once at the start; every call then fails with the same words.
    const std::string first_call = service_url(base_, "/poll");
    const auto address = read_service_address(first_call);
    const auto* read = std::get_if<ServiceAddress>(&address);
    if (const auto refusal = service_address_refusal(first_call, cfg.allowPlainHttp)) {
        bridge_log()->error("API {}: {}", base_, *refusal);
    } else if (read && read->scheme == "http" && !read->loopback) {
        bridge_log()->warn(
            "API {} is plain HTTP: the token travels unencrypted (allowPlainHttp is set)", base_);
    }
}

// Outside text bound for a log line: the token taken out, then every control character escaped
// so the text cannot add lines of its own.
std::string Api::loggable(std::string text) const {
    // Redacts before escaping, because escaping rewrites characters and the token is looked for in
    // the text as it came.
    return tws::utf8::escape_controls(transport_.redact(std::move(text)));
}

void Api::set_failure(std::string why) {
    // A string cannot be replaced atomically, so it takes a lock where the flag and the time are
    // plain atomics.
    std::lock_guard lock(failure_mutex_);
    last_failure_ = std::move(why);
}

// Path and body are taken by value so that they live in the coroutine's frame across the
// suspension.
asio::awaitable<HttpReply> Api::send(std::string path, std::optional<std::string> body) {
    // Must be declared before the WaitReport, which takes its address: the report is then
    // destroyed first.
    HttpReply reply;
    // The answer is on its way: a test's own clock holds still for it.
    const WaitReport answer(probe_, &reply, 0.0);
    // The presence of a body picks the method, so an empty string is still a POST.
    if (body) {
        reply = co_await transport_.post(std::move(path), std::move(*body));
    } else {
        reply = co_await transport_.get(std::move(path));
    }
    co_return reply;
}

// A body that cannot be turned into text is logged and never sent; the last failure text is left
// as it was.
asio::awaitable<std::optional<Json>> Api::post(std::string path, Json body) {
    std::string text;
    try {
        text = to_json_text(body);
    } catch (const std::exception& e) {
        bridge_log()->warn("POST {} failed: {}", path, loggable(e.what()));
        co_return std::nullopt;
    }
    co_return co_await post_text(std::move(path), std::move(text));
}

// Sorts a POST reply and records the outcome. False means the failure is already logged and
// stored, so callers just give up.
bool Api::note_post(const std::string& path, const HttpReply& reply) {
    if (!reply.answered()) {
        set_failure(cut_text(loggable(reply.error), kLoggedAnswerChars));
        bridge_log()->warn("POST {} failed: {}", path, loggable(reply.error));
        return false;
    }
    if (reply.status == 401) {
        // Stays set through later network errors or a 500; only a POST reply below 400 clears it.
        token_rejected_.store(true, std::memory_order_release);
        set_failure("the token was rejected (HTTP 401)");
        bridge_log()->error("Orvane rejected the token (401). Check bridge.json.");
        return false;
    }
    if (reply.status >= 400) {
        set_failure("HTTP " + std::to_string(reply.status));
        bridge_log()->warn("POST {} -> {} {}", path, reply.status,
                           loggable(cut_text(reply.body, kLoggedAnswerChars)));
        return false;
    }
    // Runs before the body is parsed, so an unreadable answer still counts as contact; the caller
    // then stores its own failure text over the cleared one.
    token_rejected_.store(false, std::memory_order_release);
    last_ok_.store(now_(), std::memory_order_release);
    set_failure("");
    return true;
}

// Nullopt means either a failure or a JSON null; after a null the failure text is left empty.
asio::awaitable<std::optional<Json>> Api::post_text(std::string path, std::string text) {
    const HttpReply reply = co_await send(path, std::move(text));
    if (!note_post(path, reply)) co_return std::nullopt;
    try {
        co_return parse_service_answer(reply.body);
    } catch (const std::exception& e) {
        set_failure(cut_text(loggable(e.what()), kLoggedAnswerChars));
        bridge_log()->warn("POST {} failed: {}", path, loggable(e.what()));
        co_return std::nullopt;
    }
}

// Stricter than post_text: a 302 passes note_post but is not taken here, while a 200 with the body
// null is.
asio::awaitable<bool> Api::post_taken(std::string path, std::string text) {
    const HttpReply reply = co_await send(path, std::move(text));
    if (!note_post(path, reply) || reply.status < 200 || reply.status >= 300) co_return false;
    co_return answer_readable(path, reply.body);
}

bool Api::answer_readable(const std::string& path, const std::string& body) {
    // A page that is not the service's answer (a proxy's, a portal's) took nothing: what it
    // carried goes again.
    try {
        (void)parse_service_answer(body);
        return true;
    } catch (const std::exception& e) {
        set_failure(cut_text(loggable(e.what()), kLoggedAnswerChars));
        bridge_log()->warn("POST {} failed: {}", path, loggable(e.what()));
        return false;
    }
}

asio::awaitable<std::optional<Json>> Api::get(std::string path) {
    const HttpReply reply = co_await send(path, std::nullopt);
    try {
        // Thrown so that a missing answer and an unreadable one share the log line below.
        if (!reply.answered()) throw std::runtime_error(reply.error);
        if (reply.status >= 400) {
            bridge_log()->warn("GET {} -> {} {}", path, reply.status,
                               loggable(cut_text(reply.body, kLoggedAnswerChars)));
            co_return std::nullopt;
        }
        co_return parse_service_answer(reply.body);
    } catch (const std::exception& e) {
        bridge_log()->warn("GET {} failed: {}", path, loggable(e.what()));
        co_return std::nullopt;
    }
}

}  // namespace orvane
