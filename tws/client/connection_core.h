#pragma once
// The connection's decisions, without I/O: the state it keeps, the requests waiting for their
// answers, what each gateway message and error means, what is asked for again after the
// gateway's link to IB comes back (1101), after a stream's live updates die (10182) and after
// a competing session (10197), and the gateway's limits. It is told what arrived, what time it
// is and what was written; it answers with actions (core_actions.h) for the client to carry out.
//
// Flow of one session:
//   begin_session(peer, clientId, now)    a socket is open; the state forgets the last session
//   feed(bytes), take_hello()             until the gateway's hello is in, or refused
//   start_api(out), load_account(out)     the session start and the load, each a request
//   finish_load(now), session_up(now, out) in use from now on
//   feed(bytes), next_frame(now, out)      every read, until need_more; run each frame's actions
//   session_closed(reason, code, out)     the socket is gone, whoever closed it
// The core serves the current session only: the client stops feeding a session it closed.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tws/client/core_actions.h"
#include "tws/client/error.h"
#include "tws/client/farms.h"
#include "tws/client/pacing.h"
#include "tws/client/requests.h"
#include "tws/codec/frame.h"
#include "tws/codec/messages.h"
#include "tws/state/state.h"

namespace tws {

// The reason our own disconnect() closes a session with.
inline constexpr std::string_view DELIBERATE_CLOSE_TEXT = "disconnected";

// The time the core is told. The wall clock stamps what arrives; the steady one paces and is
// read only when a decision needs it (a re-request), at most once per moment: most reads bring
// only ticks, which never need it.
class Moment {
  public:
    Moment(WallTime wall, SteadyTime steady) : wall(wall), steady_(steady) {}
    static Moment now() { return Moment(WallClock::now()); }

    WallTime wall;
    SteadyTime steady() const {
        if (!steady_) steady_ = SteadyClock::now();
        return *steady_;
    }

  private:
    explicit Moment(WallTime w) : wall(w) {}
    mutable std::optional<SteadyTime> steady_;
};

class ConnectionCore {
  public:
    enum class Phase {
        down,      // no socket
        hello,     // socket open, the gateway's hello not yet in
        starting,  // START_API sent, next valid id and managed accounts awaited
        loading,   // the account load awaited
        up,        // in use
    };

    explicit ConnectionCore(const PacingLimits& pacing = {});

    Phase phase() const { return phase_; }
    bool up() const { return phase_ == Phase::up; }
    int server_version() const { return serverVersion_; }
    const std::string& connection_time() const { return connectionTime_; }
    bool link_down() const { return linkDown_; }
    // The trader is logged in elsewhere with the same user (10197) and no tick has come since.
    bool competing_session() const { return competingSession_; }
    // The data farms this session's gateway said are down and has not said are back, in the
    // order they went down.
    const std::vector<FarmDown>& farms_down() const { return farmsDown_; }
    State& state() { return state_; }
    const State& state() const { return state_; }
    std::size_t waiting() const { return requests_.size(); }

    // --- the session's life ---

    // A socket to `peer` ("host:port", for texts) is open; nothing has been said on it yet.
    void begin_session(std::string peer, int clientId, WallTime now);
    struct Hello {
        bool ready = false;          // the hello is in and accepted
        std::optional<Error> error;  // the gateway refused us or speaks another version
    };
    // Looks at what was fed for the gateway's hello; neither ready nor error: read more.
    Hello take_hello();
    // START_API: the entry completes once the next valid id and the managed accounts are in.
    std::shared_ptr<PendingRequest> start_api(Actions& out);
    // Positions, open orders, the first account's values and portfolio, the day's executions:
    // one entry each, to wait on in turn.
    std::vector<std::shared_ptr<PendingRequest>> load_account(Actions& out);
    // The load is in: orders the gateway no longer lists finished while we were away.
    void finish_load(WallTime now);
    // The session is in use: the market data type and the lines and streams asked for again.
    void session_up(const Moment& now, Actions& out);
    // The socket is closed: every waiting request fails with `reason`.
    void session_closed(const std::string& reason, int code, Actions& out);

    // --- what arrives ---

    void feed(std::string_view bytes);
    // handled: a frame listed actions; run them before asking again. broken: a broken length
    // prefix; the session must close (CloseSession is listed) and nothing after it is read.
    enum class Frame { need_more, handled, broken };
    // Handles the whole frames fed, up to and including the first that lists an action: each
    // frame's actions are carried out before the next frame is read.
    Frame next_frame(const Moment& now, bool trace, Actions& out);
    void on_message(const Message& message, const Moment& now, Actions& out);

    // --- what goes out ---

    // How long the next frame must wait to keep the gateway's message rate; zero: write now,
    // and say so with written() before anything else is asked.
    SteadyDuration write_delay(SteadyTime now) const { return messagePacer_.delay(now); }
    void written(SteadyTime now) { messagePacer_.record(now); }

    // --- requests (core_requests.cpp) ---
    // Each throws Error (504) unless the session is in use, draws its id, opens the entry its
    // caller waits on and lists its frame; nothing of it is left when it throws.

    std::shared_ptr<PendingRequest> contract_details(Contract contract, Actions& out);
    // The contract of the first details; Error 200 when nothing matched `asked`.
    static Contract first_match(std::vector<ContractDetails>& details, const Contract& asked);
    std::shared_ptr<PendingRequest> option_params(std::string underlyingSymbol,
                                                  std::string futFopExchange,
                                                  std::string underlyingSecType,
                                                  int underlyingConId, Actions& out);
    std::shared_ptr<PendingRequest> wsh_meta_data(Actions& out);
    // `query.reqId` is drawn here.
    std::shared_ptr<PendingRequest> wsh_event_data(ReqWshEventData query, Actions& out);
    std::shared_ptr<PendingRequest> fundamental_data(Contract contract, std::string reportType,
                                                     Actions& out);
    // Replaces this session's earlier subscription.
    std::shared_ptr<PendingRequest> account_summary(Actions& out);
    // The waiter gave up (its own time limit, a time-out): the entry goes.
    void forget(int reqId);

    // Also throws Error (CODE_PACING_HELD) when IB's pacing would refuse it.
    std::shared_ptr<PendingRequest> historical_data(const std::shared_ptr<BarList>& bars,
                                                    SteadyTime now, Actions& out);
    // Its first answer came: a kept-up-to-date list follows the gateway's updates from now on,
    // a plain one is complete.
    void history_answered(const std::shared_ptr<BarList>& bars, int reqId);
    // The wait failed: nothing of the request is left behind.
    void history_abandoned(int reqId);
    void cancel_history(const std::shared_ptr<BarList>& bars, Actions& out);

    std::shared_ptr<Ticker> market_data(Contract contract, std::string genericTickList,
                                        bool snapshot, Actions& out);
    void cancel_market_data(const std::shared_ptr<Ticker>& ticker, Actions& out);
    // Remembered: sent again to every later session before its lines.
    void market_data_type(int marketDataType, Actions& out);

    // order.orderId 0: a fresh id is drawn. A known id modifies that order.
    std::shared_ptr<Trade> place_order(const Contract& contract, Order order, WallTime now,
                                       Actions& out);
    void cancel_order(const Order& order, WallTime now, Actions& out);
    void global_cancel(Actions& out);

  private:
    // Encodes a request for the session; throws Error when down or when it cannot be encoded.
    void send(const Request& request, Actions& out);
    void require_connected() const;
    void write(std::string frame, Actions& out);
    std::shared_ptr<PendingRequest> open_and_send(RequestKind kind, int reqId,
                                                  const Request& request, Actions& out);
    static ReqHistoricalData history_request(int reqId, const BarList& bars);
    // Counts a historical request against IB's pacing, or throws when it would break it.
    void admit_historical(const BarList& bars, SteadyTime now);
    void send_mkt_data(const std::shared_ptr<Ticker>& ticker, Actions& out);

    void handle_frame(std::string_view payload, const Moment& now, bool trace, Actions& out);
    // The frames the state takes straight from the wire (ticks, historical-data answers,
    // reports of orders it follows) and what is owed them besides; false: decode it the
    // general way.
    bool apply_direct(std::string_view payload, const Moment& now, Actions& out);
    static void raise_events(const Applied& applied, Actions& out);
    void wake(const std::shared_ptr<PendingRequest>& p, Actions& out);

    // The gateway's errors (core_errors.cpp).
    void on_error(const ErrMsg& e, const Moment& now, Actions& out);
    void route_by_id(const ErrMsg& e, bool failure, const Moment& now, Actions& out);
    // A farm notice changes which farms are down; true when `e` was one.
    bool take_farm_notice(const ErrMsg& e);
    void note_competing_session();
    bool route_to_order(const ErrMsg& e, bool failure, WallTime now, Actions& out);
    bool route_to_line(const ErrMsg& e, bool failure);
    bool route_to_bars(const ErrMsg& e, bool failure, SteadyTime steady, Actions& out);

    // Asking again (core_again.cpp).
    void request_again_after_data_loss(SteadyTime now, Actions& out);
    void request_account_again(Actions& out);
    void request_streams_again(SteadyTime now, Actions& out);
    void request_bars_again(const std::shared_ptr<BarList>& bars, SteadyTime now, Actions& out);
    void resubscribe(SteadyTime now, Actions& out);

    State state_;
    RequestTable requests_;
    MessagePacer messagePacer_;
    HistoricalPacer historicalPacer_;
    FrameReader reader_;
    Phase phase_ = Phase::down;
    std::string peer_;
    int serverVersion_ = 0;
    std::string connectionTime_;
    int marketDataType_ = 0;    // last reqMarketDataType, sent again on reconnecting
    int accountSummaryId_ = 0;  // this session's subscription, 0: none
    bool linkDown_ = false;
    bool competingSession_ = false;  // a 10197 came and no tick since
    // Its WARNING was logged and no tick has come since, whatever sessions came between: a
    // competing session that outlasts a reconnection is not said again.
    bool competingSaid_ = false;
    std::vector<FarmDown> farmsDown_;
    // Ids of messages this session could not read and has said so once (bounded: a gateway
    // cannot grow it past a few dozen entries whatever it sends).
    std::set<std::string> undecodableIds_;
};

}  // namespace tws
