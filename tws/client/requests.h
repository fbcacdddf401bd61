#pragma once
// Requests waiting for their answers, matched by request id. Plain bookkeeping: the
// connection opens an entry before sending and feeds every decoded message and error in; an
// entry that finishes (done, with its answer or its error) is handed back, and the connection
// wakes whoever waits on it through the entry's notify hook.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tws/client/error.h"
#include "tws/codec/messages.h"

namespace tws {

// Answer sets of reqSecDefOptParams.
using OptionChain = SecurityDefinitionOptionParameter;

enum class RequestKind {
    session_start,     // NEXT_VALID_ID and MANAGED_ACCTS after START_API
    contract_details,  // CONTRACT_DATA... CONTRACT_DATA_END
    option_params,     // SECURITY_DEFINITION_OPTION_PARAMETER... _END
    fundamental_data,  // FUNDAMENTAL_DATA
    wsh_meta_data,     // WSH_META_DATA
    wsh_event_data,    // WSH_EVENT_DATA
    historical_data,   // HISTORICAL_DATA (the first answer)
    account_summary,   // ACCOUNT_SUMMARY_END
    positions,         // POSITION_END
    open_orders,       // OPEN_ORDER_END
    account_download,  // ACCT_DOWNLOAD_END
    executions,        // EXECUTION_DATA_END
};

// Requests without an id of their own wait under these keys, which no gateway id can be.
inline constexpr int SESSION_START_KEY = -1000;
inline constexpr int POSITIONS_KEY = -1001;
inline constexpr int OPEN_ORDERS_KEY = -1002;
inline constexpr int ACCOUNT_DOWNLOAD_KEY = -1003;

struct PendingRequest {
    RequestKind kind;
    int reqId = 0;
    bool done = false;
    std::optional<Error> error;

    std::vector<ContractDetails> details;
    std::vector<OptionChain> chains;
    std::string text;  // fundamental data XML, or the calendar's JSON

    // Called once when the entry completes or fails; set by whoever waits.
    std::function<void()> notify;
};

// Runs the entry's notify hook once, if one is set.
void wake(PendingRequest& p);

class RequestTable {
  public:
    std::shared_ptr<PendingRequest> open(RequestKind kind, int reqId);
    bool contains(int reqId) const { return pending_.count(reqId) != 0; }
    std::shared_ptr<PendingRequest> find(int reqId) const;
    void erase(int reqId) { pending_.erase(reqId); }
    std::size_t size() const { return pending_.size(); }

    struct Delivery {
        bool matched = false;                      // the message belonged to a waiting request
        std::shared_ptr<PendingRequest> finished;  // the request it completed, if it did
    };
    // Gathers an answer into its request.
    Delivery deliver(const Message& message);
    // Completes the wait under this key (the caller knows when its answer is whole); the
    // entry, or nullptr when none waits under it.
    std::shared_ptr<PendingRequest> complete(int key);
    // Fails the request with this id; nullptr when none waits under it.
    std::shared_ptr<PendingRequest> fail(int reqId, const Error& error);
    // Fails every waiting request (the connection is gone), in the order of their ids.
    std::vector<std::shared_ptr<PendingRequest>> fail_all(const Error& error);

  private:
    void finish(const std::shared_ptr<PendingRequest>& p);
    std::shared_ptr<PendingRequest> take_if(int reqId, RequestKind kind);
    std::shared_ptr<PendingRequest> find_kind(int reqId, RequestKind kind) const;
    std::map<int, std::shared_ptr<PendingRequest>> pending_;
};

}  // namespace tws
