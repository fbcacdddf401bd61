// Orders answered by the session itself, never handed to the engine: every order while the
// API is read-only, and what-if orders, which IB answers with the margin the order would use and
// never works. A what-if order that reached the engine would fill, so it must not get there.

#include <fmt/format.h>

#include <cmath>

#include "paper/convert.h"
#include "paper/session.h"

namespace paper {

namespace {

constexpr int kReadOnlyCode = 321;
constexpr const char* kReadOnlyText =
    "Error validating request.-'bW' : cause - The API interface is currently in Read-Only mode.";
constexpr const char* kNoSecurityText = "No security definition has been found for the request";

std::string money(double v) {
    return fmt::format("{:.2f}", v);
}

// The margin one unit takes, by the same rates the account values use.
double margin_per_unit(const Instrument& inst, const Quote& q, bool initial) {
    if (inst.isFuture()) return inst.maintMarginPerUnit * (initial ? 1.1 : 1.0);
    const double price = std::isfinite(q.last) && q.last > 0 ? q.last : q.close;
    const double value = std::isfinite(price) ? price * inst.multiplier() : 0.0;
    return value * (initial ? 0.5 : 0.25);
}

}  // namespace

bool Session::answer_outside_engine(const tws::PlaceOrder& m) {
    if (core_.apiFaults.readOnly) {
        notice(m.order.orderId, kReadOnlyCode, kReadOnlyText);
        return true;
    }
    if (!m.order.whatIf) return false;

    const Instrument* inst = core_.market.resolve(from_wire(m.contract));
    if (!inst) {
        notice(m.order.orderId, 200, kNoSecurityText);
        return true;
    }
    const std::string account =
        m.order.account.empty() ? core_.engine.default_account() : m.order.account;
    const AccountValues before = core_.engine.account_values(account);
    const Quote q = core_.market.quote(*inst);
    const double qty = std::abs(m.order.totalQuantity);
    const double initChange = qty * margin_per_unit(*inst, q, true);
    const double maintChange = qty * margin_per_unit(*inst, q, false);

    tws::OpenOrder answer;
    answer.contract = to_wire(inst->details.contract);
    answer.order = m.order;
    answer.order.clientId = client_id_;
    answer.order.account = account;
    answer.order.whatIf = true;
    answer.orderState.status = "PreSubmitted";
    answer.orderState.initMarginBefore = money(before.initMargin);
    answer.orderState.maintMarginBefore = money(before.maintMargin);
    answer.orderState.equityWithLoanBefore = money(before.equityWithLoan);
    answer.orderState.initMarginChange = money(initChange);
    answer.orderState.maintMarginChange = money(maintChange);
    answer.orderState.equityWithLoanChange = money(0.0);
    answer.orderState.initMarginAfter = money(before.initMargin + initChange);
    answer.orderState.maintMarginAfter = money(before.maintMargin + maintChange);
    answer.orderState.equityWithLoanAfter = money(before.equityWithLoan);
    answer.orderState.commission = inst->commissionPerUnit * qty;
    answer.orderState.commissionCurrency = "USD";
    send(answer);
    return true;
}

}  // namespace paper
