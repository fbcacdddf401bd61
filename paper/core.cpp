/*
 * Ties the market and the engine to the live sessions. Engine events reach the sessions through
 * the observer set in the constructor, while timers and faults call the methods that loop over the
 * sessions. Those loops run over a copy of the list, because a call into a session may detach it
 * and change sessions_ midway.
 */
#include "paper/core.h"

#include <algorithm>

#include "paper/farms.h"
#include "paper/session.h"

namespace paper {

Core::Core(std::shared_ptr<const Clock> clock, Listing listing, std::uint64_t seed,
           AccountSetup accounts, Timing t)
    : market(std::move(listing), seed, std::move(clock)),
      engine(market, std::move(accounts), EngineTiming{t.commissionDelay, t.partialFillInterval}),
      timing(t),
      zone_(*tws::TimeZone::find("US/Eastern")) {
    // The observer captures this object's address, so a Core has to stay where it was built.
    engine.set_observer([this](const EngineEvent& e) { route(e); });
}

// An unknown name changes nothing: the zone and the setting keep their old values and stay in step
// with each other.
void Core::set_time_zone(const std::string& name) {
    if (auto z = tws::TimeZone::find(name)) {
        zone_ = *z;
        settings.timeZone = name;
    }
}

void Core::attach(Session* s) {
    sessions_.push_back(s);
}

void Core::detach(Session* s) {
    std::erase(sessions_, s);
}

bool Core::client_id_in_use(int clientId, const Session* except) const {
    // Ids listed as taken by the fault settings count as in use even when no session holds them.
    // Below, a session that has not started does not block an id, and the asking session can leave
    // itself out through except.
    if (apiFaults.takenClientIds.contains(clientId)) return true;
    for (const Session* s : sessions_)
        if (s != except && s->started() && s->client_id() == clientId) return true;
    return false;
}

void Core::route(const EngineEvent& e) {
    // Copy: a delivery may close a session, which detaches it.
    const auto targets = sessions_;
    for (Session* s : targets) s->deliver(e);
}

void Core::tick(double seconds) {
    // Faults that are due come first, so they are in force before prices move. Orders are then
    // tried against the new prices, and the sessions look at the market last, after the resulting
    // fills were routed.
    if (!scheduledFaults.empty()) run_scheduled_faults(*this, market.now());
    market.step(seconds);
    engine.on_prices();
    engine.poll();
    const auto targets = sessions_;
    for (Session* s : targets) s->on_tick();
}

void Core::flood(int ticks) {
    const auto targets = sessions_;
    for (Session* s : targets) s->flood(ticks);
}

void Core::bar_updates() {
    const auto targets = sessions_;
    for (Session* s : targets) s->on_bar_timer();
}

void Core::account_updates() {
    const auto targets = sessions_;
    for (Session* s : targets) s->on_account_timer();
}

void Core::broadcast_notice(int code, const std::string& text) {
    const auto targets = sessions_;
    for (Session* s : targets) {
        if (!s->started()) continue;
        s->notice(-1, code, text);
        s->on_connectivity(code);
    }
}

void Core::set_competing_session(bool on) {
    if (competingSession == on) return;
    competingSession = on;
    const auto targets = sessions_;
    for (Session* s : targets) s->on_competing_session(on);
}

bool Core::set_farm_down(const std::string& farm, bool down) {
    const auto notice = farm_notice(farm, down);
    if (!notice) return false;
    // Repeating the current state sends no notices but still returns true, since the result tells
    // whether the farm is known, not whether it changed.
    if ((farmsDown.count(farm) != 0) == down) return true;
    if (down)
        farmsDown.insert(farm);
    else
        farmsDown.erase(farm);
    const auto targets = sessions_;
    for (Session* s : targets) s->on_farm(farm, down, notice->code, notice->text);
    return true;
}

std::vector<SessionLoad> Core::load() const {
    std::vector<SessionLoad> out;
    for (const Session* s : sessions_)
        if (s->started()) out.push_back(s->load());
    std::sort(out.begin(), out.end(),
              [](const SessionLoad& a, const SessionLoad& b) { return a.clientId < b.clientId; });
    return out;
}

}  // namespace paper
