#include "tests/e2e/support/control.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace orvane::e2e {

namespace {

// Longer than the stand-in's longest record wait (30 s), so a waiting read is never cut.
constexpr time_t kReadTimeoutSeconds = 40;

// Throws only when there was no HTTP answer at all; an error status such as 500 still comes back
// as a Reply, so judging the status is left to the caller.
Reply to_reply(const httplib::Result& result, const std::string& what) {
    if (!result) {
        throw std::runtime_error(what + ": no answer (" + httplib::to_string(result.error()) + ")");
    }
    Reply reply;
    reply.status = result->status;
    // An empty body becomes JSON null. The false argument turns off parse exceptions, so text that
    // isn't JSON gives a discarded value, and the status stays available for the caller's error
    // message.
    reply.body = result->body.empty() ? Json() : Json::parse(result->body, nullptr, false);
    return reply;
}

// Escapes a value for use in a query string, so that a space or an ampersand in it cannot split or
// end the parameter.
std::string encode(const std::string& text) {
    return httplib::detail::encode_query_param(text);
}

}  // namespace

JsonHttp::JsonHttp(int port) : client_(std::make_unique<httplib::Client>("127.0.0.1", port)) {
    client_->set_connection_timeout(5, 0);
    client_->set_read_timeout(kReadTimeoutSeconds, 0);
    client_->set_write_timeout(5, 0);
}

// The destructor and moves are defaulted here, where httplib.h is included, because destroying the
// unique_ptr's Client needs its complete type. A moved-from object holds no client and must not
// send requests.
JsonHttp::~JsonHttp() = default;
JsonHttp::JsonHttp(JsonHttp&&) noexcept = default;
JsonHttp& JsonHttp::operator=(JsonHttp&&) noexcept = default;

Reply JsonHttp::get(const std::string& target) const {
    return to_reply(client_->Get(target), "GET " + target);
}

Reply JsonHttp::post(const std::string& path, const Json& body) const {
    return to_reply(client_->Post(path, body.dump(), "application/json"), "POST " + path);
}

Reply JsonHttp::del(const std::string& target) const {
    return to_reply(client_->Delete(target), "DELETE " + target);
}

// --- paper gateway ---

Json PaperControl::checked(const Reply& reply, const std::string& what) const {
    // Integer division accepts the whole 2xx range: 204 / 100 is 2, while 302 / 100 is 3 and
    // throws.
    if (reply.status / 100 != 2) {
        throw std::runtime_error("paper " + what + " answered " + std::to_string(reply.status) +
                                 ": " + reply.body.dump());
    }
    return reply.body;
}

Json PaperControl::state() const {
    return checked(http_.get("/state"), "/state");
}
Json PaperControl::orders() const {
    return checked(http_.get("/orders"), "/orders");
}
Json PaperControl::positions() const {
    return checked(http_.get("/positions"), "/positions");
}
Json PaperControl::executions() const {
    return checked(http_.get("/executions"), "/executions");
}

Json PaperControl::quote(const std::string& symbol) const {
    return checked(http_.get("/quote?symbol=" + encode(symbol)), "/quote " + symbol);
}

void PaperControl::move_price(const std::string& symbol, double price) const {
    checked(http_.post("/price", Json{{"symbol", symbol}, {"price", price}}), "/price");
}

void PaperControl::drop_connections() const {
    // Json::object() sends "{}"; a default-constructed Json would be sent as "null".
    checked(http_.post("/fault/drop", Json::object()), "/fault/drop");
}

void PaperControl::fault(const std::string& route, const Json& body) const {
    checked(http_.post(route, body), route);
}

std::int64_t PaperControl::manual_trade(const std::string& symbol, const std::string& action,
                                        double quantity) const {
    const Json answer = checked(
        http_.post(
            "/trade",
            Json{{"symbol", symbol}, {"action", action}, {"quantity", quantity}, {"clientId", 0}}),
        "/trade");
    // at() throws if the answer has no permId, so a missing id cannot pass as zero.
    return answer.at("permId").get<std::int64_t>();
}

void PaperControl::reject_next(const std::string& reason, const std::string& status) const {
    checked(http_.post("/fault/reject-next", Json{{"reason", reason}, {"status", status}}),
            "/fault/reject-next");
}

void PaperControl::set_fill_mode(const std::string& symbol, const std::string& mode) const {
    checked(http_.post("/fill-policy", Json{{"symbol", symbol}, {"mode", mode}}), "/fill-policy");
}

void PaperControl::fill(int orderId, int clientId) const {
    checked(http_.post("/fill", Json{{"orderId", orderId}, {"clientId", clientId}}), "/fill");
}

void PaperControl::deaf_after_order(int orders) const {
    checked(http_.post("/fault/deaf-after-order", Json{{"orders", orders}}),
            "/fault/deaf-after-order");
}

// Matches on both ids, so an equal orderId under another clientId is not picked up. Returns the
// first match, or JSON null if there is none.
Json PaperControl::order(int orderId, int clientId) const {
    for (const Json& o : orders()) {
        if (o.at("orderId") == orderId && o.at("clientId") == clientId) return o;
    }
    return Json();
}

std::vector<Json> PaperControl::executions_of(int orderId, int clientId) const {
    std::vector<Json> out;
    for (const Json& e : executions()) {
        if (e.at("orderId") == orderId && e.at("clientId") == clientId) out.push_back(e);
    }
    return out;
}

// Adds up every row for the symbol, so rows of 100 and -40 give 60. No matching row gives 0, the
// same as a flat position.
double PaperControl::position(const std::string& symbol) const {
    double held = 0;
    for (const Json& p : positions()) {
        if (p.at("symbol") == symbol) held += p.at("position").get<double>();
    }
    return held;
}

// --- service stand-in ---

void StandinControl::set_watch(const Json& watch) const {
    // Unlike the gateway's checked(), the status must be exactly 200 here; even a 204 throws.
    const Reply r = http_.post("/control/watch", watch);
    if (r.status != 200) throw std::runtime_error("setting the watch answer: " + r.body.dump());
}

void StandinControl::queue(const Json& commands) const {
    const Reply r = http_.post("/control/commands", commands);
    if (r.status != 200) throw std::runtime_error("queueing commands: " + r.body.dump());
}

void StandinControl::add_fault(const Json& fault) const {
    const Reply r = http_.post("/control/faults", fault);
    if (r.status != 200) throw std::runtime_error("adding a fault: " + r.body.dump());
}

std::vector<Json> StandinControl::entries(const std::string& path) const {
    const Reply r = http_.get("/control/record?since=0&path=" + encode(path));
    if (r.status != 200) throw std::runtime_error("reading the record: " + r.body.dump());
    std::vector<Json> out;
    for (const Json& e : r.body.at("entries")) out.push_back(e);
    return out;
}

// The count can serve as the since argument of wait_for, taken before an action so that entries
// already recorded are passed over.
std::size_t StandinControl::next_index() const {
    const Reply r = http_.get("/control/health");
    return r.body.at("recorded").get<std::size_t>();
}

// Reads the record in long polls and returns the first entry that match accepts, or nullopt once
// the timeout is spent. A status other than 200 throws instead of counting as a timeout.
std::optional<Json> StandinControl::wait_for(const std::string& path,
                                             const std::function<bool(const Json&)>& match,
                                             Seconds timeout, std::size_t since) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        // Each wait is capped at 5 s, well below the client's read timeout. If nothing matches and
        // each read uses its full wait, a 12 s timeout gives waits of about 5000, 5000 and 2000
        // ms, then a last read with 0. The lower clamp keeps an overrun deadline from giving a
        // negative wait.
        const long wait_ms = std::clamp<long>(left.count(), 0, 5000);
        const Reply r = http_.get("/control/record?since=" + std::to_string(since) +
                                  "&path=" + encode(path) + "&waitMs=" + std::to_string(wait_ms));
        if (r.status != 200) throw std::runtime_error("reading the record: " + r.body.dump());
        for (const Json& e : r.body.at("entries")) {
            if (match(e)) return e;
        }
        // Moves past the entries just tested, so the next read asks only for later ones.
        since = r.body.at("next").get<std::size_t>();
        // Checked after the read, so even a zero timeout looks at the record once.
        if (wait_ms == 0) return std::nullopt;
    }
}

// nullopt means no report came in time; a report without a result gives an optional holding JSON
// null.
std::optional<Json> StandinControl::report(const std::string& commandId, Seconds timeout) const {
    auto entry = wait_for(
        "/report", [&](const Json& e) { return field(field(e, "body"), "commandId") == commandId; },
        timeout);
    if (!entry) return std::nullopt;
    return field(field(*entry, "body"), "result");
}

// Queues the command first, then waits for the report carrying the same id. The caller gets JSON
// null both on timeout and when the report has no result; use report() to tell them apart.
Json StandinControl::command(const std::string& id, const std::string& name, Json params,
                             Seconds timeout) const {
    queue(Json{{"_id", id}, {"command", name}, {"params", std::move(params)}});
    const auto result = report(id, timeout);
    return result ? *result : Json();
}

std::vector<Json> StandinControl::close_reports(std::int64_t orderId) const {
    std::vector<Json> out;
    // entries() returns its own vector, which lives until the loop ends, so matches can be moved
    // out. An entry lacking body or orderId yields null from field() and is skipped.
    for (Json& e : entries("/close-report")) {
        if (field(field(e, "body"), "orderId") == orderId) out.push_back(std::move(e));
    }
    return out;
}

std::vector<Json> StandinControl::fill_reports(std::int64_t orderId) const {
    std::vector<Json> out;
    for (Json& e : entries("/fill")) {
        if (field(field(e, "body"), "orderId") == orderId) out.push_back(std::move(e));
    }
    return out;
}

// Converts a UTC timestamp to seconds since the epoch. For example, 1970-01-02T00:00:01.250Z gives
// 86401.25.
double record_time(const Json& entry) {
    const std::string text = entry.at("time").get<std::string>();
    std::tm tm{};
    int millis = 0;
    // The fraction is read as a whole number of milliseconds, so it needs three digits: ".250" is
    // 250, but ".25" would count as 25.
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &millis) != 7) {
        throw std::runtime_error("record time not understood: " + text);
    }
    // tm counts years from 1900 and months from 0. timegm reads the fields as UTC, where mktime
    // would apply the machine's time zone.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<double>(::timegm(&tm)) + millis / 1000.0;
}

// Uses the system clock because its result shares the epoch of record_time; steady_clock readings
// could not be compared with it.
double wall_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Returns null for a non-object as well as for a missing key, so calls can be nested without
// checking each level. A key that holds null looks the same as an absent one.
Json field(const Json& object, const std::string& key) {
    if (!object.is_object()) return Json();
    const auto it = object.find(key);
    return it == object.end() ? Json() : *it;
}

std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    if (!object.is_object()) return keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

// Leaves out the keys listed below, so a comparison of key lists does not depend on whether they
// are present: permId and symbol give just symbol.
std::vector<std::string> record_keys(const Json& record) {
    static const std::vector<std::string> sometimes{"permId", "reportedQuantity", "closedByHand",
                                                    "manualClose", "moreManualCloses"};
    std::vector<std::string> keys;
    for (const std::string& key : keys_of(record)) {
        if (std::find(sometimes.begin(), sometimes.end(), key) == sometimes.end()) {
            keys.push_back(key);
        }
    }
    return keys;
}

}  // namespace orvane::e2e
