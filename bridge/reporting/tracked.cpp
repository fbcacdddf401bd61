/*
 * Turns the tracked records into the state file's JSON text and back. On the way out
 * tracked_file_text calls tracked_json for each record and then writes whole sizes as integers; on
 * the way in parse_tracked_text hands each array element to tracked_from_json and stores the
 * result under its order id. The two directions must agree on key names and on what a left-out key
 * means, since a missing optional key leaves the field at its default. A text that is no JSON
 * array throws, while a single unusable row is skipped.
 */
#include "bridge/reporting/tracked.h"

#include <cmath>
#include <stdexcept>

#include "bridge/core/json_text.h"
#include "bridge/core/text.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;

// The state file is ours, but it may have been edited by hand or written by a later version:
// a value of an unexpected type reads as absent rather than failing the whole row.
std::optional<std::string> text_or_none(const Json& v) {
    if (v.is_null()) return std::nullopt;
    return value_text(v);
}

Json manual_close_json(const ManualClose& m) {
    Json close;
    close["orderId"] = m.orderId;
    // A permId of 0 means none is known, so the key is left out and manual_close_from leaves the
    // field at its default 0.
    if (m.permId) close["permId"] = m.permId;
    close["quantity"] = std::isfinite(m.quantity) ? Json(m.quantity) : Json(nullptr);
    close["price"] = std::isfinite(m.price) ? Json(m.price) : Json(nullptr);
    close["closedAt"] = m.closedAt ? Json(*m.closedAt) : Json(nullptr);
    return close;
}

// Nothing here rejects the close: a missing key keeps the struct's default and an unreadable
// number becomes 0, so even an empty object gives a ManualClose.
ManualClose manual_close_from(const Json& j) {
    ManualClose m;
    if (const auto id = j.find("orderId"); id != j.end()) {
        m.orderId = read_whole_number(*id).value_or(0);
    }
    if (const auto perm = j.find("permId"); perm != j.end()) {
        m.permId = read_whole_number(*perm).value_or(0);
    }
    if (const auto q = j.find("quantity"); q != j.end()) m.quantity = read_number(*q).value_or(0.0);
    if (const auto p = j.find("price"); p != j.end()) m.price = read_number(*p).value_or(0.0);
    if (const auto at = j.find("closedAt"); at != j.end()) m.closedAt = text_or_none(*at);
    return m;
}

}  // namespace

Json tracked_json(const Tracked& r) {
    Json row;
    row["orderId"] = r.orderId;
    row["role"] = r.role;
    row["symbol"] = r.symbol;
    row["conId"] = r.conId;
    row["quantity"] = r.quantity;
    row["commandId"] = r.commandId ? Json(*r.commandId) : Json(nullptr);
    row["parentOrderId"] = r.parentOrderId ? Json(*r.parentOrderId) : Json(nullptr);
    // The file must always load again: a non-finite price has no JSON form, so it is unknown.
    row["entryPrice"] =
        (r.entryPrice && std::isfinite(*r.entryPrice)) ? Json(*r.entryPrice) : Json(nullptr);
    row["reportedFill"] = r.reportedFill;
    row["reportedClose"] = r.reportedClose;
    row["commissionCents"] = r.commissionCents;
    if (r.manualClose) row["manualClose"] = manual_close_json(*r.manualClose);
    if (!r.moreManualCloses.empty()) {
        Json more = Json::array();
        for (const ManualClose& m : r.moreManualCloses) more.push_back(manual_close_json(m));
        row["moreManualCloses"] = std::move(more);
    }
    if (r.permId) row["permId"] = *r.permId;
    // 0 stands for unknown and is not written; the reader accepts just finite values above 0, so
    // both sides treat the field alike. The finite test is needed because infinity also passes the
    // first comparison.
    if (r.reportedQuantity > 0.0 && std::isfinite(r.reportedQuantity)) {
        row["reportedQuantity"] = r.reportedQuantity;
    }
    if (r.closedByHand > 0.0 && std::isfinite(r.closedByHand)) row["closedByHand"] = r.closedByHand;
    return row;
}

std::string tracked_file_text(const TrackedStore& store) {
    Json all = Json::array();
    for (const auto& [id, record] : store) {
        Json row = tracked_json(record);
        // Sizes are whole numbers; written as integers so the file reads as the bridge meant.
        if (const auto whole = whole_number(Json(record.quantity))) row["quantity"] = *whole;
        // The contains test must come first, because operator[] on a non-const JSON object would
        // add the missing key with a null value.
        if (row.contains("closedByHand")) {
            if (const auto whole = whole_number(row["closedByHand"])) row["closedByHand"] = *whole;
        }
        if (row.contains("reportedQuantity")) {
            if (const auto whole = whole_number(row["reportedQuantity"])) {
                row["reportedQuantity"] = *whole;
            }
        }
        all.push_back(std::move(row));
    }
    return to_json_text(all);
}

std::optional<Tracked> tracked_from_json(const Json& row) {
    if (!row.is_object()) return std::nullopt;
    // These keys must be known to exist before the reads below, since operator[] on a const JSON
    // object does not allow a missing key.
    for (const char* key : {"orderId", "role", "symbol", "conId", "quantity"}) {
        if (!row.contains(key)) return std::nullopt;
    }
    Tracked r;
    const auto orderId = read_whole_number(row["orderId"]);
    const auto conId = read_whole_number(row["conId"]);
    const auto quantity = read_number(row["quantity"]);
    // The tests ask whether a value could be read, not whether it is nonzero, so an orderId or
    // quantity of 0 is accepted.
    if (!orderId || !conId || !quantity || !std::isfinite(*quantity)) return std::nullopt;
    // A key holding null passes the contains test above, so it is refused here.
    if (row["role"].is_null() || row["symbol"].is_null()) return std::nullopt;
    r.orderId = *orderId;
    r.role = value_text(row["role"]);
    r.symbol = value_text(row["symbol"]);
    r.conId = *conId;
    r.quantity = *quantity;

    if (const auto it = row.find("commandId"); it != row.end()) r.commandId = text_or_none(*it);
    if (const auto it = row.find("parentOrderId"); it != row.end() && !it->is_null()) {
        if (const auto id = read_whole_number(*it)) r.parentOrderId = *id;
    }
    if (const auto it = row.find("entryPrice"); it != row.end() && !it->is_null()) {
        if (const auto price = read_number(*it); price && std::isfinite(*price))
            r.entryPrice = price;
    }
    // Only a real JSON boolean sets the flag; a 1 or the text "true" leaves it false.
    if (const auto it = row.find("reportedFill"); it != row.end() && it->is_boolean()) {
        r.reportedFill = it->get<bool>();
    }
    if (const auto it = row.find("reportedClose"); it != row.end() && it->is_boolean()) {
        r.reportedClose = it->get<bool>();
    }
    if (const auto it = row.find("commissionCents"); it != row.end()) {
        if (const auto cents = read_whole_number(*it)) r.commissionCents = *cents;
    }
    if (const auto it = row.find("manualClose"); it != row.end() && it->is_object()) {
        r.manualClose = manual_close_from(*it);
    }
    if (const auto it = row.find("moreManualCloses"); it != row.end() && it->is_array()) {
        for (const Json& m : *it) {
            if (m.is_object()) r.moreManualCloses.push_back(manual_close_from(m));
        }
    }
    if (const auto it = row.find("permId"); it != row.end() && !it->is_null()) {
        if (const auto perm = read_whole_number(*it); perm && *perm > 0) r.permId = *perm;
    }
    if (const auto it = row.find("reportedQuantity"); it != row.end() && !it->is_null()) {
        if (const auto q = read_number(*it); q && std::isfinite(*q) && *q > 0) {
            r.reportedQuantity = *q;
        }
    }
    if (const auto it = row.find("closedByHand"); it != row.end() && !it->is_null()) {
        if (const auto q = read_number(*it); q && std::isfinite(*q) && *q > 0) r.closedByHand = *q;
    }
    return r;
}

TrackedStore parse_tracked_text(std::string_view text) {
    Json doc;
    try {
        doc = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        // A parse error, or a number too large for any type (1e3081).
        throw std::runtime_error("not valid JSON: " + json_failure_text(e));
    }
    // Throwing here makes Bridge::_load_tracked try to move the file aside and start with no
    // records; an empty array is valid and gives an empty store.
    if (!doc.is_array()) throw std::runtime_error("not a JSON array");
    TrackedStore store;
    for (const Json& row : doc) {
        // std::move is just a cast here: the fields leave the record inside the assignment, after
        // orderId has been read as the key.
        if (auto record = tracked_from_json(row)) store[record->orderId] = std::move(*record);
    }
    return store;
}

std::optional<OrderId> child_id(const TrackedStore& store, OrderId parent, std::string_view role) {
    for (const auto& [id, record] : store) {
        // An empty parentOrderId compares unequal to any id, so a record without a parent does not
        // match even when parent is 0.
        if (record.parentOrderId == parent && record.role == role) return id;
    }
    return std::nullopt;
}

}  // namespace orvane
