// Account values, portfolio, positions and account summaries of a session.

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "paper/convert.h"
#include "paper/session.h"

namespace paper {

namespace {

// Fixed two decimals, so 1234.5 becomes "1234.50". A text too long for the buffer is cut short by
// snprintf, not written past its end.
std::string money(double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

struct Row {
    std::string tag;
    std::string value;
    std::string currency;
};

// The summary tags the gateway knows, with their values for one account.
std::vector<Row> summary_rows(const AccountValues& v) {
    // The share of net liquidation that is still excess: 25000 of 100000 gives 0.25, sent as
    // "0.250000" by std::to_string. An account worth zero or less reports 0 instead of dividing by
    // it.
    const double cushion = v.netLiquidation > 0 ? v.excessLiquidity / v.netLiquidation : 0.0;
    // Many tags share one figure: SettledCash repeats the total cash, and the Full and LookAhead
    // margins repeat the current ones. A change to one field of AccountValues therefore shows
    // under several tags. send_account_values sends the rows in this order.
    return {
        {"AccountType", "INDIVIDUAL", ""},
        {"NetLiquidation", money(v.netLiquidation), "USD"},
        {"TotalCashValue", money(v.totalCash), "USD"},
        {"SettledCash", money(v.totalCash), "USD"},
        {"AccruedCash", money(0), "USD"},
        {"BuyingPower", money(v.buyingPower), "USD"},
        {"EquityWithLoanValue", money(v.equityWithLoan), "USD"},
        {"PreviousDayEquityWithLoanValue", money(v.equityWithLoan), "USD"},
        {"GrossPositionValue", money(v.grossPositionValue), "USD"},
        {"RegTEquity", money(v.equityWithLoan), "USD"},
        {"RegTMargin", money(v.initMargin), "USD"},
        {"SMA", money(std::max(0.0, v.availableFunds)), "USD"},
        {"InitMarginReq", money(v.initMargin), "USD"},
        {"MaintMarginReq", money(v.maintMargin), "USD"},
        {"AvailableFunds", money(v.availableFunds), "USD"},
        {"ExcessLiquidity", money(v.excessLiquidity), "USD"},
        {"Cushion", std::to_string(cushion), ""},
        {"FullInitMarginReq", money(v.initMargin), "USD"},
        {"FullMaintMarginReq", money(v.maintMargin), "USD"},
        {"FullAvailableFunds", money(v.availableFunds), "USD"},
        {"FullExcessLiquidity", money(v.excessLiquidity), "USD"},
        {"LookAheadInitMarginReq", money(v.initMargin), "USD"},
        {"LookAheadMaintMarginReq", money(v.maintMargin), "USD"},
        {"LookAheadAvailableFunds", money(v.availableFunds), "USD"},
        {"LookAheadExcessLiquidity", money(v.excessLiquidity), "USD"},
        {"HighestSeverity", "0", ""},
        {"DayTradesRemaining", "-1", ""},
        {"Leverage",
         std::to_string(v.netLiquidation > 0 ? v.grossPositionValue / v.netLiquidation : 0.0), ""},
    };
}

// Per-currency ledger rows, for the BASE currency and for USD.
std::vector<Row> ledger_rows(const AccountValues& v, const std::string& currency) {
    // The currency only labels the rows. BASE and USD carry the same amounts, in keeping with the
    // exchange rate of 1.00.
    return {
        {"Currency", currency, currency},
        {"CashBalance", money(v.totalCash), currency},
        {"TotalCashBalance", money(v.totalCash), currency},
        {"NetLiquidationByCurrency", money(v.netLiquidation), currency},
        {"UnrealizedPnL", money(v.unrealizedPnl), currency},
        {"RealizedPnL", money(v.realizedPnl), currency},
        {"ExchangeRate", "1.00", currency},
        {"StockMarketValue", money(v.grossPositionValue), currency},
    };
}

// Strips spaces around each tag and drops empty ones: "SMA, ,Cushion" gives two tags. Order and
// duplicates are kept, so a tag named twice is answered twice.
std::vector<std::string> split_tags(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, ',')) {
        while (!part.empty() && part.front() == ' ') part.erase(part.begin());
        while (!part.empty() && part.back() == ' ') part.pop_back();
        if (!part.empty()) out.push_back(part);
    }
    return out;
}

}  // namespace

void Session::on_account_summary(const tws::ReqAccountSummary& m) {
    // Asking again with a known reqId replaces its tags.
    summaries_[m.reqId] = m.tags;
    send_account_summary(m.reqId, m.tags);
}

void Session::send_account_summary(int reqId, const std::string& tags) {
    // The answer is grouped by account, and within an account it follows the order of the client's
    // tags.
    const auto wanted = split_tags(tags);
    for (const std::string& account : core_.engine.accounts()) {
        const AccountValues v = core_.engine.account_values(account);
        const auto rows = summary_rows(v);
        for (const std::string& tag : wanted) {
            // A ledger tag stands for a whole block of rows, so it is expanded here and skips the
            // search by name below. The bare form means the same as BASE.
            if (tag == "$LEDGER" || tag == "$LEDGER:BASE") {
                for (const Row& r : ledger_rows(v, "BASE"))
                    send(tws::AccountSummary{reqId, account, r.tag, r.value, r.currency});
                continue;
            }
            if (tag == "$LEDGER:ALL") {
                for (const char* cur : {"BASE", "USD"})
                    for (const Row& r : ledger_rows(v, cur))
                        send(tws::AccountSummary{reqId, account, r.tag, r.value, r.currency});
                continue;
            }
            if (tag == "$LEDGER:USD") {
                for (const Row& r : ledger_rows(v, "USD"))
                    send(tws::AccountSummary{reqId, account, r.tag, r.value, r.currency});
                continue;
            }
            // The match is exact and case-sensitive. An unknown tag finds no row and is passed
            // over without an error.
            for (const Row& r : rows)
                if (r.tag == tag)
                    send(tws::AccountSummary{reqId, account, r.tag, r.value, r.currency});
        }
    }
    // One end marker closes the whole answer, after the last account, and it goes out even when no
    // tag matched.
    send(tws::AccountSummaryEnd{reqId});
}

void Session::on_account_data(const tws::ReqAccountData& m) {
    // Clearing the optional is what stops on_account_timer. The account code in the request plays
    // no part in unsubscribing.
    if (!m.subscribe) {
        account_updates_.reset();
        return;
    }
    std::string account = m.acctCode.empty() ? core_.engine.default_account() : m.acctCode;
    const auto& all = core_.engine.accounts();
    // Checked before account_updates_ is touched, so a refused code leaves an earlier subscription
    // running.
    if (std::find(all.begin(), all.end(), account) == all.end()) {
        notice(-1, 321, "Error validating request.-'bF' : cause - Invalid account code");
        return;
    }
    // A session follows one account at a time; a new request replaces the previous account.
    account_updates_ = account;
    send_account_values(account);
    send_portfolio(account);
    send(tws::AcctDownloadEnd{account});
}

void Session::send_account_values(const std::string& account) {
    const AccountValues v = core_.engine.account_values(account);
    auto value = [&](const std::string& key, const std::string& val, const std::string& cur) {
        send(tws::AcctValue{key, val, cur, account});
    };
    value("AccountCode", account, "");
    value("AccountReady", "true", "");
    value("AccountType", "INDIVIDUAL", "");
    // The type was already sent above and would otherwise go out twice.
    for (const Row& r : summary_rows(v))
        if (r.tag != "AccountType") value(r.tag, r.value, r.currency);
    for (const char* cur : {"BASE", "USD"})
        for (const Row& r : ledger_rows(v, cur)) value(r.tag, r.value, r.currency);
    // Cut to whole seconds before the conversion, so that the count below is in seconds of local
    // time.
    const auto local =
        core_.zone().to_local(std::chrono::floor<std::chrono::seconds>(core_.market.now()));
    // Seconds since local midnight: 52530 gives 52530 / 3600 = 14 hours and 52530 / 60 % 60 = 35
    // minutes, sent as "14:35".
    const auto secs = local.time_since_epoch().count() % 86400;
    char hhmm[8];
    std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", static_cast<int>(secs / 3600),
                  static_cast<int>(secs / 60 % 60));
    send(tws::AcctUpdateTime{hhmm});
}

void Session::send_portfolio(const std::string& account) {
    for (const PortfolioItem& item : core_.engine.portfolio(account)) {
        // Flat items are left out, both in the first answer and in the timer's refreshes.
        if (item.position.position == 0) continue;
        send(portfolio_message(item));
    }
}

// Takes what the engine holds without choosing an account. The end marker follows even when there
// are no positions, so the client need not wait for one.
void Session::send_positions() {
    for (const Position& p : core_.engine.positions()) send(position_message(p));
    send(tws::PositionEnd{});
}

void Session::on_account_timer() {
    // The test for a subscribed account must come before the dereferences below. A refresh sends
    // no AcctDownloadEnd; that belongs to the first answer in on_account_data.
    if (!started_ || closing() || !account_updates_) return;
    send_portfolio(*account_updates_);
    send_account_values(*account_updates_);
}

}  // namespace paper
