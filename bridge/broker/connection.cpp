// Finding IB Gateway or TWS on this machine and setting up each new connection; the status
// snapshot the desktop window shows.

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>

#include "bridge/broker/status.h"
#include "bridge/core/bridge.h"
#include "bridge/core/constants.h"
#include "bridge/core/logging.h"
#include "bridge/feeds/line_health.h"
#include "tws/client/error.h"
#include "tws/client/error_codes.h"

namespace orvane {

namespace {

// The date (YYYYMMDD) IB names in its end-of-support notice, as YYYY-MM-DD; empty when none.
std::string desupport_date(const std::string& text) {
    for (std::size_t i = 0; i + 8 <= text.size(); ++i) {
        const bool boundary = i == 0 || !std::isdigit(static_cast<unsigned char>(text[i - 1]));
        const bool eight =
            std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i),
                        text.begin() + static_cast<std::ptrdiff_t>(i + 8),
                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
        const bool ends =
            i + 8 == text.size() || !std::isdigit(static_cast<unsigned char>(text[i + 8]));
        if (boundary && eight && ends && text.compare(i, 2, "20") == 0) {
            return text.substr(i, 4) + "-" + text.substr(i + 4, 2) + "-" + text.substr(i + 6, 2);
        }
    }
    return {};
}

}  // namespace

void Bridge::on_support_notice(const std::string& text) {
    supportNoticeThisConnection_ = true;
    // The gateway repeats it at every connection: the trader hears it once per text.
    if (text == gatewaySupportNotice) return;
    gatewaySupportNotice = text;
    const std::string date = desupport_date(text);
    bridge_log()->warn(
        "IB Gateway/TWS build reaches its end of support{}: update it before then ({})",
        date.empty() ? std::string() : " on " + date, text);
    publish_status();
}

asio::awaitable<bool> Bridge::ensure_connected() {
    if (gateway_connected()) co_return true;
    // Every execution of a connection must find the records of the orders placed before it.
    load_state_once();
    // At the login screen every round costs the whole time-out on a silent port: slower.
    if (!loginWait_.due(timing_.now())) co_return false;
    supportNoticeThisConnection_ = false;

    std::vector<int> ports;
    if (cfg.port != 0) {
        ports.push_back(cfg.port);
    } else {
        ports.assign(GATEWAY_PORTS.begin(), GATEWAY_PORTS.end());
    }

    // Set when a gateway answered but refused the client id: that, not the ports that did
    // not answer, is what the trader has to fix.
    std::optional<std::string> idRefused;
    // Ports that took the socket and never greeted this round.
    std::vector<int> silent;
    for (int candidate : ports) {
        try {
            {
                // The gateway's answer is on its way: a test's own clock holds still for it.
                const WaitReport answer(probe_.get(), &candidate, 0.0);
                co_await ib.connect(
                    cfg.host, candidate, cfg.clientId,
                    std::chrono::duration_cast<std::chrono::milliseconds>(timing_.connect_timeout));
            }
            port = candidate;
            raise_order_ids();
            ib.reqMarketDataType(3);
            const auto& accounts = ib.managedAccounts();
            accountId = accounts.empty() ? std::string() : accounts.front();
            lastGatewayError.clear();
            clientIdInUse = false;
            note_connected();
            try {
                co_await ib.reqAccountSummary();
            } catch (const std::exception& e) {
                bridge_log()->warn("account summary subscription failed: {}", e.what());
            }
            // What happened while the bridge was away (the trader in TWS, an exit that filled).
            reconcile();
            co_await resubscribe();
            publish_status();
            co_return true;
        } catch (const tws::Error& e) {
            if (e.connectFailure() == tws::ConnectFailure::no_greeting) silent.push_back(candidate);
            if (e.code() == tws::CODE_CLIENT_ID_IN_USE) {
                idRefused = client_id_in_use_text(cfg.clientId);
            }
            lastGatewayError = idRefused.value_or(gateway_failure_text(e.what()));
        } catch (const std::exception& e) {
            lastGatewayError = idRefused.value_or(gateway_failure_text(e.what()));
        }
        // A step after the socket opened failed: this port counts as failed, and the next
        // attempt starts from a closed connection.
        ib.disconnect();
        publish_status();
    }
    clientIdInUse = idRefused.has_value();
    if (note_silent_round(silent)) co_return false;
    if (idRefused) {
        bridge_log()->warn("{}", *idRefused);
        co_return false;
    }
    bridge_log()->warn(
        "IB Gateway not reachable on {}. Is it running and logged in, with the API enabled?",
        fmt::join(ports, ", "));
    co_return false;
}

void Bridge::note_connected() {
    if (loginWait_.connected() == LoginWait::Say::greeted) {
        bridge_log()->info("IB Gateway/TWS on {}:{} greeted: logged in", cfg.host, port);
    }
    gatewayAwaitingLogin = false;
    // The notice comes with the session's start: a gateway that no longer gives it was updated.
    if (!supportNoticeThisConnection_) gatewaySupportNotice.clear();
    publish_status();
    bridge_log()->info("Connected to IB Gateway {}:{} account {} ({})", cfg.host, port, accountId,
                       paper() ? "paper" : "live");
    bridge_log()->info("gateway speaks server version {}; its connection time {}",
                       ib.serverVersion(), ib.connectionTime());
}

bool Bridge::note_silent_round(const std::vector<int>& silent) {
    const auto say =
        loginWait_.failed(!silent.empty(), timing_.now(), timing_.login_retry_every.count());
    gatewayAwaitingLogin = loginWait_.awaiting();
    publish_status();
    if (say == LoginWait::Say::waiting) {
        bridge_log()->warn(
            "{}", login_wait_text(fmt::format("{}:{}", cfg.host, fmt::join(silent, ", "))));
    }
    if (silent.empty()) return false;
    // A gateway that holds its port is there: the ports that refused are not the news.
    bridge_log()->debug("no greeting from {} on {}", cfg.host, fmt::join(silent, ", "));
    return true;
}

void Bridge::raise_order_ids() {
    OrderId highest = 0;
    for (const auto& [id, record] : tracked) highest = std::max(highest, id);
    if (highest <= 0) return;
    const int floor = static_cast<int>(std::min<OrderId>(highest + 1, INT32_MAX));
    const int next = ib.next_order_id();
    if (next < floor) {
        bridge_log()->info(
            "the gateway's next order id {} is below the {} the state file holds; "
            "new orders take ids from {}",
            next, highest, floor);
    }
    ib.raise_next_order_id(std::max(next, floor));
}

bool Bridge::paper() const {
    return is_paper_account(accountId);
}

std::string Bridge::_market_data_kind() const {
    // While the gateway has lost IB, or a line is refused, muted or served by a farm that is
    // down, what the lines hold is old.
    if (ib.linkDown()) return market_data_kind({});
    std::vector<int> types;
    types.reserve(tickers.size());
    for (const auto& [symbol, line] : tickers) {
        if (line && line_live(*line, ib.farmsDown())) types.push_back(line->marketDataType);
    }
    return market_data_kind(types);
}

void Bridge::publish_status() {
    StatusValues values;
    values.port = port;
    values.gatewayError = lastGatewayError;
    values.accountId = accountId;
    values.watching = watchSymbols;
    values.openOrders = tracked.size();
    values.marketDataKind = _market_data_kind();
    values.gatewayAwaitingLogin = gatewayAwaitingLogin;
    values.gatewaySupportNotice = gatewaySupportNotice;
    values.clientId = cfg.clientId;
    values.clientIdInUse = clientIdInUse;
    values.orderRefusal = lastOrderRefusal;
    status_.publish(std::move(values));
}

nlohmann::ordered_json Bridge::snapshot() const {
    const StatusValues values = status_.read();
    const bool gateway = gateway_connected();
    const bool marketData = gateway_connected();
    return make_snapshot(values, gateway, marketData, api.tokenRejected(), api.lastOk(),
                         api.lastFailure());
}

void Bridge::tell_trade(const TradeNote& note, OrderId orderId, double key) {
    if (!toldTrades_.emplace(orderId, key).second) return;
    bridge_log()->info("{}", note.text);
    if (!tradeListener_) return;
    try {
        tradeListener_(note);
    } catch (const std::exception& e) {
        bridge_log()->debug("trade note not passed on: {}", e.what());
    }
}

void Bridge::note_order_answer(const tws::Trade& trade) {
    const int orderId = static_cast<int>(trade.order.orderId);
    // Only the bridge's own orders: a trade by hand in TWS is the trader's business.
    if (trade.order.clientId != cfg.clientId) return;
    const std::string& status = trade.orderStatus.status;
    const bool accepted = status == tws::order_status::PreSubmitted ||
                          status == tws::order_status::Submitted ||
                          status == tws::order_status::Filled;
    if (accepted) {
        if (lastOrderRefusal && orderId > lastOrderRefusal->orderId) {
            lastOrderRefusal.reset();
            publish_status();
        }
        return;
    }
    if (!trade.isDone()) return;
    // The gateway's status message of the end may follow its error: the latest error counts.
    const auto last = std::find_if(trade.log.rbegin(), trade.log.rend(),
                                   [](const tws::TradeLogEntry& e) { return e.errorCode != 0; });
    // A cancel is the bridge's own or the other exit's; every other code that ends a new
    // order is the gateway saying no.
    if (last == trade.log.rend() || last->errorCode == tws::CODE_ORDER_CANCELLED ||
        !tws::refuses_new_order(last->errorCode)) {
        return;
    }
    if (lastOrderRefusal && lastOrderRefusal->orderId == orderId &&
        lastOrderRefusal->code == last->errorCode) {
        return;
    }
    lastOrderRefusal = OrderRefusal{orderId, last->errorCode, last->message};
    publish_status();
    const std::string& symbol =
        trade.contract.localSymbol.empty() ? trade.contract.symbol : trade.contract.localSymbol;
    tell_trade(refusal_note(orderId, symbol, last->errorCode, last->message), orderId,
               -last->errorCode);
}

void Bridge::attach_broker_handlers() {
    ib.execDetailsEvent.add([this](std::shared_ptr<tws::Trade> trade,
                                   std::shared_ptr<tws::Fill> fill) { _on_exec(trade, fill); });
    ib.commissionReportEvent.add(
        [this](std::shared_ptr<tws::Trade> trade, std::shared_ptr<tws::Fill> fill,
               tws::CommissionReport report) { _on_commission(trade, fill, report); });
    // Whatever moved the account, exits are fitted to what it holds now.
    ib.orderStatusEvent.add([this](std::shared_ptr<tws::Trade> trade) {
        if (trade) note_order_answer(*trade);
        schedule_reconcile();
    });
    ib.positionEvent.add([this](std::string, long long) { schedule_reconcile(); });
    ib.errorEvent.add([this](int, int code, std::string text) {
        if (code == tws::CODE_BUILD_DESUPPORTED) on_support_notice(text);
    });
}

}  // namespace orvane
