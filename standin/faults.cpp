/*
 * Turns the JSON form of a fault into a checked Fault and keeps the table that decides which fault
 * a request meets. parse_fault does the checking, and throws FaultError before anything is stored,
 * so the table's methods can rely on normalized endpoints and counts of at least 1.
 * FaultTable::take then hands out copies, using up counts as it goes, and fault_to_json gives the
 * current state back for display. The table has no lock of its own: the control handlers that
 * touch it directly hold the Standin's mutex_ while they do.
 */
#include "standin/faults.h"

#include <array>
#include <set>

namespace orvane::standin {
namespace {

// normalize_endpoint spells these paths out again in its error text; change both together.
constexpr std::array<std::string_view, 7> kEndpoints = {
    "/poll", "/watch", "/report", "/heartbeat", "/bars", "/fill", "/close-report"};

// The position of a name is the numeric value of its FaultKind: parse_kind casts the index to the
// enum and fault_kind_name indexes with the enum. The order must stay that of the enum, or names
// and kinds would be swapped without an error.
constexpr std::array<std::string_view, 5> kKindNames = {"status", "empty", "null", "text", "delay"};

// parse_fault refuses keys outside this set, so a misspelt "delayms" is reported instead of being
// silently ignored. A new optional key has to be added here before it can be used.
const std::set<std::string, std::less<>> kFaultKeys = {
    "endpoint", "kind", "status", "body", "json", "contentType", "delayMs", "count"};

FaultKind parse_kind(const Json& value) {
    if (!value.is_string()) throw FaultError("fault `kind` must be a text");
    const auto name = value.get<std::string>();
    for (std::size_t i = 0; i < kKindNames.size(); ++i) {
        if (name == kKindNames[i]) return static_cast<FaultKind>(i);
    }
    throw FaultError("unknown fault kind \"" + name +
                     "\" (expected status, empty, null, text or delay)");
}

// Call it just for keys known to be present: at() on a missing one throws the JSON library's
// exception, not FaultError. 5.0 is refused, as JSON parsing makes it a float. An unsigned value
// beyond long long comes out negative (18446744073709551615 becomes -1), so the lower bound each
// caller checks also catches those.
long long whole_number(const Json& spec, const char* key) {
    const Json& value = spec.at(key);
    if (!value.is_number_integer() && !value.is_number_unsigned()) {
        throw FaultError(std::string("fault `") + key + "` must be a whole number");
    }
    return value.get<long long>();
}

std::string text_field(const Json& spec, const char* key) {
    const Json& value = spec.at(key);
    if (!value.is_string()) throw FaultError(std::string("fault `") + key + "` must be a text");
    return value.get<std::string>();
}

}  // namespace

bool is_endpoint(std::string_view endpoint) {
    for (auto known : kEndpoints) {
        if (endpoint == known) return true;
    }
    return false;
}

std::string_view fault_kind_name(FaultKind kind) {
    return kKindNames.at(static_cast<std::size_t>(kind));
}

// The prefix is taken off once and what is left must be a known path: "/ib/bridge/poll" loses 10
// characters and becomes "/poll", while "/ib/bridge" alone becomes "" and throws. "*" is tested
// before the prefix is removed, so "/ib/bridge*" is not taken as a wildcard.
std::string normalize_endpoint(std::string_view endpoint) {
    if (endpoint == kAnyEndpoint) return std::string(endpoint);
    if (endpoint.starts_with(kBasePath)) endpoint.remove_prefix(kBasePath.size());
    if (!is_endpoint(endpoint)) {
        throw FaultError("unknown endpoint \"" + std::string(endpoint) +
                         "\" (expected /poll, /watch, /report, /heartbeat, /bars, /fill, "
                         "/close-report or *)");
    }
    return std::string(endpoint);
}

Fault parse_fault(const Json& spec) {
    if (!spec.is_object()) throw FaultError("a fault must be a JSON object");
    for (const auto& [key, value] : spec.items()) {
        if (!kFaultKeys.contains(key)) throw FaultError("unknown fault key `" + key + "`");
    }
    if (!spec.contains("endpoint")) throw FaultError("fault needs an `endpoint`");
    if (!spec.contains("kind")) throw FaultError("fault needs a `kind`");

    Fault fault;
    fault.endpoint = normalize_endpoint(text_field(spec, "endpoint"));
    fault.kind = parse_kind(spec.at("kind"));

    if (spec.contains("count")) {
        const long long count = whole_number(spec, "count");
        if (count < 1 || count > 1'000'000'000) throw FaultError("fault `count` must be 1 or more");
        fault.remaining = static_cast<int>(count);
    }
    if (spec.contains("delayMs")) {
        const long long ms = whole_number(spec, "delayMs");
        // Allowed with every kind, so a status or null fault can be late as well. The upper limit
        // is one hour.
        if (ms < 0 || ms > 3'600'000) {
            throw FaultError("fault `delayMs` must lie between 0 and 3600000");
        }
        fault.delay = std::chrono::milliseconds(ms);
    }
    if (spec.contains("body") && spec.contains("json")) {
        throw FaultError("fault takes `body` or `json`, not both");
    }

    // Sets each kind's defaults. This has to come before the explicit keys are read below, since
    // those overwrite what is set here. A text fault keeps status 200 from the struct unless
    // `status` is given.
    switch (fault.kind) {
        case FaultKind::status:
            if (!spec.contains("status")) throw FaultError("a status fault needs a `status`");
            fault.content_type = "text/html; charset=utf-8";
            break;
        case FaultKind::empty:
            fault.status = 204;
            break;
        case FaultKind::null:
            fault.body = "null";
            fault.content_type = "application/json";
            break;
        case FaultKind::text:
            fault.body = "this is not JSON";
            fault.content_type = "text/plain; charset=utf-8";
            break;
        case FaultKind::delay:
            if (!spec.contains("delayMs")) throw FaultError("a delay fault needs `delayMs`");
            break;
    }

    // The other kinds have a fixed answer, so these keys are refused even when they would change
    // nothing: kind "empty" with `status` 204 still throws.
    const bool shapes_answer = fault.kind == FaultKind::status || fault.kind == FaultKind::text;
    for (const char* key : {"status", "body", "json", "contentType"}) {
        if (spec.contains(key) && !shapes_answer) {
            throw FaultError(std::string("fault `") + key +
                             "` applies only to kinds status and text");
        }
    }
    if (spec.contains("status")) {
        const long long status = whole_number(spec, "status");
        if (status < 200 || status > 599) throw FaultError("fault `status` must lie in 200..599");
        fault.status = static_cast<int>(status);
    }
    if (spec.contains("body")) fault.body = text_field(spec, "body");
    // The value is stored as its one-line text, so {"json": null} gives the body "null".
    // `contentType` is read after this, which lets it replace the application/json set here.
    if (spec.contains("json")) {
        fault.body = dump_line(spec.at("json"));
        fault.content_type = "application/json";
    }
    if (spec.contains("contentType")) fault.content_type = text_field(spec, "contentType");
    return fault;
}

// Status, body and content type are left out for the kinds where parse_fault refuses them. A fault
// given with `json` shows its text under `body`.
Json fault_to_json(const Fault& fault) {
    Json out = {{"endpoint", fault.endpoint}, {"kind", fault_kind_name(fault.kind)}};
    if (fault.kind == FaultKind::status || fault.kind == FaultKind::text) {
        out["status"] = fault.status;
        out["body"] = fault.body;
        out["contentType"] = fault.content_type;
    }
    if (fault.delay.count() > 0 || fault.kind == FaultKind::delay) {
        out["delayMs"] = fault.delay.count();
    }
    // `count` shows the uses left, not the number first given. null stands for a fault without a
    // limit, which parse_fault expects to be written by leaving the key out.
    out["count"] = fault.remaining ? Json(*fault.remaining) : Json(nullptr);
    return out;
}

void FaultTable::add(Fault fault) {
    faults_.push_back(std::move(fault));
}

// Two passes, so a fault for the endpoint itself wins over a "*" fault even if the "*" one was
// added earlier. Within each pass the oldest wins; one without a count is never used up and hides
// later ones for the same endpoint until it is cleared.
std::optional<Fault> FaultTable::take(std::string_view endpoint) {
    auto pick = faults_.end();
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->endpoint == endpoint) {
            pick = it;
            break;
        }
    }
    if (pick == faults_.end()) {
        for (auto it = faults_.begin(); it != faults_.end(); ++it) {
            if (it->endpoint == kAnyEndpoint) {
                pick = it;
                break;
            }
        }
    }
    if (pick == faults_.end()) return std::nullopt;
    // Copied before the count drops, because erase invalidates `pick`. With a count of 2, the
    // first call returns a copy with `remaining` 2 and leaves 1 in the table; the second returns
    // 1, reaches 0 and erases the entry.
    Fault applied = *pick;
    if (pick->remaining && --*pick->remaining == 0) faults_.erase(pick);
    return applied;
}

// The comparison is exact, so `endpoint` must already be in the short form normalize_endpoint
// gives.
std::size_t FaultTable::clear(std::optional<std::string> endpoint) {
    const std::size_t before = faults_.size();
    if (!endpoint) {
        faults_.clear();
    } else {
        std::erase_if(faults_, [&](const Fault& f) { return f.endpoint == *endpoint; });
    }
    return before - faults_.size();
}

Json FaultTable::to_json() const {
    Json list = Json::array();
    for (const auto& fault : faults_) list.push_back(fault_to_json(fault));
    return list;
}

}  // namespace orvane::standin
