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

std::string seconds_text(std::chrono::milliseconds d) {
    return fmt::format("{:g} s", static_cast<double>(d.count()) / 1000.0);
}

}  // namespace

ConnectFailure Client::connect_failure_kind(const Session& s, bool timedOut) {
    if (!s.accepted) return ConnectFailure::no_listener;
    // A gateway that refuses us says so or hangs up; silence until the deadline is one that
    // holds the socket without talking, as IB Gateway does at its login screen.
    if (!s.greeted)
        return timedOut && s.failure.empty() ? ConnectFailure::no_greeting
                                             : ConnectFailure::refused;
    return timedOut && s.failure.empty() ? ConnectFailure::timed_out : ConnectFailure::refused;
}

namespace {}  // namespace

Client::Client(asio::any_io_executor executor, ClientTiming timing)
    : executor_(std::move(executor)), timing_(timing), core_(timing.pacing) {}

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
    core_.begin_session(s->peer, clientId, WallClock::now());

    // Racing with `||` waits for the first success: a failed attempt must come back as a
    // value, or the race would wait for the deadline.
    auto attempt = [this, s, host, port]() -> asio::awaitable<std::optional<Error>> {
        try {
            co_await run_connect(s, host, port);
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
    const bool timedOut = result.index() != 0;
    if (!timedOut) {
        if (const auto& error = std::get<0>(result)) {
            failure = error->what();
            code = error->code();
        }
    } else if (!s->failure.empty()) {
        failure = s->failure;
        code = s->failureCode;
    } else if (s->accepted && !s->greeted) {
        failure = fmt::format("{} accepted the connection but sent no greeting within {}", s->peer,
                              seconds_text(timeout));
    } else {
        failure = fmt::format("no answer from {} within {}", s->peer, seconds_text(timeout));
    }
    if (!failure.empty()) {
        const ConnectFailure kind = connect_failure_kind(*s, timedOut);
        close_session(s, failure, code);
        log()->debug("connect to {} failed: {}", s->peer, failure);
        throw Error(failure, code, kind);
    }

    connected_.store(true, std::memory_order_release);
    Actions actions;
    core_.session_up(Moment::now(), actions);
    run_on(s, actions);
}

asio::awaitable<void> Client::run_connect(std::shared_ptr<Session> s, std::string host, int port) {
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
    s->accepted = true;
    s->socket.set_option(asio::ip::tcp::no_delay(true), ec);
    // Synchronous writes (write()'s direct one) never block the loop: a full socket buffer
    // answers would_block and the writer takes over. Asynchronous operations are unaffected.
    s->socket.non_blocking(true, ec);

    co_await handshake(s);

    Actions actions;
    auto start = core_.start_api(actions);
    asio::co_spawn(executor_, read_loop(s), asio::detached);
    run_on(s, actions);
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
        const auto hello = core_.take_hello();
        if (hello.error) throw *hello.error;
        if (hello.ready) {
            s->greeted = true;
            co_return;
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
        core_.feed(std::string_view(buffer.data(), n));
    }
}

asio::awaitable<void> Client::load_account(std::shared_ptr<Session> s) {
    Actions actions;
    auto waits = core_.load_account(actions);
    run_on(s, actions);
    for (auto& w : waits) co_await await_answer(w);
    core_.finish_load(WallClock::now());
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
    core_.feed(bytes);
    // Everything one read delivered arrived at the same moment: one clock reading and one
    // look at the log level serve all its frames (a busy line brings hundreds per read).
    const Moment now = Moment::now();
    const bool trace = log()->should_log(spdlog::level::trace);
    for (;;) {
        Actions actions;
        if (core_.next_frame(now, trace, actions) == ConnectionCore::Frame::need_more) return true;
        run_on(s, actions);
        if (!s->open) return false;
    }
}

void Client::run(Actions& actions) {
    run_on(session_, actions);
}

void Client::run_on(const std::shared_ptr<Session>& s, Actions& actions) {
    for (auto& action : actions) {
        std::visit(
            [&](auto& a) {
                using A = std::decay_t<decltype(a)>;
                if constexpr (std::is_same_v<A, WriteFrame>) {
                    write(s, std::move(a.frame));
                } else if constexpr (std::is_same_v<A, WakeRequest>) {
                    wake(*a.request);
                } else if constexpr (std::is_same_v<A, CloseSession>) {
                    close_session(s, a.reason, a.code);
                } else if constexpr (std::is_same_v<A, OrderStatusChanged>) {
                    orderStatusEvent.emit(a.trade);
                } else if constexpr (std::is_same_v<A, ExecutionArrived>) {
                    execDetailsEvent.emit(a.trade, a.fill);
                } else if constexpr (std::is_same_v<A, CommissionArrived>) {
                    commissionReportEvent.emit(a.trade, a.fill, a.report);
                } else if constexpr (std::is_same_v<A, PositionChanged>) {
                    positionEvent.emit(a.account, a.conId);
                } else if constexpr (std::is_same_v<A, GatewayError>) {
                    errorEvent.emit(a.id, a.code, a.text);
                } else if constexpr (std::is_same_v<A, SessionUp>) {
                    connectedEvent.emit();
                } else if constexpr (std::is_same_v<A, SessionDown>) {
                    disconnectedEvent.emit(a.reason);
                }
            },
            action);
    }
}

void Client::write(const std::shared_ptr<Session>& s, std::string frame) {
    // A handler run among the actions may have closed the session: what it listed goes nowhere.
    if (!s || !s->open) return;
    // Nothing queued and the message rate allows it: the frame goes to the socket now, not when
    // the caller next yields to the loop (an order placed by a command reaches the gateway before
    // the command goes on to save its state file). A socket that takes only part of it leaves
    // the rest to the writer, which also meets any failure.
    if (!s->writing && s->outbox.empty()) {
        const SteadyTime now = SteadyClock::now();
        if (core_.write_delay(now) <= SteadyDuration::zero()) {
            std::error_code ec;
            const std::size_t n = s->socket.write_some(asio::buffer(frame), ec);
            if (n > 0) core_.written(now);
            if (!ec && n == frame.size()) return;
            frame.erase(0, n);
            // The pacer counted the frame once it began; the writer must not count it again.
            s->partialFront = n > 0;
        }
    }
    s->outbox.push_back(std::move(frame));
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
                for (auto wait = core_.write_delay(SteadyClock::now());
                     wait > SteadyDuration::zero(); wait = core_.write_delay(SteadyClock::now())) {
                    timer.expires_after(wait);
                    std::error_code ec;
                    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                    if (!s->open) co_return;
                }
                core_.written(SteadyClock::now());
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

    connected_.store(false, std::memory_order_release);
    Actions actions;
    core_.session_closed(reason, code, actions);
    run_on(s, actions);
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
            core_.forget(p->reqId);
            throw Error(fmt::format("no answer from the gateway within {}",
                                    seconds_text(timing_.requestTimeout)));
        }
        if (!notified) throw std::system_error(ec);  // the wait itself was cancelled
        notified = false;
    }
    if (p->error) throw *p->error;
}

}  // namespace tws
