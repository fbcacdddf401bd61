/*
 * Decides, records and answers service requests from a shared command queue, watch answer and
 * fault table. receive settles the outcome and writes the record line, the caller waits out the
 * plan's delay, and answer then builds the reply. One mutex guards the queue, the watch answer,
 * the faults and the stopping flag. It is not recursive, so a member holding it must not call
 * another that locks it.
 */
#include "standin/standin.h"

#include <algorithm>
#include <cctype>

#include "standin/token.h"

namespace orvane::standin {
namespace {

Reply json_reply(int status, const Json& body) {
    Reply reply;
    reply.status = status;
    reply.body = dump_line(body);
    return reply;
}

// The casts matter: std::tolower is undefined for negative values, which a plain char above 127
// may have.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The view points into `request`, so it must not outlive it. With duplicate headers the first one
// wins.
std::optional<std::string_view> header(const Incoming& request, std::string_view name) {
    for (const auto& [key, value] : request.headers) {
        if (iequals(key, name)) return value;
    }
    return std::nullopt;
}

const char* expected_method(std::string_view endpoint) {
    return endpoint == "/watch" ? "GET" : "POST";
}

Reply fault_reply(const Fault& fault) {
    Reply reply;
    reply.status = fault.status;
    reply.body = fault.body;
    reply.content_type = fault.content_type;
    reply.delay = fault.delay;
    return reply;
}

}  // namespace

Json default_watch() {
    return Json{{"symbols", Json::array()}, {"underlyings", Json::array()}};
}

// "/control" and "/control/record" match, "/controls" does not.
bool is_control_path(std::string_view path) {
    return path == kControlPath ||
           (path.starts_with(kControlPath) && path.size() > kControlPath.size() &&
            path[kControlPath.size()] == '/');
}

Standin::Standin(std::string token) : token_(std::move(token)), watch_(default_watch()) {}

void Standin::load(const Script& script) {
    // Held across all the steps, so a concurrent poll cannot take only part of the script's
    // commands.
    std::lock_guard lock(mutex_);
    for (const auto& command : script.commands) commands_.push_back(command);
    if (script.watch) watch_ = *script.watch;
    for (const auto& fault : script.faults) faults_.add(fault);
}

Standin::Plan Standin::receive(const Incoming& request) {
    Plan plan;
    std::string_view path = request.path;
    // "/ib/bridge/poll" gives "/poll"; for an unknown path the endpoint stays empty, which leads
    // to the 404 below.
    if (path.starts_with(kBasePath) && is_endpoint(path.substr(kBasePath.size()))) {
        plan.endpoint = std::string(path.substr(kBasePath.size()));
    }

    Outcome outcome;
    // The token is checked before path and method, so a caller without it gets 401 even for an
    // unknown path.
    const auto presented = header(request, "x-ea-token");
    if (!presented) {
        plan.fixed = json_reply(401, {{"error", "missing x-ea-token header"}});
    } else if (!token_matches(*presented, token_)) {
        plan.fixed = json_reply(401, {{"error", "invalid token"}});
    } else if (plan.endpoint.empty()) {
        plan.fixed = json_reply(404, {{"error", "no such endpoint"}});
    } else if (request.method != expected_method(plan.endpoint) &&
               !(request.method == "HEAD" && plan.endpoint == "/watch")) {
        plan.fixed = json_reply(405, {{"error", std::string("method not allowed; use ") +
                                                    expected_method(plan.endpoint)}});
    } else {
        std::optional<Fault> fault;
        {
            // Reached only after every check has passed, so a rejected request never takes a fault
            // from the table.
            std::lock_guard lock(mutex_);
            fault = faults_.take(plan.endpoint);
        }
        if (fault) {
            outcome.fault = std::string(fault_kind_name(fault->kind));
            plan.delay = fault->delay;
            // A pure delay leaves `fixed` unset, so the usual answer is still made, after the
            // wait.
            if (fault->kind != FaultKind::delay) plan.fixed = fault_reply(*fault);
        }
    }
    // 200 stands for the usual answer, which is not made yet; every branch of usual_answer replies
    // with that status.
    outcome.status = plan.fixed ? plan.fixed->status : 200;
    record_.add(make_entry(request, token_, outcome, std::chrono::system_clock::now()));
    return plan;
}

Reply Standin::answer(const Plan& plan) {
    // For a poll without a fixed reply this empties the queue, so answering the same plan twice
    // hands out the commands only once.
    Reply reply = plan.fixed ? *plan.fixed : usual_answer(plan.endpoint);
    reply.delay = plan.delay;
    return reply;
}

Reply Standin::handle_service(const Incoming& request) {
    return answer(receive(request));
}

// Takes no lock itself, since take_commands and watch each lock the mutex. An empty endpoint does
// not get here from receive, which gives such plans a fixed reply.
Reply Standin::usual_answer(const std::string& endpoint) {
    if (endpoint == "/poll") {
        Json commands = Json::array();
        for (auto& command : take_commands()) commands.push_back(std::move(command));
        return json_reply(200, {{"commands", std::move(commands)}});
    }
    if (endpoint == "/watch") return json_reply(200, watch());
    return json_reply(200, {{"ok", true}});
}

void Standin::pause(std::chrono::milliseconds delay) {
    if (delay.count() <= 0) return;
    std::unique_lock lock(mutex_);
    // The wait releases the mutex, so other requests go on meanwhile. The predicate ignores
    // spurious wakeups and returns at once if shutdown came first.
    stop_.wait_for(lock, delay, [this] { return stopping_; });
}

void Standin::shutdown() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that a pause between testing the flag and going to sleep cannot
        // miss the notification.
        stopping_ = true;
    }
    stop_.notify_all();
    record_.wake_all();
}

void Standin::enqueue(Json command) {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
}

std::vector<Json> Standin::take_commands() {
    std::lock_guard lock(mutex_);
    std::vector<Json> out(std::make_move_iterator(commands_.begin()),
                          std::make_move_iterator(commands_.end()));
    // Moving leaves emptied elements behind, so the queue is cleared under the same lock; two
    // concurrent polls cannot get the same command.
    commands_.clear();
    return out;
}

std::vector<Json> Standin::queued() const {
    std::lock_guard lock(mutex_);
    return {commands_.begin(), commands_.end()};
}

std::size_t Standin::clear_commands() {
    std::lock_guard lock(mutex_);
    const std::size_t n = commands_.size();
    commands_.clear();
    return n;
}

void Standin::set_watch(Json watch) {
    std::lock_guard lock(mutex_);
    watch_ = std::move(watch);
}

Json Standin::watch() const {
    std::lock_guard lock(mutex_);
    return watch_;
}

void Standin::add_fault(Fault fault) {
    std::lock_guard lock(mutex_);
    faults_.add(std::move(fault));
}

std::size_t Standin::clear_faults(std::optional<std::string> endpoint) {
    std::lock_guard lock(mutex_);
    return faults_.clear(std::move(endpoint));
}

Json Standin::faults() const {
    std::lock_guard lock(mutex_);
    return faults_.to_json();
}

}  // namespace orvane::standin
