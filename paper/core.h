#pragma once
// What every connection of the gateway shares: the market, the engine, the settings a
// scenario chose, the faults in force, and the live sessions events are routed to. Lives on
// the gateway's event loop; nothing here locks.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "paper/api_faults.h"
#include "paper/clock.h"
#include "paper/engine.h"
#include "paper/fundamentals.h"
#include "paper/gateway_build.h"
#include "paper/limits.h"
#include "paper/market.h"
#include "paper/scheduled_faults.h"
#include "paper/timing.h"
#include "tws/codec/datetime.h"

namespace paper {

class Session;

// Why historical requests for a contract are refused (a fault the control API sets).
enum class HistoryRefusal { NoData, NoPermission };

struct Settings {
    std::string timeZone = "US/Eastern";
    // Clients that see every execution, whoever placed the order (the gateway's "Master API
    // client ID"). Unset: every client sees every execution.
    std::optional<int> masterClientId;
    std::map<std::string, CalendarSetup> calendars;  // by stock symbol
};

class Core {
  public:
    Core(std::shared_ptr<const Clock> clock, Listing listing, std::uint64_t seed,
         AccountSetup accounts, Timing timing);

    Market market;
    Engine engine;
    Settings settings;
    Timing timing;
    std::set<std::string> frozenBars;  // local symbols whose bar streams have stopped
    // Local symbols (upper case) whose new historical requests are refused, and why.
    std::map<std::string, HistoryRefusal> refusedHistory;
    // The trader is logged in elsewhere with the same user: lines stay open without data.
    bool competingSession = false;
    // Data farms that are down (paper/farms.h): their lines, or with the history farm the bar
    // streams, get no updates until each is back.
    std::set<std::string> farmsDown;
    // The scenario's faults by the clock (paper/scheduled_faults.h).
    std::vector<ScheduledFault> scheduledFaults;
    // The IB Gateway build played, its calendar subscription and its login screen.
    GatewaySetup gateway;
    Limits limits;
    ApiFaults apiFaults;
    // How many requests of each kind ("REQ_CONTRACT_DATA"...) the clients sent, so tests can
    // tell what a client asked for.
    std::map<std::string, int> requestsSeen;

    const tws::TimeZone& zone() const { return zone_; }
    void set_time_zone(const std::string& name);

    void attach(Session* s);
    void detach(Session* s);
    const std::vector<Session*>& sessions() const { return sessions_; }
    bool client_id_in_use(int clientId, const Session* except) const;

    // One step of the market: walk, crossing orders, due engine work, market-data changes.
    void tick(double seconds);
    // `ticks` extra market-data ticks to every client (see Session::flood).
    void flood(int ticks);
    void bar_updates();
    void account_updates();
    // Notice to every connected client (id -1), e.g. 1100/1101/1102.
    void broadcast_notice(int code, const std::string& text);
    void set_competing_session(bool on);
    // False for a farm this gateway does not run.
    bool set_farm_down(const std::string& farm, bool down);
    // Every started session's figures, by client id.
    std::vector<SessionLoad> load() const;

  private:
    void route(const EngineEvent& e);

    std::vector<Session*> sessions_;
    tws::TimeZone zone_;
};

}  // namespace paper
