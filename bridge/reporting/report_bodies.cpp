/*
 * Builds the JSON bodies that tell the service about fills and closes, from a tracked record and
 * the execution behind it. Sizes and prices read from an execution are tested with usable() first,
 * and one the gateway did not give falls back to another field or to 0. A close by hand that must
 * wait is cut down by manual_close_of and later turned back into a fill by fill_of, so
 * close_report_body serves both paths.
 */
#include "bridge/reporting/report_bodies.h"

#include <cmath>

#include "bridge/core/gateway_number.h"
#include "tws/codec/datetime.h"
#include "tws/codec/types.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;

bool usable(double v) {
    return gateway_gave_number(v);
}

Json id_or_null(std::optional<OrderId> id) {
    return id ? Json(*id) : Json(nullptr);
}

Json spec_number(const std::optional<double>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace

std::string close_reason(std::string_view role) {
    for (std::string_view own : {"stop", "target", "close", "flatten"}) {
        if (role == own) return std::string(own);
    }
    return "manual";
}

std::int64_t commission_cents(double commission) {
    if (!usable(commission)) return 0;
    // nearbyint in the default rounding mode rounds halves to even, as the service expects.
    return static_cast<std::int64_t>(std::nearbyint(commission * 100.0));
}

double execution_price(const tws::Execution& e) {
    if (usable(e.avgPrice) && e.avgPrice != 0.0) return e.avgPrice;
    return usable(e.price) ? e.price : 0.0;
}

std::optional<std::string> execution_time_text(const tws::Fill& fill) {
    if (fill.time) {
        return tws::format_datetime(std::chrono::floor<std::chrono::seconds>(*fill.time),
                                    tws::TimeZone::utc());
    }
    // A fill rebuilt by fill_of has no fill.time, so the text kept in closedAt goes out unchanged
    // through here.
    if (!fill.execution.time.empty()) return fill.execution.time;
    return std::nullopt;
}

Json fill_report_body(const Tracked& parent, const tws::Execution& e,
                      std::optional<OrderId> stopOrderId, std::optional<OrderId> targetOrderId,
                      const std::optional<ContractSpec>& spec) {
    Json body;
    body["orderId"] = parent.orderId;
    body["filledQuantity"] = usable(e.cumQty) ? e.cumQty : 0.0;
    body["avgFillPrice"] = execution_price(e);
    body["stopOrderId"] = id_or_null(stopOrderId);
    body["targetOrderId"] = id_or_null(targetOrderId);
    body["conId"] = parent.conId;
    body["symbol"] = parent.symbol;
    // An absent spec and a spec without this value both come out as null, and the key stays in the
    // body.
    body["multiplier"] = spec_number(spec ? spec->multiplier : std::nullopt);
    body["tickSize"] = spec_number(spec ? spec->tickSize : std::nullopt);
    return body;
}

ManualClose manual_close_of(const tws::Fill& fill) {
    const tws::Execution& e = fill.execution;
    ManualClose m;
    m.orderId = e.orderId;
    m.permId = e.permId;
    m.quantity = usable(e.cumQty) ? e.cumQty : (usable(e.shares) ? e.shares : 0.0);
    m.price = execution_price(e);
    m.closedAt = execution_time_text(fill);
    return m;
}

tws::Fill fill_of(const ManualClose& close) {
    tws::Fill fill;
    fill.execution.orderId = static_cast<int>(close.orderId);
    fill.execution.cumQty = close.quantity;
    fill.execution.shares = close.quantity;
    // Both price fields get the kept price, so execution_price returns it whichever one it picks.
    fill.execution.avgPrice = close.price;
    fill.execution.price = close.price;
    if (close.closedAt) fill.execution.time = *close.closedAt;
    return fill;
}

Json close_report_body(const Tracked& record, const tws::Fill& fill,
                       std::optional<double> entryPrice, std::string_view reason) {
    const tws::Execution& e = fill.execution;
    Json body;
    // The order id is the execution's, which for a close by hand is another client's order, while
    // symbol, conId and commission come from the tracked record.
    body["orderId"] = e.orderId;
    body["symbol"] = record.symbol;
    body["conId"] = record.conId;
    // A parent's quantity is negative for a SELL entry, so the fallback drops the sign: -2 is
    // reported as 2.
    body["quantity"] =
        (usable(e.cumQty) && e.cumQty != 0.0) ? e.cumQty : std::fabs(record.quantity);
    body["entryPrice"] = entryPrice ? Json(*entryPrice) : Json(nullptr);
    body["exitPrice"] = execution_price(e);
    body["commissionCents"] = record.commissionCents;
    body["reason"] = std::string(reason);
    const auto closedAt = execution_time_text(fill);
    body["closedAt"] = closedAt ? Json(*closedAt) : Json(nullptr);
    return body;
}

}  // namespace orvane
