// A session's life as the core sees it: begun on a fresh socket, the gateway's hello, in use,
// closed; and the one way out for every request (send).

#include "tws/client/connection_core.h"
#include "tws/client/log.h"
#include "tws/codec/handshake.h"
#include "tws/codec/text_codec.h"
#include "tws/codec/trace.h"

namespace tws {

namespace {

// The zone named at the end of the handshake's connection time ("20240105 09:30:00 EST"):
// execution times without a zone are in it.
std::optional<TimeZone> zone_of_connection_time(const std::string& text) {
    const auto space = text.find_last_of(' ');
    if (space == std::string::npos) return std::nullopt;
    return TimeZone::find(std::string_view(text).substr(space + 1));
}

}  // namespace

void ConnectionCore::begin_session(std::string peer, int clientId, WallTime now) {
    peer_ = std::move(peer);
    phase_ = Phase::hello;
    reader_ = FrameReader{};
    undecodableIds_.clear();
    state_.begin_session(clientId);
    // A new connection (IB Gateway restarts every day) is where old trades are let go.
    state_.prune(now);
    accountSummaryId_ = 0;
    // Each gateway tells the state of its farms afresh after the session starts.
    farmsDown_.clear();
}

ConnectionCore::Hello ConnectionCore::take_hello() {
    auto next = reader_.next();
    if (next.status == FrameReader::Status::need_more) return {};
    if (next.status == FrameReader::Status::error) {
        return {false, Error(fmt::format("bad handshake reply from {}: {}", peer_, next.error),
                             CODE_CONNECT_FAIL)};
    }
    auto hello = decode_server_hello(next.payload);
    if (auto* e = std::get_if<HandshakeError>(&hello)) {
        return {false, Error(e->text, CODE_CONNECT_FAIL)};
    }
    const auto& h = std::get<ServerHello>(hello);
    if (auto why = check_server_version(h.serverVersion); !why.empty()) {
        return {false, Error(why, CODE_UNSUPPORTED_VERSION)};
    }
    serverVersion_ = h.serverVersion;
    connectionTime_ = h.connectionTime;
    state_.set_time_zone(zone_of_connection_time(h.connectionTime).value_or(TimeZone::utc()));
    return {true, std::nullopt};
}

std::shared_ptr<PendingRequest> ConnectionCore::start_api(Actions& out) {
    phase_ = Phase::starting;
    return open_and_send(RequestKind::session_start, SESSION_START_KEY,
                         StartApi{state_.clientId(), {}}, out);
}

std::vector<std::shared_ptr<PendingRequest>> ConnectionCore::load_account(Actions& out) {
    phase_ = Phase::loading;
    std::vector<std::shared_ptr<PendingRequest>> waits;
    waits.push_back(open_and_send(RequestKind::positions, POSITIONS_KEY, ReqPositions{}, out));
    waits.push_back(
        open_and_send(RequestKind::open_orders, OPEN_ORDERS_KEY, ReqAllOpenOrders{}, out));
    const auto& accounts = state_.managedAccounts();
    if (!accounts.empty()) {
        waits.push_back(open_and_send(RequestKind::account_download, ACCOUNT_DOWNLOAD_KEY,
                                      ReqAccountData{true, accounts.front()}, out));
    }
    // The day's executions: a listing, not news (no execution events for them).
    const int execReqId = state_.next_order_id();
    state_.begin_executions_request(execReqId);
    waits.push_back(open_and_send(RequestKind::executions, execReqId,
                                  ReqExecutions{execReqId, ExecutionFilter{}}, out));
    return waits;
}

void ConnectionCore::finish_load(WallTime now) {
    state_.settle_unlisted_trades(now);
}

void ConnectionCore::session_up(const Moment& now, Actions& out) {
    phase_ = Phase::up;
    linkDown_ = false;
    competingSession_ = false;  // the streams are requested anew just below
    log()->debug("connected to {}, server version {}, client id {}", peer_, serverVersion_,
                 state_.clientId());
    if (marketDataType_ != 0) send(ReqMarketDataType{marketDataType_}, out);
    resubscribe(now.steady(), out);
    out.push_back(SessionUp{});
}

void ConnectionCore::session_closed(const std::string& reason, int code, Actions& out) {
    if (phase_ == Phase::down) return;
    const bool wasUp = up();
    phase_ = Phase::down;
    accountSummaryId_ = 0;
    for (auto& p : requests_.fail_all(Error(reason, code))) out.push_back(WakeRequest{p});
    if (!wasUp) return;
    // Our own disconnect() is no loss, only the end of the connection.
    if (reason == DELIBERATE_CLOSE_TEXT)
        log()->info("disconnected from {}", peer_);
    else
        log()->warn("connection to {} lost: {}", peer_, reason);
    out.push_back(SessionDown{reason});
}

void ConnectionCore::require_connected() const {
    if (!up()) throw Error(NOT_CONNECTED_TEXT, CODE_NOT_CONNECTED);
}

void ConnectionCore::send(const Request& request, Actions& out) {
    if (phase_ == Phase::down) throw Error(NOT_CONNECTED_TEXT, CODE_NOT_CONNECTED);
    Encoded encoded = encode(request, serverVersion_);
    if (!encoded.ok()) throw Error(encoded.error);
    write(std::move(encoded.frame), out);
}

void ConnectionCore::write(std::string frame, Actions& out) {
    auto logger = log();
    if (logger->should_log(spdlog::level::trace)) {
        logger->trace(
            "> {}", trace_frame(std::string_view(frame).substr(FRAME_HEADER_SIZE), Writer::client));
    }
    out.push_back(WriteFrame{std::move(frame)});
}

}  // namespace tws
