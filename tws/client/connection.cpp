// Connecting, the reader and writer coroutines, and closing.

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <vector>

#include "tws/client/client.h"
#include "tws/client/log.h"
#include "tws/client/session.h"
#include "tws/codec/handshake.h"
#include "tws/codec/text_codec.h"
#include "tws/codec/trace.h"

namespace tws {

namespace {

constexpr std::size_t READ_CHUNK = 64 * 1024;
// The reason our own disconnect() closes a session with.
constexpr std::string_view DELIBERATE_CLOSE_TEXT = "disconnected";

std::string seconds_text(std::chrono::milliseconds d) {
    return fmt::format("{:g} s", static_cast<double>(d.count()) / 1000.0);
}

// The zone named at the end of the handshake's connection time ("20240105 09:30:00 EST"):
// execution times without a zone are in it.
std::optional<TimeZone> zone_of_connection_time(const std::string& text) {
    const auto space = text.find_last_of(' ');
    if (space == std::string::npos) return std::nullopt;
    return TimeZone::find(std::string_view(text).substr(space + 1));
}

}  // namespace

Client::Client(asio::any_io_executor executor, ClientTiming timing)
    : executor_(std::move(executor)),
      timing_(timing),
      messagePacer_(timing.pacing.messageLimit, timing.pacing.messageWindow),
      historicalPacer_(timing.pacing) {}

Client::~Client() {
    // Coroutines still suspended on the session find it closed and end without touching
    // this object; waiting requests are left to their owners' shutdown.
    if (session_) {
        session_->open = false;
        std::error_code ignored;
        session_->socket.close(ignored);
    }
}

asio::awaitable<void> Client::connect(std::string host, int port, int clientId,
                                      std::chrono::milliseconds timeout) {
    using namespace asio::experimental::awaitable_operators;
    if (session_) close_session(session_, "reconnecting");

    auto s = std::make_shared<Session>(executor_);
    s->peer = host + ":" + std::to_string(port);
    session_ = s;
    state_.begin_session(clientId);
    // A new connection (IB Gateway restarts every day) is where old trades are let go.
    state_.prune(WallClock::now());
    accountSummaryId_ = 0;

    // Racing with `||` waits for the first success: a failed attempt must come back as a
    // value, or the race would wait for the deadline.
    auto attempt = [this, s, host, port, clientId]() -> asio::awaitable<std::optional<Error>> {
        try {
            co_await run_connect(s, host, port, clientId);
        } catch (const Error& e) {
            co_return e;
        } catch (const std::system_error& e) {
            if (e.code() == asio::error::operation_aborted) throw;  // lost the race
            co_return Error(fmt::format("connecting to {} failed: {}", s->peer, e.what()),
                            CODE_CONNECT_FAIL);
        } catch (const std::exception& e) {
            co_return Error(fmt::format("connecting to {} failed: {}", s->peer, e.what()),
                            CODE_CONNECT_FAIL);
        }
        co_return std::nullopt;
    };

    std::string failure;
    int code = CODE_CONNECT_FAIL;
    asio::steady_timer deadline(executor_, timeout);
    auto result = co_await (attempt() || deadline.async_wait(asio::use_awaitable));
    if (result.index() == 0) {
        if (const auto& error = std::get<0>(result)) {
            failure = error->what();
            code = error->code();
        }
    } else {
        failure = !s->failure.empty()
                      ? s->failure
                      : fmt::format("no answer from {} within {}", s->peer, seconds_text(timeout));
        code = s->failure.empty() ? CODE_CONNECT_FAIL : s->failureCode;
    }
    if (!failure.empty()) {
        close_session(s, failure, code);
        log()->debug("connect to {} failed: {}", s->peer, failure);
        throw Error(failure, code);
    }

    connected_.store(true, std::memory_order_release);
    linkDown_ = false;
    competingSession_ = false;  // the streams are requested anew just below
    log()->debug("connected to {}, server version {}, client id {}", s->peer, serverVersion_,
                 clientId);
    if (marketDataType_ != 0) send(ReqMarketDataType{marketDataType_});
    resubscribe();
    connectedEvent.emit();
}

asio::awaitable<void> Client::run_connect(std::shared_ptr<Session> s, std::string host, int port,
                                          int clientId) {
    asio::ip::tcp::resolver resolver(executor_);
    std::error_code ec;
    // Gateways run on this machine: resolving is a hosts-file lookup, done in place.
    auto endpoints = resolver.resolve(host, std::to_string(port), ec);
    if (ec) {
        throw Error(fmt::format("cannot resolve {}: {}", host, ec.message()), CODE_CONNECT_FAIL);
    }
    co_await asio::async_connect(s->socket, endpoints,
                                 asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        throw Error(fmt::format("Couldn't connect to {}: {}", s->peer, ec.message()),
                    CODE_CONNECT_FAIL);
    }
    s->socket.set_option(asio::ip::tcp::no_delay(true), ec);
    // Synchronous writes (send_on's direct one) never block the loop: a full socket buffer
    // answers would_block and the writer takes over. Asynchronous operations are unaffected.
    s->socket.non_blocking(true, ec);

    co_await handshake(s);

    auto start = requests_.open(RequestKind::session_start, SESSION_START_KEY);
    asio::co_spawn(executor_, read_loop(s), asio::detached);
    send_on(s, StartApi{clientId, {}});
    co_await await_answer(start);

    co_await load_account(s);
}

asio::awaitable<void> Client::handshake(std::shared_ptr<Session> s) {
    std::error_code ec;
    const std::string greeting = encode_client_greeting();
    co_await asio::async_write(s->socket, asio::buffer(greeting),
                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        throw Error(fmt::format("Couldn't connect to {}: {}", s->peer, ec.message()),
                    CODE_CONNECT_FAIL);
    }

    std::vector<char> buffer(4096);
    for (;;) {
        auto next = s->reader.next();
        if (next.status == FrameReader::Status::frame) {
            auto hello = decode_server_hello(next.payload);
            if (auto* e = std::get_if<HandshakeError>(&hello)) {
                throw Error(e->text, CODE_CONNECT_FAIL);
            }
            const auto& h = std::get<ServerHello>(hello);
            if (auto why = check_server_version(h.serverVersion); !why.empty()) {
                throw Error(why, CODE_UNSUPPORTED_VERSION);
            }
            serverVersion_ = h.serverVersion;
            connectionTime_ = h.connectionTime;
            state_.set_time_zone(
                zone_of_connection_time(h.connectionTime).value_or(TimeZone::utc()));
            co_return;
        }
        if (next.status == FrameReader::Status::error) {
            throw Error(fmt::format("bad handshake reply from {}: {}", s->peer, next.error),
                        CODE_CONNECT_FAIL);
        }
        const std::size_t n = co_await s->socket.async_read_some(
            asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::eof) {
            throw Error(fmt::format("{} closed the connection during the handshake (is the API "
                                    "enabled, and this host trusted?)",
                                    s->peer),
                        CODE_CONNECT_FAIL);
        }
        if (ec) {
            throw Error(fmt::format("connection to {} failed during the handshake: {}", s->peer,
                                    ec.message()),
                        CODE_CONNECT_FAIL);
        }
        s->reader.feed(std::string_view(buffer.data(), n));
    }
}

asio::awaitable<void> Client::load_account(std::shared_ptr<Session> s) {
    std::vector<std::shared_ptr<PendingRequest>> waits;

    waits.push_back(requests_.open(RequestKind::positions, POSITIONS_KEY));
    send_on(s, ReqPositions{});

    waits.push_back(requests_.open(RequestKind::open_orders, OPEN_ORDERS_KEY));
    send_on(s, ReqAllOpenOrders{});

    const auto& accounts = state_.managedAccounts();
    if (!accounts.empty()) {
        waits.push_back(requests_.open(RequestKind::account_download, ACCOUNT_DOWNLOAD_KEY));
        send_on(s, ReqAccountData{true, accounts.front()});
    }

    const int execReqId = state_.next_order_id();
    state_.begin_executions_request(execReqId);
    waits.push_back(requests_.open(RequestKind::executions, execReqId));
    send_on(s, ReqExecutions{execReqId, ExecutionFilter{}});

    for (auto& w : waits) co_await await_answer(w);
    state_.settle_unlisted_trades(WallClock::now());
}

asio::awaitable<void> Client::read_loop(std::shared_ptr<Session> s) {
    std::vector<char> buffer(READ_CHUNK);
    try {
        // Frames that came with the handshake's last read are handled first.
        if (!receive_on(s, {})) co_return;
        for (;;) {
            std::error_code ec;
            const std::size_t n = co_await s->socket.async_read_some(
                asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
            if (!s->open) co_return;
            if (ec == asio::error::eof) {
                close_session(
                    s, !s->failure.empty() ? s->failure : "the gateway closed the connection");
                co_return;
            }
            if (ec) {
                close_session(s, "connection to the gateway lost: " + ec.message());
                co_return;
            }
            if (!receive_on(s, std::string_view(buffer.data(), n))) co_return;
        }
    } catch (const std::exception& e) {
        if (s->open) close_session(s, std::string("connection failed: ") + e.what());
    }
}

void Client::receive(std::string_view bytes) {
    if (session_ && session_->open) receive_on(session_, bytes);
}

bool Client::receive_on(const std::shared_ptr<Session>& s, std::string_view bytes) {
    if (!bytes.empty()) s->reader.feed(bytes);
    // Everything one read delivered arrived at the same moment: one clock reading and one
    // look at the log level serve all its frames (a busy line brings hundreds per read).
    const WallTime now = WallClock::now();
    const bool trace = log()->should_log(spdlog::level::trace);
    for (;;) {
        auto next = s->reader.next();
        if (next.status == FrameReader::Status::need_more) return true;
        if (next.status == FrameReader::Status::error) {
            close_session(s, "bad frame from the gateway: " + next.error, CODE_BAD_MESSAGE);
            return false;
        }
        handle_frame(s, next.payload, now, trace);
        if (!s->open) return false;
    }
}

void Client::send(const Request& request) {
    require_connected();
    send_on(session_, request);
}

void Client::require_connected() const {
    if (!isConnected() || !session_ || !session_->open) {
        throw Error(NOT_CONNECTED_TEXT, CODE_NOT_CONNECTED);
    }
}

void Client::send_on(const std::shared_ptr<Session>& s, const Request& request) {
    if (!s || !s->open) throw Error(NOT_CONNECTED_TEXT, CODE_NOT_CONNECTED);
    Encoded encoded = encode(request, serverVersion_);
    if (!encoded.ok()) throw Error(encoded.error);
    auto logger = log();
    if (logger->should_log(spdlog::level::trace)) {
        logger->trace("> {}", trace_frame(std::string_view(encoded.frame).substr(FRAME_HEADER_SIZE),
                                          Writer::client));
    }
    // Nothing queued and the message rate allows it: the frame goes to the socket now, not when
    // the caller next yields to the loop (an order placed by a command reaches the gateway before
    // the command goes on to save its state file). A socket that takes only part of it leaves
    // the rest to the writer, which also meets any failure.
    if (!s->writing && s->outbox.empty()) {
        const SteadyTime now = SteadyClock::now();
        if (messagePacer_.delay(now) <= SteadyDuration::zero()) {
            std::error_code ec;
            const std::size_t n = s->socket.write_some(asio::buffer(encoded.frame), ec);
            if (n > 0) messagePacer_.record(now);
            if (!ec && n == encoded.frame.size()) return;
            encoded.frame.erase(0, n);
            // The pacer counted the frame once it began; the writer must not count it again.
            s->partialFront = n > 0;
        }
    }
    s->outbox.push_back(std::move(encoded.frame));
    if (!s->writing) {
        s->writing = true;
        asio::co_spawn(executor_, write_loop(s), asio::detached);
    }
}

asio::awaitable<void> Client::write_loop(std::shared_ptr<Session> s) {
    asio::steady_timer timer(executor_);
    try {
        while (s->open && !s->outbox.empty()) {
            if (s->partialFront) {
                // The rest of a frame already begun (and counted): it goes on at once.
                s->partialFront = false;
            } else {
                // The gateway's message rate, across sessions: a quick reconnection does not
                // start with a fresh allowance.
                for (auto wait = messagePacer_.delay(SteadyClock::now());
                     wait > SteadyDuration::zero();
                     wait = messagePacer_.delay(SteadyClock::now())) {
                    timer.expires_after(wait);
                    std::error_code ec;
                    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                    if (!s->open) co_return;
                }
                messagePacer_.record(SteadyClock::now());
            }
            std::string frame = std::move(s->outbox.front());
            s->outbox.pop_front();
            std::error_code ec;
            co_await asio::async_write(s->socket, asio::buffer(frame),
                                       asio::redirect_error(asio::use_awaitable, ec));
            if (!s->open) co_return;
            if (ec) {
                close_session(s, "connection to the gateway lost: " + ec.message());
                co_return;
            }
        }
        s->writing = false;
    } catch (const std::exception& e) {
        if (s->open) close_session(s, std::string("connection failed: ") + e.what());
    }
}

void Client::close_session(const std::shared_ptr<Session>& s, const std::string& reason, int code) {
    if (!s || !s->open) return;
    s->open = false;
    if (s->failure.empty()) {
        s->failure = reason;
        s->failureCode = code;
    }
    std::error_code ignored;
    s->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    s->socket.close(ignored);
    s->outbox.clear();
    if (s != session_) return;

    const bool wasConnected = connected_.exchange(false, std::memory_order_acq_rel);
    accountSummaryId_ = 0;
    for (const auto& p : requests_.fail_all(Error(reason, code))) wake(*p);
    if (wasConnected) {
        // Our own disconnect() is no loss, only the end of the connection.
        if (reason == DELIBERATE_CLOSE_TEXT)
            log()->info("disconnected from {}", s->peer);
        else
            log()->warn("connection to {} lost: {}", s->peer, reason);
        disconnectedEvent.emit(reason);
    }
}

void Client::disconnect() {
    if (session_) close_session(session_, std::string(DELIBERATE_CLOSE_TEXT));
}

asio::awaitable<void> Client::await_answer(std::shared_ptr<PendingRequest> p) {
    asio::steady_timer timer(executor_);
    timer.expires_after(timing_.requestTimeout);
    bool notified = false;
    p->notify = [&timer, &notified] {
        notified = true;
        timer.cancel();
    };
    // The hook points into this frame: never leave it behind, however the wait ends.
    struct Unhook {
        PendingRequest& p;
        ~Unhook() { p.notify = nullptr; }
    } unhook{*p};

    while (!p->done) {
        std::error_code ec;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (p->done) break;
        if (!ec) {
            requests_.erase(p->reqId);
            throw Error(fmt::format("no answer from the gateway within {}",
                                    seconds_text(timing_.requestTimeout)));
        }
        if (!notified) throw std::system_error(ec);  // the wait itself was cancelled
        notified = false;
    }
    if (p->error) throw *p->error;
}

}  // namespace tws
