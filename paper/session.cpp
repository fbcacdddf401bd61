/*
 * Serves one API client: bytes come in through on_bytes, which finishes the version greeting, cuts
 * the stream into frames and passes each decoded request to handle. Replies are encoded for the
 * agreed version and leave through the sink. Engine events take a second path, deliver, where each
 * session picks out what its client may see or has subscribed to. The greeting must come first and
 * START_API second; a request before START_API ends the session. Prices, orders and settings live
 * in the shared Core, while subscriptions belong to the session.
 */
#include "paper/session.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>

#include "paper/convert.h"
#include "paper/farms.h"
#include "tws/codec/handshake.h"
#include "tws/codec/text_codec.h"

namespace paper {

namespace {

// Joins several lambdas into one callable whose overloads std::visit picks from by type. With no
// catch-all overload, a variant alternative that has no lambda fails to compile.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets the template arguments be deduced from the lambdas in the braces; before C++20 an aggregate
// needs this guide.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

constexpr const char* kNoSecurity = "No security definition has been found for the request";
// A version offer is a few bytes; anything this long is not a TWS API client.
constexpr std::size_t kMaxGreeting = 4096;

}  // namespace

// The core receives a pointer to this object and the destructor takes it back, so the core must
// outlive the session and the session must not change its address.
Session::Session(Core& core, Sink sink, std::string peer)
    : core_(core), sink_(std::move(sink)), peer_(std::move(peer)) {
    core_.attach(this);
}

Session::~Session() {
    core_.detach(this);
}

// Keeps the first reason, since later ones tend to be its consequences. It closes nothing itself:
// on_bytes reports the end to its caller by returning false.
void Session::fail(std::string reason) {
    if (close_reason_.empty()) close_reason_ = std::move(reason);
}

void Session::send(const tws::Message& m) {
    // Nothing goes out once the session is closing, so a farewell message has to be sent before
    // fail() is called.
    if (closing()) return;
    tws::Encoded e = tws::encode(m, version_);
    // A message that cannot be encoded for this client's version is logged and skipped; the
    // session carries on.
    if (!e.ok()) {
        spdlog::error("paper: cannot encode {} for client {}: {}", tws::message_name(tws::id_of(m)),
                      client_id_, e.error);
        return;
    }
    sink_(std::move(e.frame));
}

// The id ties the text to a request or an order; -1 is used for notices that belong to neither.
void Session::notice(int id, int code, const std::string& text) {
    send(tws::ErrMsg{id, code, text, ""});
}

// The wire text has whole seconds, so fractions are rounded down, and it uses the core's time
// zone.
std::string Session::time_text(SysTime t) const {
    return tws::format_datetime(std::chrono::floor<std::chrono::seconds>(t), core_.zone());
}

// Accepts the stream in pieces of any size: an unfinished greeting waits in pending_, an
// unfinished frame in reader_. Returns false once the connection should end.
bool Session::on_bytes(std::string_view bytes) {
    if (closing()) return false;
    if (!greeted_) {
        pending_.append(bytes);
        // The whole buffer is read again from its start on each call until the greeting is
        // complete.
        auto g = tws::read_client_greeting(pending_);
        if (std::holds_alternative<tws::GreetingNeedMore>(g)) {
            if (pending_.size() > kMaxGreeting) {
                fail("greeting longer than " + std::to_string(kMaxGreeting) + " bytes");
                return false;
            }
            return true;
        }
        if (auto* err = std::get_if<tws::HandshakeError>(&g)) {
            fail("bad greeting: " + err->text);
            return false;
        }
        const auto& greeting = std::get<tws::Greeting>(g);
        // Bytes after the greeting may already hold the first request. They are copied out before
        // pending_ is cleared.
        const std::string rest = pending_.substr(greeting.consumed);
        pending_.clear();
        greeted_ = true;
        const auto chosen = tws::choose_server_version(greeting.offer);
        const auto now = std::chrono::floor<std::chrono::seconds>(core_.market.now());
        if (auto* err = std::get_if<tws::HandshakeError>(&chosen)) {
            // Answer with the nearest version this gateway speaks: the client sees it is
            // outside its offer and gives up with "unsupported version".
            const int nearest = greeting.offer.minVersion > tws::MAX_SERVER_VERSION
                                    ? tws::MAX_SERVER_VERSION
                                    : tws::MIN_SERVER_VERSION;
            sink_(tws::encode_server_hello(
                {nearest, tws::format_connection_time(now, core_.zone())}));
            fail("version offer refused: " + err->text);
            return false;
        }
        version_ = std::get<int>(chosen);
        // Written straight to the sink, because the hello is not a tws::Message and has its own
        // encoder.
        sink_(tws::encode_server_hello({version_, tws::format_connection_time(now, core_.zone())}));
        if (rest.empty()) return true;
        bytes = rest;
        reader_.feed(bytes);
    } else {
        reader_.feed(bytes);
    }
    for (;;) {
        auto r = reader_.next();
        // Chunks and frames need not line up: one chunk may hold several frames, and a partial one
        // stays in the reader until more bytes arrive.
        if (r.status == tws::FrameReader::Status::need_more) break;
        if (r.status == tws::FrameReader::Status::error) {
            fail("bad frame: " + r.error);
            return false;
        }
        auto decoded = tws::decode_request(r.payload, version_);
        // The frame has already been cut out whole, so an unknown id can be skipped without losing
        // the place in the stream. A known request that does not decode ends the session instead.
        if (auto* unknown = std::get_if<tws::UnknownId>(&decoded)) {
            spdlog::debug("paper: client {} sent unknown message id {}; ignored", client_id_,
                          unknown->id);
            continue;
        }
        if (auto* err = std::get_if<tws::DecodeError>(&decoded)) {
            fail("malformed request: " + err->text);
            return false;
        }
        handle(std::get<tws::Request>(decoded));
        // A handler may have ended the session, in which case the remaining frames of this chunk
        // must not be served.
        if (closing()) return false;
    }
    return true;
}

void Session::handle(const tws::Request& request) {
    // A deaf session drops requests without counting or answering them, but the connection stays
    // open and deliver still sends it events.
    if (deaf_) return;
    // Counted before the START_API test, so a request refused there is counted too.
    ++core_.requestsSeen[tws::request_name(tws::id_of(request))];
    if (!started_ && !std::holds_alternative<tws::StartApi>(request)) {
        fail(std::string("request before START_API: ") + tws::request_name(tws::id_of(request)));
        return;
    }
    std::visit(
        Overloaded{
            [&](const tws::StartApi& m) { on_start(m); },
            [&](const tws::ReqCurrentTime&) { send(tws::CurrentTime{core_.market.now_seconds()}); },
            [&](const tws::ReqIds&) { send(tws::NextValidId{core_.engine.next_order_id()}); },
            [&](const tws::ReqContractData& m) { on_contract_data(m); },
            [&](const tws::ReqSecDefOptParams& m) { on_sec_def(m); },
            [&](const tws::ReqFundamentalData& m) { on_fundamentals(m); },
            [&](const tws::ReqMarketDataType& m) { requested_type_ = m.marketDataType; },
            [&](const tws::ReqMktData& m) { on_market_data(m); },
            [&](const tws::CancelMktData& m) { lines_.erase(m.tickerId); },
            [&](const tws::ReqHistoricalData& m) { on_historical(m); },
            [&](const tws::CancelHistoricalData& m) { streams_.erase(m.reqId); },
            [&](const tws::PlaceOrder& m) {
                on_place(m);
                int& left = core_.apiFaults.deafAfterOrders;
                // The order is placed before the count goes down. With a count of 2, the first
                // order leaves 1 and the second, still handled, leaves 0 and makes this session
                // deaf. The counter sits in the core, so orders from all clients use it up, and 0
                // means the fault is off.
                if (left > 0 && --left == 0) {
                    deaf_ = true;
                    spdlog::info("paper: client {} goes unheard after order {}", client_id_,
                                 m.order.orderId);
                }
            },
            [&](const tws::CancelOrder& m) { core_.engine.cancel(client_id_, m.orderId); },
            [&](const tws::ReqGlobalCancel&) { core_.engine.global_cancel(); },
            [&](const tws::ReqOpenOrders&) { send_open_orders(false); },
            [&](const tws::ReqAllOpenOrders&) { send_open_orders(true); },
            [&](const tws::ReqPositions&) {
                // From here on deliver also forwards position changes, until CancelPositions
                // clears the flag.
                positions_ = true;
                send_positions();
            },
            [&](const tws::CancelPositions&) { positions_ = false; },
            [&](const tws::ReqAccountSummary& m) { on_account_summary(m); },
            [&](const tws::CancelAccountSummary& m) { summaries_.erase(m.reqId); },
            [&](const tws::ReqAccountData& m) { on_account_data(m); },
            [&](const tws::ReqExecutions& m) { on_executions(m); },
            [&](const tws::ReqWshMetaData& m) { on_wsh_meta(m); },
            [&](const tws::ReqWshEventData& m) { on_wsh_events(m); },
        },
        request);
}

// A repeated START_API is ignored. The client id is taken only after the check that no other
// session uses it, since orders and events are matched to clients by that id.
void Session::on_start(const tws::StartApi& m) {
    if (started_) return;
    if (core_.client_id_in_use(m.clientId, this)) {
        // Has to go out before fail(), because send() drops messages once the session is closing.
        notice(-1, 326,
               "Unable to connect as the client id is already in use. Retry with a unique "
               "client id.");
        fail("client id " + std::to_string(m.clientId) + " already in use");
        return;
    }
    started_ = true;
    client_id_ = m.clientId;
    std::string accounts;
    // Joined with commas and none in front: two accounts give "A,B".
    for (const auto& a : core_.engine.accounts()) accounts += (accounts.empty() ? "" : ",") + a;
    send(tws::ManagedAccts{accounts});
    send(tws::NextValidId{core_.engine.next_order_id()});
    notice(-1, 2104, "Market data farm connection is OK:usfarm");
    notice(-1, 2106, "HMDS data farm connection is OK:ushmds");
    notice(-1, 2158, "Sec-def data farm connection is OK:secdefnj");
    // Sent after the OK notices, so for a farm that is down the broken notice is the last word the
    // client gets.
    for (const std::string& farm : core_.farmsDown) {
        if (const auto broken = farm_notice(farm, true)) notice(-1, broken->code, broken->text);
    }
    if (auto text = support_notice(core_.gateway)) notice(-1, 2172, *text);
    spdlog::info("paper: client {} connected{}", client_id_, peer_.empty() ? "" : " from " + peer_);
}

// Sends one message per match and then the end marker. With no match the client gets error 200
// alone, without an end marker.
void Session::on_contract_data(const tws::ReqContractData& m) {
    const Contract query = from_wire(m.contract);
    const auto found = core_.market.match(query);
    if (found.empty()) {
        notice(m.reqId, 200, kNoSecurity);
        return;
    }
    for (const Instrument* inst : found)
        send(tws::ContractData{m.reqId, to_wire(core_.market.describe(*inst, query))});
    send(tws::ContractDataEnd{m.reqId});
}

// An unknown underlying, a mismatched contract id or a type other than stock is no error here: the
// client receives just the end marker. An empty type counts as stock.
void Session::on_sec_def(const tws::ReqSecDefOptParams& m) {
    const std::string sym = upper(m.underlyingSymbol);
    const std::string secType = upper(m.underlyingSecType);
    if (secType == "STK" || secType.empty()) {
        const Instrument* under = core_.market.stock_of(sym);
        // Zero means the client gave no id, so the symbol alone decides.
        const bool conid_ok =
            m.underlyingConId == 0 || (under && under->details.contract.conId == m.underlyingConId);
        if (under && conid_ok) {
            for (const OptionChain& chain : core_.market.chains()) {
                if (chain.symbol != sym) continue;
                // Each exchange gets its own message with the same expirations and strikes, so a
                // chain on three exchanges yields three messages unless the request names one.
                for (const std::string& ex : chain.exchanges) {
                    if (!m.futFopExchange.empty() && upper(m.futFopExchange) != ex) continue;
                    tws::SecurityDefinitionOptionParameter p;
                    p.reqId = m.reqId;
                    p.exchange = ex;
                    p.underlyingConId = static_cast<int>(under->details.contract.conId);
                    p.tradingClass = chain.tradingClass;
                    p.multiplier = chain.multiplier;
                    p.expirations = chain.expirations;
                    p.strikes = chain.strikes;
                    send(p);
                }
            }
        }
    }
    send(tws::SecurityDefinitionOptionParameterEnd{m.reqId});
}

// The checks run from general to specific: unknown contract, service removed from this gateway,
// wrong report or not a stock, and last no report available. An unknown contract thus gets 200
// even where fundamentals are gone.
void Session::on_fundamentals(const tws::ReqFundamentalData& m) {
    Contract query = from_wire(m.contract);
    if (query.secType.empty()) query.secType = "STK";
    const Instrument* inst = core_.market.resolve(query);
    if (!inst) {
        notice(m.reqId, 200, kNoSecurity);
        return;
    }
    if (fundamentals_removed(core_.gateway)) {
        notice(m.reqId, kFundamentalsRemovedCode, kFundamentalsRemovedText);
        return;
    }
    if (m.reportType != "CalendarReport" || !inst->isStock()) {
        notice(m.reqId, 430,
               "We are sorry, but fundamentals data for the security specified is not "
               "available.Not allowed");
        return;
    }
    CalendarSetup setup;
    // A symbol without a calendar in the settings is served from a default CalendarSetup.
    if (auto it = core_.settings.calendars.find(inst->details.contract.symbol);
        it != core_.settings.calendars.end())
        setup = it->second;
    const auto xml = calendar_report(*inst, core_.market.today(), setup);
    if (!xml) {
        notice(m.reqId, 430,
               "We are sorry, but fundamentals data for the security specified is not "
               "available.failed to fetch");
        return;
    }
    send(tws::FundamentalData{m.reqId, *xml});
}

void Session::on_place(const tws::PlaceOrder& m) {
    // When this returns true the order has been dealt with and the engine does not see it.
    if (answer_outside_engine(m)) return;
    Order order = from_wire(m.order);
    // Overwrites whatever id the message carried, because ownership tests in send_open_orders and
    // deliver compare against the session's id.
    order.clientId = client_id_;
    core_.engine.place(client_id_, order, from_wire(m.contract));
}

// With `all` false the list is limited to this client's orders. Held orders are left out either
// way, and each remaining one is sent as an order followed by its status.
void Session::send_open_orders(bool all) {
    // From 10.48 the list also holds de-activated orders, with their status "Inactive".
    const bool deactivated = lists_deactivated_orders(core_.gateway);
    for (const OrderRecord* rec : core_.engine.orders()) {
        if (rec->held() || (rec->done() && !(deactivated && rec->status == "Inactive"))) continue;
        if (!all && rec->order.clientId != client_id_) continue;
        send(open_order_message(*rec));
        send(order_status_message(*rec));
    }
    send(tws::OpenOrderEnd{});
}

// Without a master client everyone sees every execution. With one, say client 5, an execution of
// client 3 is seen by 3 and 5 only.
bool Session::sees_execution(int ownerClientId) const {
    if (ownerClientId == client_id_) return true;
    const auto& master = core_.settings.masterClientId;
    return !master || *master == client_id_;
}

// The filters combine, so an execution must pass each one that is set; empty text or client id 0
// switches a filter off. Visibility is tested first, so no filter can reveal executions the client
// may not see.
void Session::on_executions(const tws::ReqExecutions& m) {
    const auto& f = m.filter;
    std::optional<tws::SysSeconds> after;
    if (!f.time.empty()) after = tws::parse_datetime(f.time, core_.zone());
    for (const ExecutionRecord& rec : core_.engine.executions()) {
        const Execution& e = rec.execution;
        if (!sees_execution(e.clientId)) continue;
        if (f.clientId != 0 && f.clientId != e.clientId) continue;
        if (!f.acctCode.empty() && f.acctCode != e.account) continue;
        if (!f.symbol.empty() && upper(f.symbol) != e.contract.symbol) continue;
        if (!f.secType.empty() && upper(f.secType) != e.contract.secType) continue;
        if (!f.exchange.empty() && upper(f.exchange) != e.exchange) continue;
        if (!f.side.empty()) {
            const std::string side = upper(f.side);
            const bool buy = e.side == "BOT";
            // "BUY" and "BOT" both select purchases; any other text selects the rest.
            if ((side == "BUY" || side == "BOT") != buy) continue;
        }
        // An execution at exactly the given time is kept.
        if (after && e.time < *after) continue;
        send(execution_message(e, m.reqId, time_text(e.time)));
        send(commission_message(rec.commission));
    }
    send(tws::ExecutionDataEnd{m.reqId});
}

// Receives engine events for all clients and leaves the choice to this session. Order events go to
// the owner alone, while executions and commissions follow sees_execution. Before START_API there
// is no client id to compare, so nothing is sent.
void Session::deliver(const EngineEvent& e) {
    if (!started_ || closing()) return;
    std::visit(
        Overloaded{
            [&](const OpenOrderEvent& ev) {
                if (ev.record.order.clientId == client_id_) send(open_order_message(ev.record));
            },
            [&](const OrderStatusEvent& ev) {
                if (ev.record.order.clientId == client_id_) send(order_status_message(ev.record));
            },
            [&](const ExecutionEvent& ev) {
                if (sees_execution(ev.execution.clientId))
                    send(execution_message(ev.execution, -1, time_text(ev.execution.time)));
            },
            [&](const CommissionEvent& ev) {
                if (sees_execution(ev.clientId)) send(commission_message(ev.report));
            },
            [&](const OrderErrorEvent& ev) {
                if (ev.clientId == client_id_) notice(ev.orderId, ev.code, ev.text);
            },
            [&](const PositionEvent& ev) {
                if (positions_) send(position_message(ev.position));
                // Account updates are a separate subscription, so one event can cause both
                // messages. Only the portfolio line of the changed contract is sent again, not the
                // whole portfolio.
                if (account_updates_ && *account_updates_ == ev.position.account) {
                    for (const PortfolioItem& item : core_.engine.portfolio(ev.position.account))
                        if (item.position.contract.conId == ev.position.contract.conId)
                            send(portfolio_message(item));
                }
            },
            [&](const AccountEvent& ev) {
                if (account_updates_ && *account_updates_ == ev.account) {
                    send_account_values(ev.account);
                }
                // Summaries are not tied to one account, so each open one is refreshed whichever
                // account changed.
                for (const auto& [reqId, tags] : summaries_) send_account_summary(reqId, tags);
            },
        },
        e);
}

}  // namespace paper
