#pragma once
// A scripted gateway for the connection's tests: the server side of the handshake and of the
// messages, built from the codec, on 127.0.0.1 with a port of the system's choosing.
// It answers the connect-time load from `script`; everything else goes to `on_request`,
// where a test answers as it likes.

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tws/codec/frame.h"
#include "tws/codec/messages.h"

namespace tws::testing {

struct OpenOrderEntry {
    OpenOrder openOrder;
    OrderStatus status;
};

struct ExecutionEntry {
    ExecutionData execution;  // reqId is filled in by the gateway
    std::optional<CommissionReport> commission;
};

struct Script {
    int serverVersion = 178;
    std::string connectionTime = "20240105 09:30:00 EST";
    std::string accounts = "DU1234567";
    int nextValidId = 100;
    bool accountsBeforeId = true;

    bool answerHandshake = true;            // false: read the greeting, then say nothing
    bool answerStartApi = true;             // false: handshake, then say nothing
    std::optional<ErrMsg> refuseWith;       // sent after START_API, then the socket is closed
    std::vector<ErrMsg> noticesAfterStart;  // e.g. farm status 2104

    std::vector<Position> positions;
    std::vector<OpenOrderEntry> openOrders;
    std::vector<AcctValue> accountValues;
    std::vector<PortfolioValue> portfolio;
    std::vector<ExecutionEntry> executions;
};

class FakeGateway;

class FakeConnection : public std::enable_shared_from_this<FakeConnection> {
  public:
    FakeConnection(FakeGateway& gateway, asio::ip::tcp::socket socket);
    void start();

    void send(const Message& message);
    void send_raw(std::string bytes);
    void close();
    bool open() const { return open_; }
    int serverVersion() const { return serverVersion_; }
    int clientId() const { return clientId_; }

  private:
    asio::awaitable<void> read_loop();
    asio::awaitable<void> write_loop();
    void answer(const Request& request);

    FakeGateway& gateway_;
    asio::ip::tcp::socket socket_;
    FrameReader reader_;
    std::vector<std::string> outbox_;
    bool writing_ = false;
    bool open_ = true;
    bool greeted_ = false;
    std::string greetingBytes_;
    int serverVersion_ = 0;
    int clientId_ = 0;
};

class FakeGateway {
  public:
    explicit FakeGateway(asio::io_context& io);
    ~FakeGateway();

    int port() const { return port_; }
    Script script;

    // Called for every request before the built-in answers; return true when handled.
    std::function<bool(FakeConnection&, const Request&)> on_request;

    // Every request received, across connections, in order.
    std::vector<Request> received;
    template <class T>
    std::vector<T> received_of() const {
        std::vector<T> out;
        for (const auto& r : received) {
            if (const T* m = std::get_if<T>(&r)) out.push_back(*m);
        }
        return out;
    }
    template <class T>
    int count_of() const {
        return static_cast<int>(received_of<T>().size());
    }

    // The newest connection (nullptr before the first).
    std::shared_ptr<FakeConnection> current() const { return current_; }
    int connections() const { return connections_; }
    // Sends to the newest connection.
    void send(const Message& message) { current_->send(message); }
    // Closes every connection (the listener stays).
    void drop_all();
    // Stops accepting and closes the listener: connecting fails from now on.
    void stop_listening();

  private:
    friend class FakeConnection;
    asio::awaitable<void> accept_loop();

    asio::io_context& io_;
    asio::ip::tcp::acceptor acceptor_;
    int port_ = 0;
    int connections_ = 0;
    std::shared_ptr<FakeConnection> current_;
    std::vector<std::weak_ptr<FakeConnection>> all_;
};

}  // namespace tws::testing
