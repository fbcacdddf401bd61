// What the reader does with each frame: decode, apply to the state, answer waiting requests,
// pass events on, and act on the gateway's errors.

#include <algorithm>

#include "tws/client/client.h"
#include "tws/client/error_codes.h"
#include "tws/client/log.h"
#include "tws/client/session.h"
#include "tws/codec/text_codec.h"
#include "tws/codec/trace.h"
#include "tws/codec/utf8.h"

namespace tws {

namespace {

bool is_tick(const Message& m) {
    return std::holds_alternative<TickPrice>(m) || std::holds_alternative<TickSize>(m);
}

}  // namespace

void Client::handle_frame(const std::shared_ptr<Session>& s, std::string_view payload, WallTime now,
                          bool trace) {
    if (trace) log()->trace("< {}", trace_frame(payload, Writer::gateway));
    if (!competingSession_ && handle_direct(payload, now)) return;
    auto decoded = decode_message(payload, serverVersion_);
    if (std::holds_alternative<Message>(decoded)) {
        handle_message(s, std::get<Message>(decoded), now);
        return;
    }
    auto logger = log();
    // The frame arrived whole, so the stream is still in step: a message that cannot be read
    // (an id this client does not know, a newer layout, a field out of range) is skipped, as
    // IB's own clients do. Ending the session would only bring the same message back after the
    // reconnect, in a loop. Said once per id and session, so a gateway that keeps sending it
    // does not flood the log; the set stays small whatever the gateway sends.
    constexpr std::size_t MAX_NOTED_IDS = 64;
    const std::string_view idText =
        payload.substr(0, std::min(payload.find('\0'), std::size_t{16}));
    if (s->undecodableIds.size() >= MAX_NOTED_IDS || !s->undecodableIds.emplace(idText).second) {
        return;
    }
    if (auto* unknown = std::get_if<UnknownId>(&decoded)) {
        logger->debug("skipping messages with unknown id {}", unknown->id);
    } else {
        logger->warn("skipping a message from the gateway that cannot be read: {}",
                     utf8::escape_controls(std::get<DecodeError>(decoded).text));
    }
}

void Client::handle_message(const std::shared_ptr<Session>& s, const Message& message,
                            WallTime now) {
    if (const auto* e = std::get_if<ErrMsg>(&message)) {
        handle_error(s, *e);
        return;
    }
    const Applied applied = state_.apply(message, now);
    const bool answered = requests_.deliver(message);
    if (competingSession_ && is_tick(message)) {
        // Data flows again: the competing session is over. Bar streams got no updates during
        // it, and a stream's updates carry only its newest bar: the minutes in between, and
        // the one the session began in, come only with the stream asked for anew.
        competingSession_ = false;
        log()->info(
            "market data flows again after a competing session; requesting bar "
            "streams again");
        request_streams_again(s);
    }

    if (std::holds_alternative<NextValidId>(message) ||
        std::holds_alternative<ManagedAccts>(message)) {
        if (state_.has_next_valid_id() && state_.has_managed_accounts()) {
            requests_.complete(SESSION_START_KEY);
        }
    }
    if (applied.unmatched && !answered) {
        log()->debug("{} for id {} that nothing here waits for", message_name(id_of(message)),
                     std::visit(
                         [](const auto& m) -> int {
                             if constexpr (requires { m.tickerId; })
                                 return m.tickerId;
                             else if constexpr (requires { m.reqId; })
                                 return m.reqId;
                             else if constexpr (requires { m.orderId; })
                                 return m.orderId;
                             else
                                 return -1;
                         },
                         message));
    }
    // Events last: a handler sees the state and the answers already in place.
    if (applied.trade && !applied.execution && !applied.commission) {
        orderStatusEvent.emit(applied.trade);
    }
    if (applied.execution) {
        execDetailsEvent.emit(applied.execution->trade, applied.execution->fill);
    }
    if (applied.commission) {
        commissionReportEvent.emit(applied.commission->trade, applied.commission->fill,
                                   applied.commission->report);
    }
}

void Client::handle_error(const std::shared_ptr<Session>& s, const ErrMsg& e) {
    auto logger = log();
    const ErrorKind kind = classify_error(e.errorCode);
    const WallTime now = WallClock::now();
    if (kind != ErrorKind::info) errorEvent.emit(e.id, e.errorCode, e.errorString);

    switch (kind) {
        case ErrorKind::info:
            logger->debug("gateway notice {}: {}", e.errorCode, e.errorString);
            return;
        case ErrorKind::link_lost:
            linkDown_ = true;
            logger->warn("gateway lost its connection to IB ({}): {}", e.errorCode, e.errorString);
            return;
        case ErrorKind::link_restored_lost:
            linkDown_ = false;
            logger->info(
                "gateway connection to IB restored, data lost ({}): {}; requesting "
                "market data, bar streams and account data again",
                e.errorCode, e.errorString);
            if (isConnected()) request_again_after_data_loss(s);
            return;
        case ErrorKind::link_restored_kept:
            linkDown_ = false;
            logger->info("gateway connection to IB restored, data kept ({}): {}", e.errorCode,
                         e.errorString);
            return;
        case ErrorKind::connection:
            s->failure = e.errorString;
            s->failureCode = e.errorCode;
            close_session(s, e.errorString, e.errorCode);
            return;
        case ErrorKind::warning:
        case ErrorKind::error:
            break;
    }

    const bool failure = kind == ErrorKind::error;
    if (e.errorCode == CODE_COMPETING_SESSION) competingSession_ = true;
    if (e.errorCode == CODE_COMPETING_SESSION && e.id < 0) {
        // Said of the whole session: every line is muted until its next tick.
        for (const auto& ticker : state_.streaming_tickers()) ticker->dataStopped = true;
    }
    if (e.id >= 0) {
        if (failure && requests_.fail(e.id, Error(e.errorString, e.errorCode, e.id))) {
            logger->debug("request {} failed ({}): {}", e.id, e.errorCode, e.errorString);
            return;
        }
        if (auto trade = state_.find_trade(e.id)) {
            const bool unacknowledged = trade->orderStatus.status == order_status::PendingSubmit;
            const bool kills = failure && (ends_order(e.errorCode) ||
                                           (unacknowledged && refuses_new_order(e.errorCode)));
            state_.apply_order_error(e.id, e.errorCode, e.errorString, kills, now);
            logger->log(failure ? spdlog::level::warn : spdlog::level::info, "order {} ({}): {}",
                        e.id, e.errorCode, e.errorString);
            orderStatusEvent.emit(trade);
            return;
        }
        if (auto ticker = state_.ticker(e.id)) {
            ticker->lastError = e.errorString;
            // A refused line, or one muted by a competing session, holds old values at best.
            if (failure || e.errorCode == CODE_COMPETING_SESSION) ticker->dataStopped = true;
            // Delayed-data notices come once per line; only real failures are warnings.
            logger->log(failure ? spdlog::level::warn : spdlog::level::info,
                        "market data for {} ({}): {}",
                        ticker->contract.localSymbol.empty() ? ticker->contract.symbol
                                                             : ticker->contract.localSymbol,
                        e.errorCode, e.errorString);
            return;
        }
        if (auto bars = state_.bars(e.id)) {
            logger->log(failure ? spdlog::level::warn : spdlog::level::info,
                        "bar stream {} ({}): {}", e.id, e.errorCode, e.errorString);
            // The id is dead after 10182 (live updates lost with a link blip): the stream
            // would stay frozen until found stale minutes later.
            if (e.errorCode == CODE_LIVE_UPDATES_FAILED && bars->active && bars->keepUpToDate &&
                s->open) {
                request_bars_again(s, bars);
            }
            return;
        }
    }
    logger->log(failure ? spdlog::level::warn : spdlog::level::info, "gateway {} {}: {}",
                failure ? "error" : "warning", e.errorCode, e.errorString);
}

// After 1101 IB Gateway has dropped this session's market-data and account subscriptions ("data
// lost"): each is asked for again, as IB says to. The old ids are cancelled first, so that a
// subscription the gateway did keep cannot go on feeding an id nothing reads any more.
void Client::request_again_after_data_loss(const std::shared_ptr<Session>& s) {
    try {
        for (const auto& ticker : state_.streaming_tickers()) {
            if (ticker->tickerId != 0) send_on(s, CancelMktData{ticker->tickerId});
        }
        for (const auto& bars : state_.streaming_bars()) {
            if (bars->reqId != 0) send_on(s, CancelHistoricalData{bars->reqId});
        }
        // The account's values and positions come again as a whole; the summary is asked for
        // again by whoever reads it next (it reads empty until then).
        const auto& accounts = state_.managedAccounts();
        if (!accounts.empty()) send_on(s, ReqAccountData{true, accounts.front()});
        send_on(s, ReqPositions{});
        if (accountSummaryId_ != 0) {
            // A caller still waiting for the first set would otherwise wait out the whole
            // request limit: the set it waits for is gone with the link.
            requests_.fail(accountSummaryId_,
                           Error("account summary lost with the gateway's link to IB (1101)", 1101,
                                 accountSummaryId_));
            requests_.erase(accountSummaryId_);
            send_on(s, CancelAccountSummary{accountSummaryId_});
            accountSummaryId_ = 0;
        }
        state_.clear_account_summary();
    } catch (const std::exception& e) {
        log()->warn("requesting account data again failed: {}", e.what());
    }
    resubscribe();
}

void Client::request_streams_again(const std::shared_ptr<Session>& s) {
    for (const auto& bars : state_.streaming_bars()) {
        try {
            if (bars->reqId != 0) send_on(s, CancelHistoricalData{bars->reqId});
        } catch (const std::exception& e) {
            log()->warn("cancelling a bar stream failed: {}", e.what());
        }
        request_bars_again(s, bars);
    }
}

void Client::resubscribe() {
    if (!session_ || !session_->open) return;
    for (const auto& ticker : state_.streaming_tickers()) {
        try {
            send_mkt_data(ticker);
        } catch (const std::exception& e) {
            log()->warn("requesting market data again failed: {}", e.what());
        }
    }
    for (const auto& bars : state_.streaming_bars()) request_bars_again(session_, bars);
}

}  // namespace tws
