/*
 * Runs the paper gateway's network side on one event-loop thread: accepted sockets become
 * Connections, bytes read go to a Session, and the frames it answers with wait in a queue until
 * the connection's writer sends them. Periodic tasks on the same thread tick the market and push
 * bar and account updates. The control methods may come from other threads and hand their work to
 * that loop, so Core, the fault settings and the connection list need no lock. Build the object,
 * then call start; stop must come from outside the loop, as it joins the thread.
 */
#include "paper/gateway.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cctype>
#include <deque>

#include "paper/session.h"
#include "tws/codec/datetime.h"
#include "tws/codec/handshake.h"

namespace paper {

using asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;
// Awaits with this token return the error code as a value instead of throwing, so a cancelled
// timer or a closed socket simply continues at the check after the await.
constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);

namespace {

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// While stalled, and between attempts to reopen a refused port.
constexpr std::chrono::milliseconds kPollStep{20};
// Frames are written in batches up to this size.
constexpr std::size_t kWriteBatch = 256 * 1024;

}  // namespace

struct Connection;

// State shared by the coroutines, touched on the loop thread once that runs. The acceptor and the
// muted sockets are declared after io and so are destroyed before it, which they need, since they
// are built on it.
struct Gateway::Impl {
    Impl(GatewayOptions o, Timing t) : options(std::move(o)), timing(t), acceptor(io) {}

    std::shared_ptr<JumpingClock> clock;

    // The faults run on the steady clock and not on the market's, so moving the market clock ahead
    // neither ends nor lengthens them. A time point left at its default lies in the past, which
    // means no fault.
    bool stalled() const { return SteadyClock::now() < stall_until; }
    bool refusing() const { return SteadyClock::now() < refuse_until; }
    bool closing_on_accept() const { return SteadyClock::now() < close_on_accept_until; }
    bool greeting_muted() const { return SteadyClock::now() < mute_greeting_until; }
    asio::awaitable<void> answer_old_version(std::shared_ptr<tcp::socket> sock, int version);
    // The faults a gateway that listens but does not serve the API shows: true when the new
    // socket was dealt with here and must not become a connection.
    bool held_back(tcp::socket& sock);
    void open_acceptor();
    asio::awaitable<void> accept_loop();
    asio::awaitable<void> every(std::chrono::milliseconds period, std::function<void()> f);
    void close_all(const std::string& why);

    GatewayOptions options;
    Timing timing;
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::unique_ptr<Core> core;
    std::thread thread;
    tcp::acceptor acceptor;
    // 0 lets the system choose a port; open_acceptor then stores the real one, so a reopen after a
    // refusal returns to the same port.
    unsigned short port = 0;
    bool running = false;
    // Weak, because a connection is owned by its reader and writer coroutines and goes away when
    // both have returned; expired entries are removed at the next accept.
    std::vector<std::weak_ptr<Connection>> connections;
    std::vector<asio::steady_timer*> timers;  // the periodic tasks, cancelled on stop
    int flood_rate = 0;                       // extra ticks a second to each client; 0: none
    bool flooding = false;                    // the flood task is running
    SteadyClock::time_point stall_until{};
    SteadyClock::time_point refuse_until{};
    SteadyClock::time_point close_on_accept_until{};
    SteadyClock::time_point mute_greeting_until{};
    // Set: new connections are answered as by a gateway too old for any client's offer.
    std::optional<int> oldServerVersion;
    // Sockets accepted while the greeting was muted: open, read by nobody, answered never.
    std::vector<tcp::socket> muted;
};

// One client's socket, with a reader and a writer coroutine that meet in out, wake and two flags.
// closing means that no more is read but the queue is still sent; closed means that the socket and
// the session are gone, so code that resumes after an await must test it before using session.
struct Connection : std::enable_shared_from_this<Connection> {
    Connection(Gateway::Impl& g, tcp::socket s) : gw(g), socket(std::move(s)), wake(g.io) {
        std::error_code ec;
        socket.set_option(tcp::no_delay(true), ec);
        const auto ep = socket.remote_endpoint(ec);
        peer = ec ? "?" : ep.address().to_string() + ":" + std::to_string(ep.port());
        session = std::make_unique<Session>(
            *g.core,
            [this](std::string frame) {
                out.push_back(std::move(frame));
                // Cancelling the wait wakes the writer; if it is busy sending instead, nothing is
                // lost, because it looks at out again before it waits.
                wake.cancel();
            },
            peer);
    }

    // May be called from either coroutine or from close_all, so only the first call acts and its
    // reason is the one logged. The client id is read before the session is reset. Shutting the
    // socket ends a pending read or write, and cancelling wake ends the writer's wait, so both
    // coroutines return.
    void close(const std::string& why) {
        if (closed) return;
        closed = true;
        const int client = session ? session->client_id() : -1;
        spdlog::info("paper: connection {} (client {}) closed: {}", peer, client, why);
        session.reset();
        std::error_code ec;
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
        wake.cancel();
    }

    asio::awaitable<void> reader() {
        auto self = shared_from_this();
        std::array<char, 64 * 1024> buf;
        while (!closed && !closing) {
            auto [ec, n] = co_await socket.async_read_some(asio::buffer(buf), kAsTuple);
            if (closed) break;
            if (ec) {
                close(ec == asio::error::eof ? "client disconnected" : ec.message());
                break;
            }
            // A stalled gateway reads nothing more until the stall ends.
            asio::steady_timer pause(gw.io);
            // Up to 64 KiB read before the stall was noticed stay in buf and are handled when it
            // ends; what the client sends meanwhile waits in the socket's buffers.
            while (gw.stalled() && !closed) {
                pause.expires_after(kPollStep);
                co_await pause.async_wait(kAsTuple);
            }
            if (closed) break;
            if (!session->on_bytes({buf.data(), n})) {
                spdlog::warn("paper: ending connection {} (client {}): {}", peer,
                             session->client_id(), session->close_reason());
                closing = true;  // the writer flushes what is queued, then closes
                wake.cancel();
            }
        }
    }

    asio::awaitable<void> writer() {
        auto self = shared_from_this();
        std::string batch;
        while (!closed) {
            if (out.empty() || gw.stalled()) {
                if (closing && out.empty()) {
                    close("ended by the gateway");
                    break;
                }
                // The hour is only an upper bound, since a new frame, closing or close cancels the
                // wait. A stall has no such signal at its end, so it is polled every 20 ms.
                wake.expires_after(gw.stalled() ? kPollStep : std::chrono::hours(1));
                co_await wake.async_wait(kAsTuple);
                continue;
            }
            batch.clear();
            // The size is tested before a frame is added, so a batch can pass the limit by its
            // last frame: at 262,000 bytes a 10,000-byte frame still goes in and makes 272,000.
            while (!out.empty() && batch.size() < kWriteBatch) {
                batch += out.front();
                out.pop_front();
            }
            // Frames queued during the write go to out, while batch must stay unchanged until it
            // completes. With one write at a time, frames leave in the order they were queued.
            auto [ec, n] = co_await asio::async_write(socket, asio::buffer(batch), kAsTuple);
            if (ec) {
                close(ec.message());
                break;
            }
        }
    }

    Gateway::Impl& gw;
    tcp::socket socket;
    asio::steady_timer wake;
    std::deque<std::string> out;
    std::unique_ptr<Session> session;
    std::string peer;
    bool closed = false;
    bool closing = false;
};

// Throws when the port cannot be bound: start passes that to its caller, while accept_loop catches
// it and tries again.
void Gateway::Impl::open_acceptor() {
    const tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
    acceptor.open(ep.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(ep);
    acceptor.listen();
    port = acceptor.local_endpoint().port();
}

// Accepts until stop clears running. A refusal closes the acceptor, which ends the pending accept
// with an error; the loop then polls every 20 ms and reopens the port once the refusal is over.
asio::awaitable<void> Gateway::Impl::accept_loop() {
    asio::steady_timer pause(io);
    while (running) {
        if (refusing() || !acceptor.is_open()) {
            pause.expires_after(kPollStep);
            co_await pause.async_wait(kAsTuple);
            if (!running) break;
            if (!refusing() && !acceptor.is_open()) {
                try {
                    open_acceptor();
                    spdlog::info("paper: accepting connections again on 127.0.0.1:{}", port);
                } catch (const std::exception& e) {
                    std::error_code ec;
                    // A failed bind leaves the acceptor open but not listening; closing it makes
                    // the next round try again instead of waiting for an accept.
                    acceptor.close(ec);
                    spdlog::warn("paper: cannot reopen 127.0.0.1:{}: {}", port, e.what());
                }
            }
            continue;
        }
        auto [ec, sock] = co_await acceptor.async_accept(kAsTuple);
        if (!running) break;
        if (ec) continue;  // closed for a refusal, or a transient accept failure
        // A socket held back here never gets a Session, so it is missing from connection_count and
        // from state.
        if (held_back(sock)) continue;
        auto conn = std::make_shared<Connection>(*this, std::move(sock));
        std::erase_if(connections, [](const auto& w) { return w.expired(); });
        connections.push_back(conn);
        asio::co_spawn(
            io, [conn]() { return conn->reader(); }, asio::detached);
        asio::co_spawn(
            io, [conn]() { return conn->writer(); }, asio::detached);
    }
}

// Runs f once per period, first after one full period. Deadlines are added up from the start and
// not from the end of f, so the pace does not drift, and late runs are made up at once: with a 100
// ms period, a single run that takes 250 ms from the deadline at 100 is followed by the runs due
// at 200 and 300 without a wait.
asio::awaitable<void> Gateway::Impl::every(std::chrono::milliseconds period,
                                           std::function<void()> f) {
    asio::steady_timer timer(io);
    timers.push_back(&timer);
    auto next = SteadyClock::now();
    while (running) {
        next += period;
        timer.expires_at(next);
        co_await timer.async_wait(kAsTuple);
        if (!running) break;
        try {
            f();
        } catch (const std::exception& e) {
            spdlog::error("paper: timer task failed: {}", e.what());
        }
    }
    std::erase(timers, &timer);
}

// Muted sockets belong to no Connection and so need their own close; without it their clients
// would go on waiting.
void Gateway::Impl::close_all(const std::string& why) {
    for (auto& w : connections)
        if (auto c = w.lock()) c->close(why);
    connections.clear();
    std::error_code ec;
    for (auto& sock : muted) sock.close(ec);
    muted.clear();
}

// The faults are tried in order: closing at once beats the old version, which beats holding. When
// this returns true the socket has been closed or moved away, and the caller must not use it.
bool Gateway::Impl::held_back(tcp::socket& sock) {
    std::error_code ec;
    if (closing_on_accept()) {
        // What a gateway does with a client that is not on its trusted list.
        sock.shutdown(tcp::socket::shutdown_both, ec);
        sock.close(ec);
        spdlog::info("paper: closed a new connection at once (close-on-accept fault)");
        return true;
    }
    if (oldServerVersion) {
        auto shared = std::make_shared<tcp::socket>(std::move(sock));
        asio::co_spawn(
            io, [this, shared, v = *oldServerVersion]() { return answer_old_version(shared, v); },
            asio::detached);
        return true;
    }
    if (greeting_muted() || core->gateway.login_holds(core->market.now())) {
        // A gateway at its login or two-factor screen: the port is open, the API is not.
        muted.push_back(std::move(sock));
        spdlog::info("paper: holding a new connection without an answer (mute-greeting fault)");
        return true;
    }
    return false;
}

// Picks the clock given in the options, else one made from the scenario's date, else the system's,
// and wraps it so that advance_clock can move it. Core gets the wrapper, so its time jumps as
// well. No port is opened before start.
Gateway::Gateway(GatewayOptions options, Timing timing)
    : impl_(std::make_unique<Impl>(std::move(options), timing)) {
    auto& o = impl_->options;
    std::shared_ptr<const Clock> clock = o.clock;
    if (!clock) {
        if (o.scenario.date)
            clock = std::make_shared<ShiftedClock>(*o.scenario.date);
        else
            clock = std::make_shared<SystemClock>();
    }
    impl_->clock = std::make_shared<JumpingClock>(std::move(clock));
    clock = impl_->clock;
    const auto now = std::chrono::floor<std::chrono::seconds>(clock->now());
    const Date today = eastern_date(now);
    impl_->core = std::make_unique<Core>(clock, scenario_listing(o.scenario, today),
                                         o.scenario.seed, o.scenario.accounts, timing);
    apply_scenario(o.scenario, *impl_->core);
    impl_->port = o.port;
}

Gateway::~Gateway() {
    stop();
}

Core& Gateway::core() {
    return *impl_->core;
}

// A second call while running does nothing. The port is opened on the caller's thread first, so a
// bind failure reaches the caller before any thread exists, and port_ is final on return. running
// must be true before the coroutines first run, since their loops test it. They are only queued
// here and begin once the thread enters io.run.
void Gateway::start() {
    Impl& g = *impl_;
    if (g.running) return;
    g.open_acceptor();
    port_ = g.port;
    g.running = true;
    g.work.emplace(g.io.get_executor());
    asio::co_spawn(
        g.io, [&g]() { return g.accept_loop(); }, asio::detached);
    const double step = std::chrono::duration<double>(g.timing.tick).count();
    asio::co_spawn(
        g.io, [&g, step]() { return g.every(g.timing.tick, [&g, step] { g.core->tick(step); }); },
        asio::detached);
    asio::co_spawn(
        g.io,
        [&g]() { return g.every(g.timing.barUpdateInterval, [&g] { g.core->bar_updates(); }); },
        asio::detached);
    asio::co_spawn(
        g.io,
        [&g]() {
            return g.every(g.timing.accountUpdateInterval, [&g] { g.core->account_updates(); });
        },
        asio::detached);
    g.thread = std::thread([&g] {
        try {
            g.io.run();
        } catch (const std::exception& e) {
            spdlog::critical("paper: event loop stopped: {}", e.what());
        }
    });
}

// Everything the coroutines use is closed on the loop, not here, so nothing changes under a
// running handler. running is cleared first, so that a wait cancelled after it finds its loop
// over. With the work guard gone, io.run returns once the coroutines have ended, and the join
// waits for that. A second call finds no thread to join and returns.
void Gateway::stop() {
    Impl& g = *impl_;
    if (!g.thread.joinable()) return;
    asio::post(g.io, [&g] {
        g.running = false;
        std::error_code ec;
        g.acceptor.close(ec);
        g.close_all("gateway stopping");
        for (auto* t : g.timers) t->cancel();
        g.work.reset();
    });
    g.thread.join();
    g.io.stop();
}

// Runs f on the loop and returns when it is done, so f may refer to the caller's locals. With no
// loop thread, before start or after stop, f runs right here. On the loop thread it does too,
// because a posted task could not start while this one waits for it, and neither would ever
// finish.
void Gateway::run_on_loop(std::function<void()> f) {
    Impl& g = *impl_;
    if (!g.thread.joinable() || g.io.get_executor().running_in_this_thread()) {
        f();
        return;
    }
    std::promise<void> done;
    asio::post(g.io, [&] {
        f();
        done.set_value();
    });
    done.get_future().wait();
}

void Gateway::drop_connections() {
    run_on_loop([this] { impl_->close_all("dropped by the control API"); });
}

// Open connections are kept. With the acceptor closed the system itself turns new clients away,
// and accept_loop reopens the port within about one poll step after the time is up.
void Gateway::refuse_connections(std::chrono::milliseconds duration) {
    run_on_loop([this, duration] {
        Impl& g = *impl_;
        g.refuse_until = SteadyClock::now() + duration;
        std::error_code ec;
        g.acceptor.close(ec);
        spdlog::info("paper: refusing connections for {} ms", duration.count());
    });
}

// The market ticks on during a stall, so frames pile up in out and go in one burst afterwards. The
// new end replaces the old, so a duration of 0 ends a stall early.
void Gateway::stall(std::chrono::milliseconds duration) {
    run_on_loop([this, duration] {
        impl_->stall_until = SteadyClock::now() + duration;
        spdlog::info("paper: stalled for {} ms", duration.count());
    });
}

asio::awaitable<void> Gateway::Impl::answer_old_version(std::shared_ptr<tcp::socket> sock,
                                                        int version) {
    // Reads the client's greeting, answers with the old version and hangs up, as a gateway
    // does when the client's offer and its own versions do not meet.
    std::array<char, 512> buf;
    auto [ec, n] = co_await sock->async_read_some(asio::buffer(buf), kAsTuple);
    (void)n;
    if (!ec) {
        const auto now = std::chrono::floor<std::chrono::seconds>(core->market.now());
        const std::string hello =
            tws::encode_server_hello({version, tws::format_connection_time(now, core->zone())});
        co_await asio::async_write(*sock, asio::buffer(hello), kAsTuple);
    }
    std::error_code ignored;
    sock->shutdown(tcp::socket::shutdown_both, ignored);
    sock->close(ignored);
    spdlog::info("paper: answered a connection with server version {} (old-version fault)",
                 version);
}

void Gateway::speak_old_version(std::optional<int> version) {
    run_on_loop([this, version] { impl_->oldServerVersion = version; });
}

void Gateway::close_on_accept(std::chrono::milliseconds duration) {
    run_on_loop([this, duration] {
        impl_->close_on_accept_until = SteadyClock::now() + duration;
        spdlog::info("paper: closing new connections at once for {} ms", duration.count());
    });
}

// The end of this time frees only later connections: those held by then stay silent until
// close_all, and their clients must connect anew.
void Gateway::mute_greeting(std::chrono::milliseconds duration) {
    run_on_loop([this, duration] {
        impl_->mute_greeting_until = SteadyClock::now() + duration;
        spdlog::info("paper: leaving new connections unanswered for {} ms", duration.count());
    });
}

void Gateway::login_screen(bool on) {
    call([on](Core& c) {
        c.gateway.atLoginScreen = on;
        if (!on) c.gateway.loginAt.reset();
        spdlog::info("paper: {}", on ? "at the login screen" : "logged in");
    });
}

void Gateway::set_read_only(bool readOnly) {
    call([readOnly](Core& c) { c.apiFaults.readOnly = readOnly; });
    spdlog::info("paper: read-only API {}", readOnly ? "on" : "off");
}

void Gateway::deaf_after_orders(int orders) {
    call([orders](Core& c) { c.apiFaults.deafAfterOrders = std::max(0, orders); });
    spdlog::info("paper: the connection that sends order {} from now on goes unheard", orders);
}

void Gateway::take_client_id(int clientId, bool taken) {
    call([clientId, taken](Core& c) {
        if (taken)
            c.apiFaults.takenClientIds.insert(clientId);
        else
            c.apiFaults.takenClientIds.erase(clientId);
    });
}

void Gateway::reject_next_order(const std::string& reason, const std::string& status) {
    run_on_loop([&] { core().engine.reject_next(reason, status); });
}

void Gateway::dead_after_fill_next_order(const std::string& status) {
    run_on_loop([&] { core().engine.dead_after_fill_next(status); });
}

std::optional<std::int64_t> Gateway::manual_trade(const std::string& symbol,
                                                  const std::string& action, double quantity,
                                                  int clientId, const std::string& account) {
    return call([&](Core& c) -> std::optional<std::int64_t> {
        const Instrument* inst = c.market.by_symbol(symbol);
        if (!inst) return std::nullopt;
        return c.engine.manual_trade(*inst, action, quantity, clientId, account);
    });
}

bool Gateway::move_price(const std::string& symbol, double price) {
    return call([&](Core& c) {
        const Instrument* inst = c.market.by_symbol(symbol);
        if (!inst || !c.market.set_price(*inst, price)) return false;
        c.engine.on_prices();
        return true;
    });
}

bool Gateway::set_fill_policy(const std::string& symbol, const FillPolicy& policy) {
    return call([&](Core& c) {
        const Instrument* inst = c.market.by_symbol(symbol);
        if (!inst) return false;
        // An option's settings go in as an override by local symbol, with nothing passed for the
        // market data type; other instruments are changed in place.
        if (inst->isOption())
            c.market.set_option_override(inst->details.contract.localSymbol, policy, std::nullopt);
        else
            c.market.find_mutable(inst->details.contract.conId)->fill = policy;
        c.engine.on_prices();
        return true;
    });
}

bool Gateway::set_market_data_type(const std::string& symbol, int type) {
    return call([&](Core& c) {
        const Instrument* inst = c.market.by_symbol(symbol);
        if (!inst || type < 0 || type > 4) return false;
        if (inst->isOption())
            c.market.set_option_override(inst->details.contract.localSymbol, std::nullopt, type);
        else
            c.market.find_mutable(inst->details.contract.conId)->marketDataType = type;
        return true;
    });
}

bool Gateway::freeze_bars(const std::string& symbol, bool frozen) {
    return call([&](Core& c) {
        const Instrument* inst = c.market.by_symbol(symbol);
        if (!inst) return false;
        // The key is taken from the instrument found and not from the caller's text, so freezing
        // and thawing meet on one key however the symbol was written.
        const std::string key = upper(inst->details.contract.localSymbol);
        if (frozen)
            c.frozenBars.insert(key);
        else
            c.frozenBars.erase(key);
        return true;
    });
}

bool Gateway::refuse_history(const std::string& localSymbol, std::optional<HistoryRefusal> kind) {
    return call([&](Core& c) {
        const Instrument* inst = c.market.by_symbol(localSymbol);
        if (!inst) return false;
        const std::string key = upper(inst->details.contract.localSymbol);
        if (kind)
            c.refusedHistory[key] = *kind;
        else
            c.refusedHistory.erase(key);
        return true;
    });
}

void Gateway::competing_session(bool on) {
    call([on](Core& c) { c.set_competing_session(on); });
    spdlog::info("paper: competing live session {}", on ? "on" : "off");
}

bool Gateway::farm_outage(const std::string& farm, bool down) {
    const bool known = call([&](Core& c) { return c.set_farm_down(farm, down); });
    if (known) spdlog::info("paper: data farm {} {}", farm, down ? "down" : "back");
    return known;
}

std::vector<SessionLoad> Gateway::load() {
    return call([](Core& c) { return c.load(); });
}

bool Gateway::fill_order(std::int64_t permId, std::optional<double> price) {
    return call([&](Core& c) { return c.engine.force_fill(permId, price); });
}

bool Gateway::deactivate_order(std::int64_t permId) {
    return call([&](Core& c) { return c.engine.deactivate(permId); });
}

bool Gateway::cancel_order(std::int64_t permId) {
    return call([&](Core& c) {
        const OrderRecord* rec = c.engine.find_perm(permId);
        if (!rec || rec->done()) return false;
        c.engine.cancel(rec->order.clientId, rec->order.orderId);
        return true;
    });
}

bool Gateway::modify_order(std::int64_t permId, std::optional<double> quantity,
                           std::optional<double> price) {
    return call([&](Core& c) { return c.engine.modify(permId, quantity, price); });
}

void Gateway::global_cancel() {
    call([](Core& c) { c.engine.global_cancel(); });
    spdlog::info("paper: every open order cancelled (global cancel)");
}

std::optional<PlacedOrder> Gateway::place_working_order(const WorkingOrder& w) {
    return call([&](Core& c) -> std::optional<PlacedOrder> {
        const Instrument* inst = c.market.by_symbol(w.symbol);
        const std::string type = upper(w.orderType);
        // Written as !(x > 0) so that NaN is turned down too; NaN <= 0 would be false and let it
        // through.
        if (!inst || (type != "LMT" && type != "STP") || !(w.price > 0) || !(w.quantity > 0))
            return std::nullopt;
        Order o;
        o.orderId = w.orderId;
        o.action = upper(w.action);
        if (o.action != "BUY" && o.action != "SELL") return std::nullopt;
        o.totalQuantity = w.quantity;
        o.orderType = type;
        (type == "LMT" ? o.lmtPrice : o.auxPrice) = w.price;
        o.tif = "DAY";
        o.account = w.account;
        o.orderRef = w.orderRef;
        const auto perm = c.engine.place_for_client(w.clientId, o, inst->details.contract);
        if (!perm) return std::nullopt;
        // Read back from the engine, because an order id of 0 is replaced there: client 0 gets the
        // next negative number, others the next free id.
        return PlacedOrder{*perm, c.engine.find_perm(*perm)->order.orderId};
    });
}

bool Gateway::fill_in_parts(std::optional<std::int64_t> permId, double chunk,
                            std::chrono::milliseconds every) {
    return call([&](Core& c) { return c.engine.fill_in_parts(permId, FillParts{chunk, every}); });
}

// Both commission calls set the same single fault, so the later one replaces the earlier: delaying
// 5 and then losing 2 leaves 2 to be lost and none to be late.
void Gateway::delay_commissions(int count, std::chrono::milliseconds delay) {
    call([&](Core& c) { c.engine.commission_fault(count, delay); });
    spdlog::info("paper: the next {} commission reports come {} ms late", count, delay.count());
}

void Gateway::lose_commissions(int count) {
    call([&](Core& c) { c.engine.commission_fault(count, std::nullopt); });
    spdlog::info("paper: the next {} commission reports are lost", count);
}

void Gateway::restart_order_ids(int firstId) {
    run_on_loop([this, firstId] {
        // The old process's connections end with it; the next one hears the new ids.
        impl_->close_all("gateway restarted with fresh order ids");
        core().engine.restart_order_ids(firstId);
        // This can be above firstId, as ids still in use by open orders are not given out again:
        // with firstId 1 and an open order 40, the highest id is set to 40.
        spdlog::info("paper: order ids start again at {}", core().engine.next_order_id());
    });
}

// Sets the rate of extra ticks; a negative one counts as 0. A flood already running picks up the
// new rate at its next batch, and at 0 it ends itself, so two such tasks never run side by side.
void Gateway::flood(int ticksPerSecond) {
    run_on_loop([this, ticksPerSecond] {
        Impl& g = *impl_;
        g.flood_rate = std::max(0, ticksPerSecond);
        if (g.flood_rate == 0 || g.flooding) return;
        g.flooding = true;
        // Runs only while a flood is asked for, so an idle gateway keeps no 10 ms timer.
        asio::co_spawn(
            g.io,
            [&g]() -> asio::awaitable<void> {
                constexpr auto kBatch = std::chrono::milliseconds(10);
                asio::steady_timer timer(g.io);
                g.timers.push_back(&timer);
                auto next = SteadyClock::now();
                // Keeps the rate exact when it does not divide by 100 batches a second: at 250 the
                // first batch owes 250 and sends 2, the 50 left makes 300 and sends 3, so 20 ms
                // carry 5 ticks.
                long long owed = 0;  // ticks a second times batches, carried between batches
                while (g.running && g.flood_rate > 0) {
                    next += kBatch;
                    timer.expires_at(next);
                    co_await timer.async_wait(kAsTuple);
                    if (!g.running) break;
                    owed += g.flood_rate;
                    const int ticks = static_cast<int>(owed / 100);
                    owed %= 100;
                    if (ticks > 0) g.core->flood(ticks);
                }
                std::erase(g.timers, &timer);
                g.flooding = false;
            },
            asio::detached);
    });
}

std::optional<SysTime> Gateway::advance_clock(std::chrono::seconds by) {
    // On the loop, so that no step of the market straddles the jump.
    const auto moved = call([this, by](Core& c) -> std::optional<SysTime> {
        if (!impl_->clock->advance(by)) return std::nullopt;
        return c.market.now();
    });
    if (moved) spdlog::info("paper: clock moved {} s ahead", by.count());
    return moved;
}

std::optional<SysTime> Gateway::advance_clock_to(SysTime to) {
    const auto moved = call([this, to](Core& c) -> std::optional<SysTime> {
        // The distance is worked out on the loop, against the same now that the clock is moved
        // from; a jump that the clock turns down gives nothing.
        if (!impl_->clock->advance(to - c.market.now())) return std::nullopt;
        return c.market.now();
    });
    if (moved)
        spdlog::info("paper: clock moved to {} s after the epoch",
                     std::chrono::floor<std::chrono::seconds>(to).time_since_epoch().count());
    return moved;
}

void Gateway::connectivity(int code) {
    run_on_loop([this, code] {
        static const std::map<int, std::string> texts{
            {1100, "Connectivity between IB and Trader Workstation has been lost."},
            {1101, "Connectivity between IB and Trader Workstation has been restored - data lost."},
            {1102,
             "Connectivity between IB and Trader Workstation has been restored - data "
             "maintained."},
        };
        auto it = texts.find(code);
        core().broadcast_notice(code, it == texts.end() ? "Notice" : it->second);
    });
}

// Puts raw bytes into the queue behind frames already waiting, past the session, and only for
// clients whose session has started.
void Gateway::send_malformed(Malformed kind) {
    run_on_loop([this, kind] {
        const std::string bytes = malformed_bytes(kind);
        for (const auto& w : impl_->connections) {
            const auto c = w.lock();
            if (!c || c->closed || !c->session || !c->session->started()) continue;
            c->out.push_back(bytes);
            // The writer flushes what is queued, then ends the connection.
            if (malformed_ends_connection(kind)) c->closing = true;
            c->wake.cancel();
        }
        spdlog::info("paper: sent malformed bytes ({} bytes) to every client", bytes.size());
    });
}

std::size_t Gateway::connection_count() {
    return call([this](Core&) {
        std::size_t n = 0;
        for (const auto& w : impl_->connections)
            if (auto c = w.lock(); c && !c->closed) ++n;
        return n;
    });
}

}  // namespace paper

#include "paper/state_json.h"

namespace paper {

nlohmann::json Gateway::state() {
    return call([this](Core& c) {
        Impl& g = *impl_;
        auto clients = nlohmann::json::array();
        for (const Session* s : c.sessions())
            if (s->started())
                clients.push_back({{"clientId", s->client_id()}, {"peer", s->peer()}});
        auto frozen = nlohmann::json::array();
        for (const auto& f : c.frozenBars) frozen.push_back(f);
        const auto now = SteadyClock::now();
        // Milliseconds left of a fault, rounded down, and 0 once it is over, so a stall with 1.9
        // ms to go shows 1.
        auto left = [&](SteadyClock::time_point until) {
            return until > now
                       ? std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count()
                       : 0;
        };
        return nlohmann::json{
            {"port", g.port},
            {"time", tws::format_datetime(std::chrono::floor<std::chrono::seconds>(c.market.now()),
                                          c.zone())},
            {"nextOrderId", c.engine.next_order_id()},
            {"clients", clients},
            {"faults",
             {{"stalledMs", left(g.stall_until)},
              {"refusingMs", left(g.refuse_until)},
              {"closeOnAcceptMs", left(g.close_on_accept_until)},
              {"muteGreetingMs", left(g.mute_greeting_until)},
              {"loginScreen", g.core->gateway.atLoginScreen},
              {"heldAtLogin", g.core->gateway.heldAtLogin},
              {"readOnly", c.apiFaults.readOnly},
              {"oldServerVersion",
               g.oldServerVersion ? nlohmann::json(*g.oldServerVersion) : nlohmann::json()},
              {"takenClientIds", c.apiFaults.takenClientIds},
              {"deafAfterOrders", c.apiFaults.deafAfterOrders},
              {"frozenBars", frozen},
              {"competingSession", c.competingSession},
              {"farmsDown", c.farmsDown},
              {"refuseHistory", refused_history_json(c)},
              {"commissions", commission_fault_json(c.engine.commission_fault())}}},
            {"limits", limits_json(c.limits)},
            {"load", load_json(c.load())},
            {"requests", c.requestsSeen},
            {"orders", orders_json(c)},
            {"positions", positions_json(c)},
            {"executions", executions_json(c)},
            {"accounts", accounts_json(c)},
        };
    });
}

}  // namespace paper
