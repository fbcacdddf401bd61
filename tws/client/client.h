#pragma once
// The connection to IB Gateway or TWS: one object for the life of its owner, connected and
// reconnected as often as needed. Everything runs on the executor given at construction
// (one thread); only isConnected() may be called from other threads.
//
// Requests that wait for an answer are awaitables and fail by throwing tws::Error with the
// gateway's text. Streams (market-data lines, kept-up-to-date bar lists) are shared objects
// updated in place; after a reconnection, or when the gateway reports its link to IB
// restored with data lost (1101), they are requested again into the same objects.
// Handlers added to the events stay attached across reconnections.
//
// What to send, what an answer or error means and what to ask for again is decided by the
// ConnectionCore this object holds (connection_core.h), without I/O; this class keeps the
// socket, the timers and the coroutines, and carries out the core's actions in order. A
// handler therefore sees the core's records as the whole message left them.
//
// Calling note (g++ 12): never pass a brace-initialised temporary (`Contract{}`,
// `Order{...}`) straight into a co_await of these awaitables. When the awaitable then throws,
// g++ 12 destroys that temporary twice (heap corruption). Name the argument first:
//     Contract c{...};  co_await client.qualifyContract(c);

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tws/client/connection_core.h"
#include "tws/client/error.h"
#include "tws/client/pacing.h"
#include "tws/client/requests.h"
#include "tws/client/signal.h"
#include "tws/codec/messages.h"
#include "tws/state/state.h"

namespace tws {

// Connecting (TCP, handshake, session start and the account load) gives up after this long.
inline constexpr std::chrono::milliseconds CONNECT_TIMEOUT{6000};
// A request the gateway never answers fails after this long, so no caller waits forever.
inline constexpr std::chrono::milliseconds REQUEST_TIMEOUT{120000};

// The connection's waits and limits; tests shorten them, production uses the defaults.
struct ClientTiming {
    std::chrono::milliseconds requestTimeout = REQUEST_TIMEOUT;
    PacingLimits pacing;
};

class Client {
  public:
    explicit Client(asio::any_io_executor executor, ClientTiming timing = {});
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Safe to call from any thread.
    bool isConnected() const noexcept { return connected_.load(std::memory_order_acquire); }

    const asio::any_io_executor& executor() const noexcept { return executor_; }

    // --- connection ---

    // TCP connect, handshake (server versions MIN_SERVER_VERSION..MAX_SERVER_VERSION),
    // START_API, next valid id and managed accounts, then the load: positions, open orders,
    // account updates of the first account (portfolio and account values), the day's
    // executions with their commission reports. All within `timeout`; throws Error with a
    // text and its connectFailure() otherwise. A connected client is disconnected first.
    asio::awaitable<void> connect(std::string host, int port, int clientId,
                                  std::chrono::milliseconds timeout = CONNECT_TIMEOUT);
    // Closes the connection; waiting requests fail with "disconnected". No-op when down.
    // Like everything but isConnected(), call it on the executor.
    void disconnect();

    int serverVersion() const noexcept { return core_.server_version(); }
    // Between the gateway's 1100 (its link to IB lost) and the 1101 or 1102 that ends it: the
    // lines hold what they showed before, not the market.
    bool linkDown() const noexcept { return core_.link_down(); }
    // The same IB user is logged in elsewhere (10197): no line carries data until a tick comes.
    bool competingSession() const noexcept { return core_.competing_session(); }
    // The data farms the gateway said are down (2103, 2105, 2157) and not yet back.
    const std::vector<FarmDown>& farmsDown() const noexcept { return core_.farms_down(); }
    // The gateway's connection-time text from the handshake.
    const std::string& connectionTime() const noexcept { return core_.connection_time(); }
    int clientId() const noexcept { return core_.state().clientId(); }

    // A fresh, rising id: for orders and OCA group names.
    int next_order_id() { return core_.state().next_order_id(); }
    // Ids drawn from now on are at least `floor`: a gateway whose ids start again must never
    // hand out one that the caller's records already hold.
    void raise_next_order_id(int floor) { core_.state().raise_next_order_id(floor); }

    // --- requests ---

    asio::awaitable<std::vector<ContractDetails>> reqContractDetails(Contract contract);
    // The contract of the first details, with conId and the rest filled in. Throws Error
    // (the gateway's text, usually 200 "No security definition...") when nothing matches.
    asio::awaitable<Contract> qualifyContract(Contract contract);

    // Awaits the first answer. With keepUpToDate the list then follows the gateway's updates
    // until cancelHistoricalData. A request of bars of 30 s or less that IB's pacing would
    // refuse is not sent: it throws Error (CODE_PACING_HELD) at once.
    asio::awaitable<std::shared_ptr<BarList>> reqHistoricalData(
        Contract contract, std::string endDateTime, std::string durationStr,
        std::string barSizeSetting, std::string whatToShow, bool useRTH, int formatDate = 2,
        bool keepUpToDate = false);
    void cancelHistoricalData(const std::shared_ptr<BarList>& bars);

    // A streaming (or snapshot) market-data line, updated in place from now on.
    std::shared_ptr<Ticker> reqMktData(Contract contract, std::string genericTickList = {},
                                       bool snapshot = false);
    void cancelMktData(const std::shared_ptr<Ticker>& ticker);
    // Applies to later reqMktData, and again to the lines requested after a reconnection.
    void reqMarketDataType(int marketDataType);

    asio::awaitable<std::vector<OptionChain>> reqSecDefOptParams(std::string underlyingSymbol,
                                                                 std::string futFopExchange,
                                                                 std::string underlyingSecType,
                                                                 int underlyingConId);
    asio::awaitable<std::string> reqFundamentalData(Contract contract, std::string reportType);
    // Wall Street Horizon's calendar: its metadata (which the gateway needs once a day before
    // it answers event requests) and the events of a query, each as the gateway's JSON text.
    // Without the account's subscription both fail with the gateway's error.
    asio::awaitable<std::string> reqWshMetaData();
    asio::awaitable<std::string> reqWshEventData(ReqWshEventData query);

    // Subscribes to the account summary (replacing this connection's earlier subscription);
    // returns once the first full set has arrived. Values keep updating afterwards.
    asio::awaitable<void> reqAccountSummary();

    // Places an order (order.orderId 0: a fresh id is drawn). Placing an order id that is
    // already known modifies that order and gives back the same trade.
    std::shared_ptr<Trade> placeOrder(const Contract& contract, Order order);
    void cancelOrder(const Order& order);
    // Cancels every open order of the account, this client's, other clients' and those placed
    // in TWS. No trade changes here: each learns its end from the gateway's orderStatus.
    void reqGlobalCancel();

    // --- what the connection holds ---

    const std::vector<std::string>& managedAccounts() const {
        return core_.state().managedAccounts();
    }
    std::vector<AccountValue> accountValues(const std::string& account = {}) const {
        return core_.state().accountValues(account);
    }
    std::vector<AccountValue> accountSummary(const std::string& account = {}) const {
        return core_.state().accountSummary(account);
    }
    std::vector<PortfolioItem> portfolio(const std::string& account = {}) const {
        return core_.state().portfolio(account);
    }
    std::vector<PositionItem> positions(const std::string& account = {}) const {
        return core_.state().positions(account);
    }
    std::uint64_t positionArrival(const std::string& account, long long conId) const {
        return core_.state().positionArrival(account, conId);
    }
    std::vector<std::shared_ptr<Trade>> openTrades() const { return core_.state().openTrades(); }
    std::vector<std::shared_ptr<Trade>> trades() const { return core_.state().trades(); }
    std::vector<std::shared_ptr<Fill>> fills() const { return core_.state().fills(); }
    const State& state() const { return core_.state(); }

    // --- the inbound path ---

    // What the reader does with the bytes of one socket read: frames them and handles each
    // whole frame (decode, apply to the state, answer waiting requests, raise events), all
    // stamped with one clock reading. The reader coroutine calls it after every read; it is
    // public so that recorded traffic can be replayed through exactly the live path (the
    // benchmarks do). Call on the executor while connected; a no-op otherwise. A broken
    // length prefix closes the connection.
    void receive(std::string_view bytes);

    // --- events (handlers run on the executor) ---

    // A new execution as it happens (not those listed when connecting).
    Signal<std::shared_ptr<Trade>, std::shared_ptr<Fill>> execDetailsEvent;
    // The first commission report of an execution (listed ones included).
    Signal<std::shared_ptr<Trade>, std::shared_ptr<Fill>, CommissionReport> commissionReportEvent;
    // A trade's status or log changed.
    Signal<std::shared_ptr<Trade>> orderStatusEvent;
    // A position message arrived: its account and the contract's conId.
    Signal<std::string, long long> positionEvent;
    // Every ERR_MSG except the informational ones: id (-1: none), code, text.
    Signal<int, int, std::string> errorEvent;
    Signal<> connectedEvent;
    // The connection went down, with the reason's text.
    Signal<std::string> disconnectedEvent;

  private:
    struct Session;

    static ConnectFailure connect_failure_kind(const Session& s, bool timedOut);
    asio::awaitable<void> run_connect(std::shared_ptr<Session> s, std::string host, int port);
    asio::awaitable<void> handshake(std::shared_ptr<Session> s);
    asio::awaitable<void> load_account(std::shared_ptr<Session> s);
    asio::awaitable<void> read_loop(std::shared_ptr<Session> s);
    asio::awaitable<void> write_loop(std::shared_ptr<Session> s);
    asio::awaitable<void> await_answer(std::shared_ptr<PendingRequest> p);
    // The text of a request answered by one text (fundamental data, the event calendar).
    asio::awaitable<std::string> text_answer(std::shared_ptr<PendingRequest> p);

    // Carries out the core's actions in order, on the session current when called.
    void run(Actions& actions);
    void run_on(const std::shared_ptr<Session>& s, Actions& actions);
    // Writes a frame now when nothing is queued and the message rate allows, else queues it.
    void write(const std::shared_ptr<Session>& s, std::string frame);
    // Closes this session (if still open) and, when it is the current one, tells the core,
    // which fails every waiting request with `reason`.
    void close_session(const std::shared_ptr<Session>& s, const std::string& reason,
                       int code = CODE_NOT_CONNECTED);
    // Hands a read's bytes to the core and carries out each frame's actions; false once the
    // session closed.
    bool receive_on(const std::shared_ptr<Session>& s, std::string_view bytes);

    asio::any_io_executor executor_;
    ClientTiming timing_;
    std::atomic<bool> connected_{false};
    std::shared_ptr<Session> session_;
    ConnectionCore core_;
};

}  // namespace tws
