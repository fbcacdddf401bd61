// The gateway's errors: one message for notices, warnings and failures. Each is sorted by its
// code (error_codes.h), then sent to what its id names: a waiting request, an order, a
// market-data line or a bar stream.

#include <algorithm>

#include "tws/client/connection_core.h"
#include "tws/client/error_codes.h"
#include "tws/client/farms.h"
#include "tws/client/log.h"

namespace tws {

namespace {

spdlog::level::level_enum level_of(bool failure) {
    return failure ? spdlog::level::warn : spdlog::level::info;
}

}  // namespace

void ConnectionCore::on_error(const ErrMsg& e, const Moment& now, Actions& out) {
    auto logger = log();
    const ErrorKind kind = classify_error(e.errorCode);
    if (kind != ErrorKind::info) out.push_back(GatewayError{e.id, e.errorCode, e.errorString});
    // Whatever id it carries, a farm notice fails no request, order or line.
    if (take_farm_notice(e)) return;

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
            if (up()) request_again_after_data_loss(now.steady(), out);
            return;
        case ErrorKind::link_restored_kept:
            linkDown_ = false;
            logger->info("gateway connection to IB restored, data kept ({}): {}", e.errorCode,
                         e.errorString);
            return;
        case ErrorKind::announcement:
            // Its owner tells the trader; whatever id it carries, no request failed.
            logger->debug("gateway announcement {}: {}", e.errorCode, e.errorString);
            return;
        case ErrorKind::connection:
            out.push_back(CloseSession{e.errorString, e.errorCode});
            return;
        case ErrorKind::warning:
        case ErrorKind::error:
            break;
    }
    route_by_id(e, kind == ErrorKind::error, now, out);
}

bool ConnectionCore::take_farm_notice(const ErrMsg& e) {
    const auto notice = farm_notice(e.errorCode, e.errorString);
    if (!notice) return false;
    const auto held = std::find_if(farmsDown_.begin(), farmsDown_.end(), [&](const FarmDown& f) {
        return f.farm == notice->farm && f.service == notice->service;
    });
    const bool marketData = notice->service == FarmService::market_data;
    if (notice->up) {
        if (held == farmsDown_.end()) {
            log()->debug("gateway notice {}: {}", e.errorCode, e.errorString);
            return true;
        }
        farmsDown_.erase(held);
        log()->log(marketData ? spdlog::level::info : spdlog::level::debug,
                   "data farm {} is back ({}): {}", notice->farm, e.errorCode, e.errorString);
        return true;
    }
    if (held != farmsDown_.end()) return true;
    farmsDown_.push_back(FarmDown{notice->farm, notice->service});
    if (marketData) {
        log()->warn(
            "gateway warning {}: {}; the quotes of that farm's lines are not live until "
            "it is back",
            e.errorCode, e.errorString);
    } else {
        log()->info("gateway warning {}: {}", e.errorCode, e.errorString);
    }
    return true;
}

void ConnectionCore::note_competing_session() {
    competingSession_ = true;
    if (competingSaid_) return;
    competingSaid_ = true;
    log()->warn(
        "IB sends no market data: the same IB user is logged in elsewhere (a competing live "
        "session, 10197) and takes the data. Log out of the other TWS, IB Gateway, web or mobile "
        "session, or give the bridge a user of its own; no chain is built until data flows again");
}

void ConnectionCore::route_by_id(const ErrMsg& e, bool failure, const Moment& now, Actions& out) {
    if (e.errorCode == CODE_COMPETING_SESSION) note_competing_session();
    if (e.errorCode == CODE_COMPETING_SESSION && e.id < 0) {
        // Said of the whole session: every line is muted until its next tick.
        for (const auto& ticker : state_.streaming_tickers()) ticker->dataStopped = true;
    }
    if (e.id >= 0) {
        if (failure) {
            if (auto p = requests_.fail(e.id, Error(e.errorString, e.errorCode, e.id))) {
                wake(p, out);
                log()->debug("request {} failed ({}): {}", e.id, e.errorCode, e.errorString);
                return;
            }
        }
        if (route_to_order(e, failure, now.wall, out)) return;
        if (route_to_line(e, failure)) return;
        if (route_to_bars(e, failure, now.steady(), out)) return;
    }
    // The competing session has its own WARNING (note_competing_session).
    const auto level =
        e.errorCode == CODE_COMPETING_SESSION ? spdlog::level::debug : level_of(failure);
    log()->log(level, "gateway {} {}: {}", failure ? "error" : "warning", e.errorCode,
               e.errorString);
}

bool ConnectionCore::route_to_order(const ErrMsg& e, bool failure, WallTime now, Actions& out) {
    auto trade = state_.find_trade(e.id);
    if (!trade) return false;
    const bool unacknowledged = trade->orderStatus.status == order_status::PendingSubmit;
    // A cancel this client asked for, or of an OCA order (its sibling filled): expected, so
    // not a warning.
    const auto askedToCancel = [&] {
        return std::any_of(trade->log.begin(), trade->log.end(), [](const TradeLogEntry& entry) {
            return entry.status == order_status::PendingCancel;
        });
    };
    const bool expectedCancel =
        e.errorCode == CODE_ORDER_CANCELLED && (!trade->order.ocaGroup.empty() || askedToCancel());
    const bool kills =
        failure && (ends_order(e.errorCode) || (unacknowledged && refuses_new_order(e.errorCode)));
    state_.apply_order_error(e.id, e.errorCode, e.errorString, kills, now);
    log()->log(expectedCancel ? spdlog::level::info : level_of(failure), "order {} ({}): {}", e.id,
               e.errorCode, e.errorString);
    out.push_back(OrderStatusChanged{trade});
    return true;
}

bool ConnectionCore::route_to_line(const ErrMsg& e, bool failure) {
    auto ticker = state_.ticker(e.id);
    if (!ticker) return false;
    ticker->lastError = e.errorString;
    // A refused line, or one muted by a competing session, holds old values at best.
    if (failure || e.errorCode == CODE_COMPETING_SESSION) ticker->dataStopped = true;
    // Delayed-data notices come once per line; only real failures are warnings. The competing
    // session is said once for every line (note_competing_session).
    const auto level =
        e.errorCode == CODE_COMPETING_SESSION ? spdlog::level::debug : level_of(failure);
    log()->log(level, "market data for {} ({}): {}",
               ticker->contract.localSymbol.empty() ? ticker->contract.symbol
                                                    : ticker->contract.localSymbol,
               e.errorCode, e.errorString);
    return true;
}

bool ConnectionCore::route_to_bars(const ErrMsg& e, bool failure, SteadyTime now, Actions& out) {
    auto bars = state_.bars(e.id);
    if (!bars) return false;
    log()->log(level_of(failure), "bar stream {} ({}): {}", e.id, e.errorCode, e.errorString);
    // The id is dead after 10182 (live updates lost with a link blip): the stream would stay
    // frozen until found stale minutes later.
    if (e.errorCode == CODE_LIVE_UPDATES_FAILED && bars->active && bars->keepUpToDate &&
        phase_ != Phase::down) {
        request_bars_again(bars, now, out);
    }
    return true;
}

}  // namespace tws
