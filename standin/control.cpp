// The control calls under "/control/": JSON in, JSON out. They need no token (the stand-in
// listens on loopback only) and never enter the record.
#include <charconv>
#include <stdexcept>

#include "standin/standin.h"

namespace orvane::standin {
namespace {

// Control answers end in a line end, so curl output stays readable in a terminal.
Reply json_reply(int status, const Json& body) {
    // The content type stays at Reply's default, application/json. dump_line replaces invalid
    // UTF-8 instead of throwing, so messages that echo the request's method or path can still be
    // turned into an answer.
    Reply reply;
    reply.status = status;
    reply.body = dump_line(body) + "\n";
    return reply;
}

Reply bad_request(const std::string& why) {
    return json_reply(400, {{"error", why}});
}

// A control request that cannot be read; answered 400 with its text.
struct BadRequest : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

Reply not_allowed(const Incoming& request, const char* allowed) {
    return json_reply(
        405, {{"error", request.method + " not allowed on " + request.path + "; use " + allowed}});
}

// Names are compared exactly, case included. When a parameter is repeated the first one counts:
// "since=3&since=9" gives "3". A parameter given without a value is present with an empty text,
// which is not the same as absent.
std::optional<std::string> param(const Incoming& request, std::string_view name) {
    for (const auto& [key, value] : request.params) {
        if (key == name) return value;
    }
    return std::nullopt;
}

// Reads a non-negative whole number parameter.
std::optional<std::size_t> number_param(const Incoming& request, std::string_view name) {
    const auto text = param(request, name);
    if (!text) return std::nullopt;
    std::size_t value = 0;
    // from_chars takes no leading space or plus sign, and no minus sign for an unsigned type. "-1"
    // and "" therefore fail through `ec`, as does a number too large for size_t. "12ab" parses as
    // 12 but leaves `end` before the last character, so the second half of the check refuses it.
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (ec != std::errc() || end != text->data() + text->size()) {
        throw BadRequest("parameter " + std::string(name) + " must be a whole number");
    }
    return value;
}

// The `false` makes a parse failure come back as a discarded value instead of an exception, and
// that value is turned into the BadRequest handle_control answers with 400. An empty body fails
// this way too. The parse is strict: bare NaN, which parse_body accepts, is refused here.
Json body_json(const Incoming& request) {
    Json value = Json::parse(request.body, nullptr, false);
    if (value.is_discarded()) throw BadRequest("the body must be JSON");
    return value;
}

}  // namespace

// Picks the handler by the exact path, so "/control/health/" with a trailing slash ends in the 404
// below. BadRequest thrown by body_json or number_param inside a handler is answered here.
// FaultError is a separate type that this catch does not cover, so control_faults has to catch it
// itself.
Reply Standin::handle_control(const Incoming& request) {
    const std::string& path = request.path;
    try {
        if (path == "/control/health") {
            if (request.method != "GET") return not_allowed(request, "GET");
            return control_health();
        }
        if (path == "/control/commands") return control_commands(request);
        if (path == "/control/watch") return control_watch(request);
        if (path == "/control/faults") return control_faults(request);
        if (path == "/control/record") return control_record(request);
        if (path == "/control/reset") {
            if (request.method != "POST") return not_allowed(request, "POST");
            return control_reset();
        }
    } catch (const BadRequest& e) {
        return bad_request(e.what());
    }
    return json_reply(404, {{"error", "no such control call: " + path}});
}

// Holds mutex_ while next_index takes the record's own lock. Keep that order: code that held the
// record's lock and then asked for mutex_ could deadlock with this. `recorded` is the next index
// rather than a count of lines held, so clearing the record does not lower it.
Reply Standin::control_health() {
    std::lock_guard lock(mutex_);
    return json_reply(200, {{"ok", true},
                            {"queued", commands_.size()},
                            {"faults", faults_.size()},
                            {"recorded", record_.next_index()}});
}

Reply Standin::control_commands(const Incoming& request) {
    if (request.method == "GET") {
        Json list = Json::array();
        for (auto& command : queued()) list.push_back(std::move(command));
        return json_reply(200, {{"commands", std::move(list)}});
    }
    if (request.method == "DELETE") {
        return json_reply(200, {{"ok", true}, {"cleared", clear_commands()}});
    }
    if (request.method != "POST") return not_allowed(request, "GET, POST or DELETE");

    // One command, an array of them, or {"commands": [...]}. Elements are queued as given, so
    // tests can also hand the bridge malformed commands.
    Json body = body_json(request);
    std::vector<Json> added;
    // An object holding both `command` and `commands` counts as one command and is queued whole,
    // because the second branch asks for `command` to be absent. An empty array is accepted and
    // adds 0.
    if (body.is_array()) {
        added.assign(body.begin(), body.end());
    } else if (body.is_object() && body.contains("commands") && !body.contains("command")) {
        if (!body["commands"].is_array()) return bad_request("`commands` must be an array");
        added.assign(body["commands"].begin(), body["commands"].end());
    } else if (body.is_object()) {
        added.push_back(std::move(body));
    } else {
        return bad_request("expected a command object, an array of them or {\"commands\": [...]}");
    }
    // The body is read and sorted out before the lock is taken, so a refused request leaves the
    // queue as it was. One lock covers the whole batch, which keeps its commands next to each
    // other and makes `queued` the length just after them. Moving the elements out does not change
    // added.size().
    std::lock_guard lock(mutex_);
    for (auto& command : added) commands_.push_back(std::move(command));
    return json_reply(200, {{"ok", true}, {"added", added.size()}, {"queued", commands_.size()}});
}

Reply Standin::control_watch(const Incoming& request) {
    if (request.method == "GET") return json_reply(200, {{"watch", watch()}});
    if (request.method == "DELETE") {
        set_watch(default_watch());
        return json_reply(200, {{"ok", true}, {"watch", default_watch()}});
    }
    if (request.method != "PUT" && request.method != "POST") {
        return not_allowed(request, "GET, PUT, POST or DELETE");
    }
    // Any JSON is taken, not only objects: the bridge must cope with odd answers too.
    Json watch = body_json(request);
    // Passed without a move because the answer below still needs the value.
    set_watch(watch);
    return json_reply(200, {{"ok", true}, {"watch", std::move(watch)}});
}

Reply Standin::control_faults(const Incoming& request) {
    if (request.method == "GET") return json_reply(200, {{"faults", faults()}});
    if (request.method == "DELETE") {
        std::optional<std::string> endpoint;
        // Without `endpoint` the faults of all endpoints go; with "*" just those stored under "*"
        // do. The name is normalized first because stored faults hold the short form:
        // "/ib/bridge/poll" clears what was added for "/poll". An unknown name is answered 400,
        // not with 0 cleared.
        if (auto given = param(request, "endpoint")) {
            try {
                endpoint = normalize_endpoint(*given);
            } catch (const FaultError& e) {
                return bad_request(e.what());
            }
        }
        return json_reply(200, {{"ok", true}, {"cleared", clear_faults(endpoint)}});
    }
    if (request.method != "POST") return not_allowed(request, "GET, POST or DELETE");

    Json body = body_json(request);
    // Parsing fills this separate list first. If the third of three specs is bad, the two good
    // ones are dropped with it and faults_ has not been touched.
    std::vector<Fault> parsed;
    try {
        if (body.is_array()) {
            for (const auto& spec : body) parsed.push_back(parse_fault(spec));
        } else {
            parsed.push_back(parse_fault(body));
        }
    } catch (const FaultError& e) {
        return bad_request(e.what());  // nothing added: a list is taken whole or not at all
    }
    std::lock_guard lock(mutex_);
    for (auto& fault : parsed) faults_.add(std::move(fault));
    return json_reply(200, {{"ok", true}, {"added", parsed.size()}, {"faults", faults_.to_json()}});
}

Reply Standin::control_record(const Incoming& request) {
    if (request.method == "DELETE") {
        return json_reply(200, {{"ok", true}, {"cleared", record_.clear()}});
    }
    if (request.method != "GET") return not_allowed(request, "GET or DELETE");
    const std::size_t since = number_param(request, "since").value_or(0);
    const std::size_t wait_ms = number_param(request, "waitMs").value_or(0);
    // The cap is applied while the number is still unsigned. Converting first could turn a huge
    // `waitMs` into a negative duration, which Record::read takes as no wait.
    const auto wait = std::chrono::milliseconds(
        std::min<std::size_t>(wait_ms, static_cast<std::size_t>(kMaxRecordWait.count())));
    // May block this thread for up to the capped wait, so mutex_ must not be held here: other
    // control calls and the handlers that need it would stall. To follow the record, a client
    // passes the returned `next` as its next `since`.
    Record::Slice slice = record_.read(since, param(request, "path"), wait);
    Json entries = Json::array();
    for (auto& entry : slice.entries) entries.push_back(std::move(entry));
    return json_reply(200, {{"next", slice.next}, {"held", slice.held}, {"entries", entries}});
}

Reply Standin::control_reset() {
    std::size_t commands = 0;
    std::size_t faults = 0;
    {
        // Commands, faults and the watch answer change under one lock, so code holding mutex_ sees
        // them all before or all after the reset. The record has its own lock and is cleared
        // afterwards; a line added between the two steps is cleared as well.
        std::lock_guard lock(mutex_);
        commands = commands_.size();
        commands_.clear();
        faults = faults_.clear();
        watch_ = default_watch();
    }
    const std::size_t lines = record_.clear();
    return json_reply(200, {{"ok", true},
                            {"clearedCommands", commands},
                            {"clearedFaults", faults},
                            {"clearedRecord", lines}});
}

}  // namespace orvane::standin
