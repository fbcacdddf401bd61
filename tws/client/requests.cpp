/*
 * Matches the gateway's answers to the requests waiting for them. An entry goes in through open
 * and deliver gathers partial answers into it; an end message, an error or a lost connection then
 * takes it out of the map, marks it done and calls its notify hook. Whoever opened the entry
 * shares ownership, so the results outlive its place in the map. Nothing here locks, so calls must
 * not overlap across threads.
 */
#include "tws/client/requests.h"

#include <type_traits>

namespace tws {

// Ids must be unique among waiting requests: opening one that is in use puts the new entry in the
// old one's place.
std::shared_ptr<PendingRequest> RequestTable::open(RequestKind kind, int reqId) {
    auto p = std::make_shared<PendingRequest>();
    p->kind = kind;
    p->reqId = reqId;
    pending_[reqId] = p;
    return p;
}

std::shared_ptr<PendingRequest> RequestTable::find(int reqId) const {
    auto it = pending_.find(reqId);
    return it == pending_.end() ? nullptr : it->second;
}

// The kind is checked as well as the id, so an answer of one type cannot complete a request of
// another.
std::shared_ptr<PendingRequest> RequestTable::find_kind(int reqId, RequestKind kind) const {
    auto p = find(reqId);
    return p && p->kind == kind ? p : nullptr;
}

void RequestTable::finish(const std::shared_ptr<PendingRequest>& p) {
    // Out of the map and marked done before the hook runs, so a hook that looks at the table or
    // opens a new request finds this one over.
    pending_.erase(p->reqId);
    p->done = true;
    if (p->notify) {
        auto notify = std::move(p->notify);
        p->notify = nullptr;
        notify();
    }
}

std::shared_ptr<PendingRequest> RequestTable::take_if(int reqId, RequestKind kind) {
    auto p = find_kind(reqId, kind);
    if (p) finish(p);
    return p;
}

bool RequestTable::deliver(const Message& message) {
    return std::visit(
        [&](const auto& m) -> bool {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, ContractData>) {
                auto p = find_kind(m.reqId, RequestKind::contract_details);
                if (p) p->details.push_back(m.contractDetails);
                return p != nullptr;
            } else if constexpr (std::is_same_v<T, ContractDataEnd>) {
                return take_if(m.reqId, RequestKind::contract_details) != nullptr;
            } else if constexpr (std::is_same_v<T, SecurityDefinitionOptionParameter>) {
                auto p = find_kind(m.reqId, RequestKind::option_params);
                if (p) p->chains.push_back(m);
                return p != nullptr;
            } else if constexpr (std::is_same_v<T, SecurityDefinitionOptionParameterEnd>) {
                return take_if(m.reqId, RequestKind::option_params) != nullptr;
            } else if constexpr (std::is_same_v<T, FundamentalData>) {
                auto p = find_kind(m.reqId, RequestKind::fundamental_data);
                if (p) {
                    p->text = m.data;
                    finish(p);
                }
                return p != nullptr;
            } else if constexpr (std::is_same_v<T, HistoricalData>) {
                // Ends the wait and no more: the bars in the message are not copied into the
                // entry.
                return take_if(m.reqId, RequestKind::historical_data) != nullptr;
            } else if constexpr (std::is_same_v<T, AccountSummaryEnd>) {
                return take_if(m.reqId, RequestKind::account_summary) != nullptr;
            } else if constexpr (std::is_same_v<T, PositionEnd>) {
                return take_if(POSITIONS_KEY, RequestKind::positions) != nullptr;
            } else if constexpr (std::is_same_v<T, OpenOrderEnd>) {
                return take_if(OPEN_ORDERS_KEY, RequestKind::open_orders) != nullptr;
            } else if constexpr (std::is_same_v<T, AcctDownloadEnd>) {
                return take_if(ACCOUNT_DOWNLOAD_KEY, RequestKind::account_download) != nullptr;
            } else if constexpr (std::is_same_v<T, ExecutionDataEnd>) {
                return take_if(m.reqId, RequestKind::executions) != nullptr;
            } else {
                return false;
            }
        },
        message);
}

void RequestTable::complete(int key) {
    if (auto p = find(key)) finish(p);
}

bool RequestTable::fail(int reqId, const Error& error) {
    auto p = find(reqId);
    if (!p) return false;
    p->error = error;
    finish(p);
    return true;
}

void RequestTable::fail_all(const Error& error) {
    // The map is emptied before the first hook runs, so a hook may open new requests without
    // disturbing this loop or having them failed too.
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& [id, p] : pending) {
        p->error = error;
        p->done = true;
        if (p->notify) {
            auto notify = std::move(p->notify);
            p->notify = nullptr;
            notify();
        }
    }
}

}  // namespace tws
