// JSON over loopback HTTP to the two control APIs of an end-to-end run: the paper gateway's
// (market, orders, faults) and the service stand-in's (commands, faults, the record of what the
// bridge sent).
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/support/processes.h"

namespace httplib {
class Client;
}

namespace orvane::e2e {

// Ordered, so that a test can check the key order of what the bridge wrote.
using Json = nlohmann::ordered_json;

struct Reply {
    int status = 0;
    Json body;
};

// One loopback HTTP endpoint that speaks JSON. A call that gets no answer at all throws.
class JsonHttp {
  public:
    explicit JsonHttp(int port);
    ~JsonHttp();
    JsonHttp(JsonHttp&&) noexcept;
    JsonHttp& operator=(JsonHttp&&) noexcept;

    Reply get(const std::string& target) const;
    Reply post(const std::string& path, const Json& body) const;
    Reply del(const std::string& target) const;

  private:
    std::unique_ptr<httplib::Client> client_;
};

// The paper gateway's control API. Every call but quote() expects a 2xx answer and throws with
// the gateway's error text otherwise.
class PaperControl {
  public:
    explicit PaperControl(int port) : http_(port) {}

    Json state() const;
    Json orders() const;
    Json positions() const;
    Json executions() const;
    Json quote(const std::string& symbol) const;

    void move_price(const std::string& symbol, double price) const;
    // Closes every client connection, as a gateway that drops them.
    void drop_connections() const;
    // Any fault route of the gateway ("/fault/restart", ...) with its body.
    void fault(const std::string& route, const Json& body) const;
    // A trade by another client of the account, filled at once; gives its permId.
    std::int64_t manual_trade(const std::string& symbol, const std::string& action,
                              double quantity) const;
    void reject_next(const std::string& reason, const std::string& status) const;
    // "immediate", "never"...: how the contract's orders fill from now on.
    void set_fill_mode(const std::string& symbol, const std::string& mode) const;
    // Fills a working order of `clientId` now, as the market would.
    void fill(int orderId, int clientId) const;
    // The connection that sends the `orders`-th order from now on is no longer heard after it.
    void deaf_after_order(int orders) const;

    // The order with this id placed by `clientId`, or null.
    Json order(int orderId, int clientId) const;
    // The executions of one order of one client, in the gateway's order.
    std::vector<Json> executions_of(int orderId, int clientId) const;
    // The signed size held in a local symbol (0 when the account holds none).
    double position(const std::string& symbol) const;

  private:
    Json checked(const Reply& reply, const std::string& what) const;
    JsonHttp http_;
};

// The stand-in's control API and its record of the bridge's requests.
class StandinControl {
  public:
    explicit StandinControl(int port) : http_(port) {}

    void queue(const Json& commands) const;
    // The watch answer the service gives from now on.
    void set_watch(const Json& watch) const;
    void add_fault(const Json& fault) const;

    // Every record entry of one endpoint ("/report", "/fill", ...) so far.
    std::vector<Json> entries(const std::string& path) const;
    // The first entry of `path` at index `since` or later that `match` accepts, waiting up to
    // `timeout` for it.
    std::optional<Json> wait_for(const std::string& path,
                                 const std::function<bool(const Json&)>& match, Seconds timeout,
                                 std::size_t since = 0) const;
    // The index the next record entry will get.
    std::size_t next_index() const;

    // The command report of one command, waiting for it.
    std::optional<Json> report(const std::string& commandId, Seconds timeout) const;
    // Queues one command and waits for its report's result; null when none came in time.
    Json command(const std::string& id, const std::string& name, Json params,
                 Seconds timeout) const;
    // Close reports (whatever the answer) whose body names this order id.
    std::vector<Json> close_reports(std::int64_t orderId) const;
    // Fill reports whose body names this parent order id.
    std::vector<Json> fill_reports(std::int64_t orderId) const;

  private:
    JsonHttp http_;
};

// Seconds since the epoch of a record entry's "time" ("2025-05-01T12:34:56.789Z").
double record_time(const Json& entry);
// The same clock as record_time(), now.
double wall_now();

// One member of an object, or null when it is absent or `object` is no object; unlike
// operator[] on a const value, safe on whatever the bridge sent.
Json field(const Json& object, const std::string& key);

// The keys of an object, in its order.
std::vector<std::string> keys_of(const Json& object);
// The keys of a state-file record without those it carries only at times (the gateway's own id
// of the order, what was last told, closes by hand still to be reported).
std::vector<std::string> record_keys(const Json& record);

}  // namespace orvane::e2e
