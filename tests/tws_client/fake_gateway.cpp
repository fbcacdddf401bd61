/*
 * Plays the server end of the protocol on a loopback socket, so a test can drive a client through
 * a real connection. The accept loop makes one connection object for each socket, and its read
 * loop takes the greeting first, then cuts the bytes into frames, decodes them, records the
 * requests and answers from the gateway's script unless the test's own handler has done so.
 * Replies go through a queue that a single write loop empties in order. The coroutines share plain
 * flags without locks, so the io_context has to be run by one thread at a time.
 */
#include "fake_gateway.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "tws/codec/handshake.h"
#include "tws/codec/text_codec.h"

namespace tws::testing {

// Port 0 lets the system pick a free port, which is then read back from the bound acceptor. The
// acceptor listens from here on, but accept_loop makes progress only while the io_context runs.
FakeGateway::FakeGateway(asio::io_context& io)
    : io_(io), acceptor_(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    port_ = acceptor_.local_endpoint().port();
    asio::co_spawn(io_, accept_loop(), asio::detached);
}

// Connections refer back to this gateway, so they are closed with it. A read loop that wakes after
// close() leaves before it touches the gateway again.
FakeGateway::~FakeGateway() {
    std::error_code ignored;
    acceptor_.close(ignored);
    drop_all();
}

void FakeGateway::drop_all() {
    // The list is weak, so a connection whose loops have ended and which is no longer the newest
    // locks to null and is skipped.
    for (auto& weak : all_) {
        if (auto c = weak.lock()) c->close();
    }
}

void FakeGateway::stop_listening() {
    std::error_code ignored;
    // Closing the acceptor makes the pending accept fail, which ends accept_loop. Connections
    // already made carry on.
    acceptor_.close(ignored);
}

asio::awaitable<void> FakeGateway::accept_loop() {
    for (;;) {
        std::error_code ec;
        auto socket =
            co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
        // Turns off the batching of small writes, so short replies leave without waiting for more
        // data.
        socket.set_option(asio::ip::tcp::no_delay(true), ec);
        auto c = std::make_shared<FakeConnection>(*this, std::move(socket));
        // This is the only lasting owner; older connections live just as long as their own
        // coroutines hold them.
        current_ = c;
        all_.push_back(c);
        ++connections_;
        c->start();
    }
}

FakeConnection::FakeConnection(FakeGateway& gateway, asio::ip::tcp::socket socket)
    : gateway_(gateway), socket_(std::move(socket)) {}

// The member coroutine has only a bare this pointer, so the lambda's self, kept by co_spawn until
// the loop ends, holds the object alive. It also means that the object must already be in a
// shared_ptr when this is called.
void FakeConnection::start() {
    asio::co_spawn(
        socket_.get_executor(), [self = shared_from_this()]() { return self->read_loop(); },
        asio::detached);
}

void FakeConnection::close() {
    // Several paths close the same connection, so later calls do nothing. Bytes still queued are
    // dropped.
    if (!open_) return;
    open_ = false;
    std::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
}

void FakeConnection::send_raw(std::string bytes) {
    if (!open_) return;
    outbox_.push_back(std::move(bytes));
    // Two writes at once could mix their bytes on the socket, so a loop is started only when none
    // is running; otherwise the running one picks up the new entry.
    if (!writing_) {
        writing_ = true;
        asio::co_spawn(
            socket_.get_executor(), [self = shared_from_this()]() { return self->write_loop(); },
            asio::detached);
    }
}

void FakeConnection::send(const Message& message) {
    // The version is 0 until the greeting has been read, and the newest version is used for
    // anything sent before that.
    Encoded e = encode(message, serverVersion_ ? serverVersion_ : MAX_SERVER_VERSION);
    if (!e.ok()) throw std::runtime_error("fake gateway cannot encode: " + e.error);
    send_raw(std::move(e.frame));
}

asio::awaitable<void> FakeConnection::write_loop() {
    while (open_ && !outbox_.empty()) {
        // Moved into the coroutine's own frame because the buffer must stay put during the write,
        // while send_raw may grow the outbox and move its strings.
        std::string bytes = std::move(outbox_.front());
        outbox_.erase(outbox_.begin());
        std::error_code ec;
        co_await asio::async_write(socket_, asio::buffer(bytes),
                                   asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            close();
            co_return;
        }
    }
    // Nothing suspends between finding the queue empty and clearing the flag, so no message can be
    // queued in between and left without a writer.
    writing_ = false;
}

asio::awaitable<void> FakeConnection::read_loop() {
    std::vector<char> buffer(65536);
    for (;;) {
        std::error_code ec;
        const std::size_t n = co_await socket_.async_read_some(
            asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
        if (ec || !open_) {
            close();
            co_return;
        }
        std::string_view bytes(buffer.data(), n);
        if (!greeted_) {
            // The greeting may arrive in pieces, so it is gathered until it parses.
            greetingBytes_.append(bytes);
            auto g = read_client_greeting(greetingBytes_);
            if (std::holds_alternative<GreetingNeedMore>(g)) continue;
            if (std::holds_alternative<HandshakeError>(g)) {
                close();
                co_return;
            }
            const auto& greeting = std::get<Greeting>(g);
            greeted_ = true;
            // Bytes after the greeting may already belong to the first frame. This view points
            // into greetingBytes_, so it is fed to the reader before that string is cleared.
            bytes = std::string_view(greetingBytes_).substr(greeting.consumed);
            serverVersion_ = gateway_.script.serverVersion;
            if (gateway_.script.answerHandshake) {
                send_raw(encode_server_hello(
                    ServerHello{serverVersion_, gateway_.script.connectionTime}));
            }
            reader_.feed(bytes);
            greetingBytes_.clear();
        } else {
            reader_.feed(bytes);
        }
        // One read can bring several frames or only part of one; the reader keeps the rest for the
        // next read.
        for (;;) {
            auto next = reader_.next();
            if (next.status == FrameReader::Status::need_more) break;
            if (next.status == FrameReader::Status::error) {
                close();
                co_return;
            }
            auto decoded = decode_request(next.payload, serverVersion_);
            if (auto* r = std::get_if<Request>(&decoded)) {
                // Recorded before it is answered, so on_request already finds the request in
                // received. What does not decode is neither recorded nor answered.
                gateway_.received.push_back(*r);
                answer(*r);
            }
            // The answer may have closed the connection, in which case the remaining frames are
            // dropped.
            if (!open_) co_return;
        }
    }
}

void FakeConnection::answer(const Request& request) {
    if (gateway_.on_request && gateway_.on_request(*this, request)) return;
    const Script& s = gateway_.script;

    if (const auto* start = std::get_if<StartApi>(&request)) {
        clientId_ = start->clientId;
        if (s.refuseWith) {
            send(*s.refuseWith);
            // Let the error leave before the socket closes, as a gateway does.
            asio::co_spawn(
                socket_.get_executor(),
                [self = shared_from_this()]() -> asio::awaitable<void> {
                    // send() only queues the bytes, and closing at once would discard them. This
                    // looks every millisecond whether the write loop has finished.
                    while (self->writing_) {
                        asio::steady_timer t(self->socket_.get_executor(),
                                             std::chrono::milliseconds(1));
                        co_await t.async_wait(asio::use_awaitable);
                    }
                    self->close();
                },
                asio::detached);
            return;
        }
        if (!s.answerStartApi) return;
        if (s.accountsBeforeId) send(ManagedAccts{s.accounts});
        send(NextValidId{s.nextValidId});
        if (!s.accountsBeforeId) send(ManagedAccts{s.accounts});
        for (const auto& n : s.noticesAfterStart) send(n);
    } else if (std::holds_alternative<ReqPositions>(request)) {
        for (const auto& p : s.positions) send(p);
        send(PositionEnd{});
    } else if (std::holds_alternative<ReqAllOpenOrders>(request) ||
               std::holds_alternative<ReqOpenOrders>(request)) {
        for (const auto& o : s.openOrders) {
            send(o.openOrder);
            send(o.status);
        }
        send(OpenOrderEnd{});
    } else if (const auto* acct = std::get_if<ReqAccountData>(&request)) {
        // An unsubscribe gets no reply.
        if (!acct->subscribe) return;
        for (const auto& v : s.accountValues) send(v);
        for (const auto& p : s.portfolio) send(p);
        send(AcctUpdateTime{"09:31"});
        send(AcctDownloadEnd{acct->acctCode});
    } else if (const auto* ex = std::get_if<ReqExecutions>(&request)) {
        for (const auto& e : s.executions) {
            // The script is const and may serve several requests, so a copy takes the id of the
            // request being answered.
            ExecutionData d = e.execution;
            d.reqId = ex->reqId;
            send(d);
            if (e.commission) send(*e.commission);
        }
        send(ExecutionDataEnd{ex->reqId});
    }
}

}  // namespace tws::testing
