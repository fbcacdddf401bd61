#pragma once
// One client connection, without the socket: bytes in through on_bytes(), frames out through
// the sink. Holds what the client subscribed to (market-data lines, bar streams, positions,
// account updates and summaries) and answers every request the way IB Gateway does.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "paper/core.h"
#include "tws/codec/frame.h"
#include "tws/codec/messages.h"

namespace paper {

class Session {
  public:
    using Sink = std::function<void(std::string frame)>;

    Session(Core& core, Sink sink, std::string peer = "");
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Feeds bytes from the client. False once the connection must end; close_reason() says
    // why (logged by the caller).
    bool on_bytes(std::string_view bytes);
    const std::string& close_reason() const { return close_reason_; }
    bool closing() const { return !close_reason_.empty(); }

    // Driven by the gateway's timers.
    void on_tick();
    void on_bar_timer();
    void on_account_timer();
    // Engine events, for every session; each decides what concerns its client.
    void deliver(const EngineEvent& e);
    void notice(int id, int code, const std::string& text);
    // The gateway's own link to IB's servers: 1100 lost (data stops), 1101 restored with the
    // subscriptions lost, 1102 restored with them kept.
    void on_connectivity(int code);
    // The trader is logged in elsewhere with the same user: every line is told (10197) and
    // carries no data until that ends, then gets a whole quote again.
    void on_competing_session(bool on);
    // A data farm went down or came back (Core::set_farm_down): the client hears the notice;
    // the farm's lines get a whole quote when it is back.
    void on_farm(const std::string& farm, bool down, int code, const std::string& text);
    // Load for benchmarks: `ticks` more price and size ticks over this client's lines, repeating
    // what each line last showed, so the market does not change.
    void flood(int ticks);
    // What this client holds and was refused, against IB's limits.
    SessionLoad load() const;

    bool started() const { return started_; }
    int client_id() const { return client_id_; }
    int server_version() const { return version_; }
    const std::string& peer() const { return peer_; }

  private:
    struct MarketLine {
        ConId conId = 0;
        int type = 1;
        bool delayed = false;
        bool frozen = false;
        bool underlyingIv = false;  // generic tick 106 on a stock
        Quote sent;
        std::optional<OptionModel> sentModel;
    };
    struct BarStream {
        ConId conId = 0;
        std::string localSymbol;
        BarQuery query;
        int formatDate = 1;
    };

    void fail(std::string reason);
    void send(const tws::Message& m);
    void handle(const tws::Request& r);

    // Connection and ids.
    void on_start(const tws::StartApi& m);
    // Contracts and reference data.
    void on_contract_data(const tws::ReqContractData& m);
    void on_sec_def(const tws::ReqSecDefOptParams& m);
    void on_fundamentals(const tws::ReqFundamentalData& m);
    // Wall Street Horizon's calendar (session_wsh.cpp).
    void on_wsh_meta(const tws::ReqWshMetaData& m);
    void on_wsh_events(const tws::ReqWshEventData& m);
    // Market data and history.
    void on_market_data(const tws::ReqMktData& m);
    void send_full_quote(int tickerId, MarketLine& line, const Instrument& inst);
    void send_changes(int tickerId, MarketLine& line, const Instrument& inst);
    void send_model(int tickerId, const MarketLine& line, const OptionModel& model, const Quote& q);
    void on_historical(const tws::ReqHistoricalData& m);
    void resume_lines();
    bool farm_down_for(const MarketLine& line) const;
    // IB's limits and the history faults (session_limits.cpp): each answers the request when it
    // refuses it, and says so.
    bool refuse_line(int tickerId);
    bool refuse_history(const tws::ReqHistoricalData& m, const Instrument& inst,
                        const std::string& whatToShow, int barSeconds);
    tws::Bar wire_bar(const Bar& b, int barSeconds, int formatDate,
                      const std::string& whatToShow) const;
    // Orders and executions.
    void on_place(const tws::PlaceOrder& m);
    // Orders the engine never sees: all of them on a read-only API, and what-if orders, which
    // are answered with their margin impact and never work. True when it answered.
    bool answer_outside_engine(const tws::PlaceOrder& m);
    void send_open_orders(bool all);
    void on_executions(const tws::ReqExecutions& m);
    // Account.
    void on_account_summary(const tws::ReqAccountSummary& m);
    void send_account_summary(int reqId, const std::string& tags);
    void on_account_data(const tws::ReqAccountData& m);
    void send_account_values(const std::string& account);
    void send_portfolio(const std::string& account);
    void send_positions();

    bool sees_execution(int ownerClientId) const;
    std::string time_text(SysTime t) const;

    Core& core_;
    Sink sink_;
    std::string peer_;
    std::string close_reason_;
    std::string pending_;  // bytes before the greeting is complete
    bool greeted_ = false;
    int version_ = 0;
    bool started_ = false;
    int client_id_ = -1;
    int requested_type_ = 1;
    tws::FrameReader reader_;
    std::map<int, MarketLine> lines_;
    int floodNext_ = 0;  // the line the next flood tick goes to (a ticker id)
    std::map<int, BarStream> streams_;
    bool positions_ = false;
    bool link_down_ = false;
    bool requote_ = false;  // a competing session ended while the link was down
    HistoryPacing pacing_;
    std::size_t peakLines_ = 0;
    std::size_t peakStreams_ = 0;
    int refusedLines_ = 0;
    int refusedHistory_ = 0;
    bool deaf_ = false;  // ApiFaults::deafAfterOrders ran out on this connection
    std::map<int, std::string> summaries_;
    std::optional<std::string> account_updates_;
};

}  // namespace paper
