/*
 * Keeps one entry per id for each request still waiting, and matches incoming messages to it. An
 * entry is opened, gathers the parts of its answer, and leaves the table when an end message, a
 * completion or an error finishes it. Finishing only marks the entry done and hands it back;
 * running its callback is a separate step, done through wake.
 */
#include "tws/client/requests.h"

#include <type_traits>

namespace tws {

std::shared_ptr<PendingRequest> RequestTable::open(RequestKind kind, int reqId) {
    auto p = std::make_shared<PendingRequest>();
    p->kind = kind;
    p->reqId = reqId;
    // An entry already held under this id is replaced, and the table can no longer finish it, so
    // the id must not be in use.
    pending_[reqId] = p;
    return p;
}

std::shared_ptr<PendingRequest> RequestTable::find(int reqId) const {
    auto it = pending_.find(reqId);
    return it == pending_.end() ? nullptr : it->second;
}

// An id held by another kind of request counts as not found, so a message cannot fill or finish
// the wrong entry.
std::shared_ptr<PendingRequest> RequestTable::find_kind(int reqId, RequestKind kind) const {
    auto p = find(reqId);
    return p && p->kind == kind ? p : nullptr;
}

// Runs the callback at most once: a second call finds it empty and returns.
void wake(PendingRequest& p) {
    if (!p.notify) return;
    // Moved out and cleared before the call, so a callback that reaches this entry again does not
    // start itself a second time.
    auto notify = std::move(p.notify);
    p.notify = nullptr;
    notify();
}

// The caller must pass its own pointer, not a reference to the one in the table, which the erase
// destroys before done is set.
void RequestTable::finish(const std::shared_ptr<PendingRequest>& p) {
    pending_.erase(p->reqId);
    p->done = true;
}

std::shared_ptr<PendingRequest> RequestTable::take_if(int reqId, RequestKind kind) {
    auto p = find_kind(reqId, kind);
    if (p) finish(p);
    return p;
}

RequestTable::Delivery RequestTable::deliver(const Message& message) {
    if (pending_.empty()) return {};  // the common case on a busy line: ticks, nothing waiting
    // Parts of an answer gather into their entry; its end finishes it.
    auto gather = [&](int reqId, RequestKind kind, auto&& add) -> Delivery {
        auto p = find_kind(reqId, kind);
        if (p) add(*p);
        // Matched, but with no finished entry: more parts may follow until the end message.
        return {p != nullptr, nullptr};
    };
    auto end = [&](int reqId, RequestKind kind) -> Delivery {
        auto p = take_if(reqId, kind);
        return {p != nullptr, p};
    };
    return std::visit(
        [&](const auto& m) -> Delivery {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, ContractData>) {
                return gather(m.reqId, RequestKind::contract_details,
                              [&](PendingRequest& p) { p.details.push_back(m.contractDetails); });
            } else if constexpr (std::is_same_v<T, ContractDataEnd>) {
                return end(m.reqId, RequestKind::contract_details);
            } else if constexpr (std::is_same_v<T, SecurityDefinitionOptionParameter>) {
                return gather(m.reqId, RequestKind::option_params,
                              [&](PendingRequest& p) { p.chains.push_back(m); });
            } else if constexpr (std::is_same_v<T, SecurityDefinitionOptionParameterEnd>) {
                return end(m.reqId, RequestKind::option_params);
            } else if constexpr (std::is_same_v<T, FundamentalData>) {
                auto p = find_kind(m.reqId, RequestKind::fundamental_data);
                // This answer comes in a single message, so the text is stored first and the entry
                // finished right after; a done entry already has its text.
                if (p) p->text = m.data;
                return end(m.reqId, RequestKind::fundamental_data);
            } else if constexpr (std::is_same_v<T, WshMetaData>) {
                auto p = find_kind(m.reqId, RequestKind::wsh_meta_data);
                if (p) p->text = m.dataJson;
                return end(m.reqId, RequestKind::wsh_meta_data);
            } else if constexpr (std::is_same_v<T, WshEventData>) {
                auto p = find_kind(m.reqId, RequestKind::wsh_event_data);
                if (p) p->text = m.dataJson;
                return end(m.reqId, RequestKind::wsh_event_data);
            } else if constexpr (std::is_same_v<T, HistoricalData>) {
                // Only finishes the request; the bars in the message are not copied into the
                // entry.
                return end(m.reqId, RequestKind::historical_data);
            } else if constexpr (std::is_same_v<T, AccountSummaryEnd>) {
                return end(m.reqId, RequestKind::account_summary);
            } else if constexpr (std::is_same_v<T, PositionEnd>) {
                // Finished under a fixed key instead of an id from the message, so one entry at a
                // time can wait for it.
                return end(POSITIONS_KEY, RequestKind::positions);
            } else if constexpr (std::is_same_v<T, OpenOrderEnd>) {
                return end(OPEN_ORDERS_KEY, RequestKind::open_orders);
            } else if constexpr (std::is_same_v<T, AcctDownloadEnd>) {
                return end(ACCOUNT_DOWNLOAD_KEY, RequestKind::account_download);
            } else if constexpr (std::is_same_v<T, ExecutionDataEnd>) {
                return end(m.reqId, RequestKind::executions);
            } else {
                // Other messages, ticks for example, finish nothing and report no match even while
                // requests wait.
                return {};
            }
        },
        message);
}

// Takes the entry whatever its kind, unlike take_if.
std::shared_ptr<PendingRequest> RequestTable::complete(int key) {
    auto p = find(key);
    if (p) finish(p);
    return p;
}

// Looks up by id alone, since an error names no kind. Parts gathered so far stay in the entry
// beside the error.
std::shared_ptr<PendingRequest> RequestTable::fail(int reqId, const Error& error) {
    auto p = find(reqId);
    if (!p) return nullptr;
    p->error = error;
    finish(p);
    return p;
}

std::vector<std::shared_ptr<PendingRequest>> RequestTable::fail_all(const Error& error) {
    // The table is emptied before any entry is marked, so finish, which erases from it, is not
    // needed here.
    auto pending = std::move(pending_);
    pending_.clear();
    std::vector<std::shared_ptr<PendingRequest>> failed;
    failed.reserve(pending.size());
    for (auto& [id, p] : pending) {
        p->error = error;
        p->done = true;
        failed.push_back(std::move(p));
    }
    return failed;
}

}  // namespace tws
