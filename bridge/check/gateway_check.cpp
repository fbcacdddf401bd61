// The gateway lines of the checklist. A raw look at each port first (does it accept, does it
// answer the API greeting, with which version), because the full connection only says that it
// failed, not which of the gateway's settings made it fail; then the API session itself with
// the configured client id, the account, a what-if order and the watched symbols' market data.

#include <fmt/format.h>

#include <array>
#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <map>
#include <memory>
#include <optional>

#include "bridge/broker/contract_rules.h"
#include "bridge/broker/status.h"
#include "bridge/check/check.h"
#include "bridge/core/constants.h"
#include "tws/client/client.h"
#include "tws/client/error.h"
#include "tws/codec/frame.h"
#include "tws/codec/handshake.h"

namespace orvane::check {

namespace {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using Ms = std::chrono::milliseconds;
// With this token an operation hands back its error code as the first tuple element instead of
// throwing. Under the || operator a failed connect then counts as finished and ends the race; had
// it thrown, the operator would go on waiting for the timer.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

// How long each look waits. A gateway at its login screen is told apart from a slow one only
// by waiting, so the greeting wait is generous; the session wait is the bridge's own.
constexpr Ms kConnectWait{6000};
constexpr Ms kGreetingWait{5000};
constexpr Ms kSessionWait = tws::CONNECT_TIMEOUT;
// A gateway with "Read-Only API" ticked may first ask its user, in a dialog, whether to allow
// the request, and answers 321 only when that dialog is closed or gives up.
constexpr Ms kOrderAnswerWait{30000};
// Spent in full only when some line stays mute: the wait ends early once each requested line has a
// data type or an error.
constexpr Ms kMarketDataWait{5000};
constexpr Ms kPollStep{50};
// How many client ids after the configured one are tried when it is taken.
constexpr int kFreeIdSearch = 10;

constexpr int kClientIdInUse = 326;
constexpr int kReadOnly = 321;
constexpr int kNotSubscribed = 354;

// The window gives the same fixes: the texts are shared (bridge/broker/status.h).
const std::string_view kApiSettings = API_SETTINGS_PATH;

// refused: the host turned the connection down. no_answer: the name did not resolve, or the
// connect timed out or failed in another way. closed: accepted, then a write or read failed.
// silent: accepted, but no complete greeting within the wait. The last three are told apart once a
// frame or a framing error has come. Only spoke ends the search in find_gateway.
enum class Answer { refused, no_answer, closed, silent, spoke, old_version, garbled };

// The answer decides which fields count. serverVersion is set once a server hello was decoded, so
// for spoke and old_version. text holds the reason for the other outcomes and stays empty for
// silent and spoke.
struct Probe {
    int port = 0;
    Answer answer = Answer::refused;
    int serverVersion = 0;
    std::string text;
};

std::string port_name(int port) {
    switch (port) {
        case 4002:
            return "IB Gateway paper port";
        case 4001:
            return "IB Gateway live port";
        case 7497:
            return "TWS paper port";
        case 7496:
            return "TWS live port";
        default:
            return "the port in bridge.json";
    }
}

// Connects, sends the client greeting, reads until one frame is complete and sorts the outcome
// into an Answer. It stops at the server's hello, before a client id is sent, so it takes none
// from another program. host comes by value because the coroutine still needs it after the
// caller's expression may be gone.
asio::awaitable<Probe> probe_port(std::string host, int port) {
    Probe p;
    p.port = port;
    auto ex = co_await asio::this_coro::executor;
    tcp::resolver resolver(ex);
    std::error_code ec;
    // This look-up is the synchronous one: it holds the thread and lies outside kConnectWait,
    // which starts with the timer below.
    const auto endpoints = resolver.resolve(host, std::to_string(port), ec);
    if (ec) {
        p.answer = Answer::no_answer;
        p.text = fmt::format("cannot resolve {}: {}", host, ec.message());
        co_return p;
    }
    tcp::socket socket(ex);
    asio::steady_timer timer(ex, kConnectWait);
    // The two operations race and the loser is cancelled. Index 1 means the timer finished first.
    // Index 0 holds the connect's own result, also when it failed, which is why the error code
    // inside it is looked at next.
    auto connected =
        co_await (asio::async_connect(socket, endpoints, kTuple) || timer.async_wait(kTuple));
    if (connected.index() == 1) {
        p.answer = Answer::no_answer;
        p.text = "no answer to the connection";
        co_return p;
    }
    if (const auto& cec = std::get<0>(std::get<0>(connected))) {
        // Refused is kept apart because it shows a reachable host with no listener, whereas other
        // errors point at the address, the network or a firewall. The two lead to different
        // remedies in port_finding.
        p.answer = cec == asio::error::connection_refused ? Answer::refused : Answer::no_answer;
        p.text = cec.message();
        co_return p;
    }

    const std::string greeting = tws::encode_client_greeting();
    auto [wec, written] = co_await asio::async_write(socket, asio::buffer(greeting), kTuple);
    (void)written;
    if (wec) {
        p.answer = Answer::closed;
        p.text = wec.message();
        co_return p;
    }

    tws::FrameReader reader;
    std::array<char, 4096> buffer{};
    // Set once outside the loop, so the five seconds cover the greeting as a whole and a peer that
    // sends single bytes cannot stretch them.
    asio::steady_timer deadline(ex, kGreetingWait);
    // TCP may deliver a frame in pieces, so the reader is asked first and fed only when it has no
    // whole frame. A greeting split over two reads takes three rounds: nothing yet, a part, then
    // the full frame.
    for (;;) {
        auto next = reader.next();
        if (next.status == tws::FrameReader::Status::frame) {
            const auto hello = tws::decode_server_hello(next.payload);
            if (const auto* bad = std::get_if<tws::HandshakeError>(&hello)) {
                p.answer = Answer::garbled;
                p.text = bad->text;
                co_return p;
            }
            p.serverVersion = std::get<tws::ServerHello>(hello).serverVersion;
            // An empty text means the version is accepted. For old_version the finding prints the
            // number and the supported range, not this text.
            p.text = tws::check_server_version(p.serverVersion);
            p.answer = p.text.empty() ? Answer::spoke : Answer::old_version;
            co_return p;
        }
        if (next.status == tws::FrameReader::Status::error) {
            p.answer = Answer::garbled;
            p.text = next.error;
            co_return p;
        }
        auto read = co_await (socket.async_read_some(asio::buffer(buffer), kTuple) ||
                              deadline.async_wait(kTuple));
        if (read.index() == 1) {
            p.answer = Answer::silent;
            co_return p;
        }
        const auto [rec, n] = std::get<0>(read);
        if (rec) {
            p.answer = Answer::closed;
            p.text = rec == asio::error::eof ? "closed by the gateway" : rec.message();
            co_return p;
        }
        reader.feed(std::string_view(buffer.data(), n));
    }
}

// What one port's answer means, for a port that does not serve the API.
Finding port_finding(const Probe& p, const std::string& host, const std::string& configPath) {
    const std::string where = fmt::format("{}:{}", host, p.port);
    Finding f;
    f.verdict = Verdict::fail;
    f.subject = "gateway";
    switch (p.answer) {
        // Reached for a single configured port. In a search, find_gateway gathers the refused
        // ports into one line instead.
        case Answer::refused:
            f.detail = fmt::format("nothing listens on {} ({})", where, port_name(p.port));
            f.remedy = fmt::format(
                "the API socket is not enabled, or the gateway is not running / not logged in: "
                "start IB Gateway or TWS and log in, then {} tick \"Enable ActiveX and Socket "
                "Clients\" (builds before 10.41 only; later builds have no such setting) and make "
                "\"Socket port\" {} (or set \"port\" to 0 in {} to let the bridge search 4002, "
                "4001, 7497, 7496)",
                kApiSettings, p.port, configPath);
            break;
        case Answer::no_answer:
            f.detail = fmt::format("no answer from {}: {}", where, p.text);
            f.remedy = "check \"host\" in " + configPath +
                       " (the gateway's machine; 127.0.0.1 when it runs here) and that no "
                       "firewall drops connections to the port";
            break;
        case Answer::closed:
            f.detail = fmt::format("{} accepts the connection and closes it at once", where);
            f.remedy = fmt::format(
                "the gateway does not let this machine in: {} add {} to \"Trusted IPs\" (when "
                "the bridge runs on another machine, also untick \"Allow connections from "
                "localhost only\")",
                kApiSettings, host);
            break;
        case Answer::silent:
            f.detail = fmt::format(
                "{} accepts the connection but never answers the API greeting (waited {} s)", where,
                std::chrono::duration_cast<std::chrono::seconds>(kGreetingWait).count());
            f.remedy = login_wait_fix() + ", then run the check again";
            break;
        case Answer::old_version:
            f.detail =
                fmt::format("{} speaks API version {}; the bridge needs {} to {}", where,
                            p.serverVersion, tws::MIN_SERVER_VERSION, tws::MAX_SERVER_VERSION);
            f.remedy = update_gateway_fix();
            break;
        case Answer::garbled:
            f.detail = fmt::format("{} answers, but not in the TWS API: {}", where, p.text);
            f.remedy =
                "another program uses this port: give IB Gateway or TWS another \"Socket "
                "port\" and set \"port\" in " +
                configPath + " to match";
            break;
        // find_gateway skips the port that serves, so this case only completes the switch and
        // leaves the detail and remedy empty.
        case Answer::spoke:
            break;
    }
    return f;
}

// Polls until `done` says so or the wait is over; the gateway's messages are handled meanwhile.
asio::awaitable<bool> wait_until(std::function<bool()> done, Ms wait) {
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer step(ex);
    const auto until = std::chrono::steady_clock::now() + wait;
    // done is tested before each sleep, so a condition already met returns true at once, and a
    // false comes about one 50 ms step after the wait at the latest if the loop is not held up.
    // The sleep is what gives the io_context its chance to run the handlers that change what done
    // looks at.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) co_return false;
        step.expires_after(kPollStep);
        co_await step.async_wait(kTuple);
    }
    co_return true;
}

// After resolve, either contract is set or why tells the reason. symbol stays as the service gave
// it, for the report lines.
struct Resolved {
    std::string symbol;
    std::optional<tws::Contract> contract;
    std::string why;  // when it did not resolve
};

// The same look-up the bridge makes for a watched symbol.
asio::awaitable<Resolved> resolve(tws::Client& ib, std::string symbol) {
    Resolved r;
    r.symbol = symbol;
    tws::Contract wanted;
    wanted.currency = "USD";
    wanted.localSymbol = symbol;
    // Options in OCC form are routed through SMART. Whatever else is watched is taken for a
    // future, which needs its own exchange, found from the product part of the symbol.
    if (is_occ_symbol(symbol)) {
        wanted.secType = "OPT";
        wanted.exchange = "SMART";
    } else {
        wanted.secType = "FUT";
        wanted.exchange = future_exchange(future_product(symbol));
    }
    try {
        r.contract = co_await ib.qualifyContract(wanted);
    } catch (const std::exception& e) {
        // Kept as text so that one bad symbol does not end the check of the others.
        // check_market_data turns it into that symbol's FAIL line.
        r.why = e.what();
    }
    co_return r;
}

// Three outcomes: answered false means the wait ran out, priced means a status event came for the
// order, and answered without priced means the gateway sent the error held in code and text.
struct OrderAnswer {
    bool answered = false;
    bool priced = false;  // an open order came back
    int code = 0;
    std::string text;
};

// Both handlers are added before the order goes out, so an early reply finds a listener, and the
// first reply settles the answer while later ones are ignored. The handlers hold references to
// locals of this coroutine, so they have to be removed before it returns.
asio::awaitable<OrderAnswer> what_if(tws::Client& ib, const tws::Contract& contract,
                                     const std::string& account) {
    OrderAnswer a;
    int orderId = -1;
    std::shared_ptr<tws::Trade> trade;
    auto onError = ib.errorEvent.add([&](int id, int code, std::string text) {
        if (id != orderId || a.answered) return;
        a.answered = true;
        a.code = code;
        a.text = std::move(text);
    });
    auto onStatus = ib.orderStatusEvent.add([&](std::shared_ptr<tws::Trade> t) {
        // The event serves the whole session, so the trade is compared by pointer with the one
        // placeOrder returned.
        if (t != trade || a.answered) return;
        a.answered = true;
        a.priced = true;
    });
    tws::Order order;
    order.action = "BUY";
    order.totalQuantity = 1;
    order.orderType = "MKT";
    order.tif = "DAY";
    order.account = account;
    order.transmit = true;
    // Priced by the gateway, never executed: what makes this look safe on a live account.
    order.whatIf = true;
    trade = ib.placeOrder(contract, order);
    // The id is read from the trade because none was set on the local order. The error handler
    // needs it to tell this order's errors from those of other requests.
    orderId = trade->order.orderId;
    co_await wait_until([&] { return a.answered; }, kOrderAnswerWait);
    // An order answered with an error is left alone here. A throw from the cancel is swallowed, so
    // that the answer already gathered still reaches the report.
    if (a.priced && trade->isActive() && ib.isConnected()) {
        // A gateway that ignored the what-if flag would now hold a working order. Cancelling
        // a real what-if order only gets a harmless "not found".
        try {
            ib.cancelOrder(trade->order);
        } catch (const std::exception&) {
        }
    }
    ib.errorEvent.remove(onError);
    ib.orderStatusEvent.remove(onStatus);
    co_return a;
}

// localSymbol names the exact future or option, while symbol names just the product or underlying,
// so it is the fallback.
std::string contract_name(const tws::Contract& c) {
    return !c.localSymbol.empty() ? c.localSymbol : c.symbol;
}

asio::awaitable<void> check_orders(tws::Client& ib, const std::vector<Resolved>& watched,
                                   const std::string& account, Report& report) {
    tws::Contract contract;
    // One contract is enough, because read-only is a setting of the API as a whole and not of a
    // symbol. The first that resolved is taken.
    for (const auto& r : watched) {
        if (r.contract) {
            contract = *r.contract;
            break;
        }
    }
    // conId is still 0 when the watch list was empty or none of its symbols resolved. The order
    // test can then still run, since it does not depend on what the bots watch.
    if (contract.conId == 0) {
        // Nothing watched resolved: a stock every account can price.
        tws::Contract spy;
        spy.symbol = "SPY";
        spy.secType = "STK";
        spy.exchange = "SMART";
        spy.currency = "USD";
        try {
            contract = co_await ib.qualifyContract(spy);
        } catch (const std::exception& e) {
            report.warn("orders",
                        std::string("not checked: no contract to price a what-if "
                                    "order on (") +
                            e.what() + ")",
                        "add a symbol to a bot in Orvane and run the check again");
            co_return;
        }
    }
    const OrderAnswer a = co_await what_if(ib, contract, account);
    const std::string name = contract_name(contract);
    // Silence is looked at first, because priced and code mean something only after an answer. It
    // proves nothing either way, so it warns. Error 321 is the one outcome that fails; another
    // error is taken to show that the request got past the read-only setting, and it may concern
    // just this contract or account.
    if (!a.answered) {
        report.warn(
            "orders",
            fmt::format("no answer to a what-if order on {} within {} s, so it is not "
                        "known whether the API is read-only",
                        name,
                        std::chrono::duration_cast<std::chrono::seconds>(kOrderAnswerWait).count()),
            "look in IB Gateway or TWS for an open dialog: one asking whether to allow "
            "an API request that needs write access means \"Read-Only API\" is ticked (" +
                std::string(kApiSettings) + "); then run the check again");
    } else if (a.priced) {
        report.ok("orders", fmt::format("the API accepts orders (a what-if order on {} was "
                                        "priced, nothing was placed)",
                                        name));
    } else if (a.code == kReadOnly) {
        report.fail("orders",
                    fmt::format("the API is read-only: a what-if order on {} (priced, never "
                                "executed) was answered with error 321",
                                name),
                    read_only_fix());
    } else {
        report.warn("orders",
                    fmt::format("a what-if order on {} was refused with error {}: {}", name, a.code,
                                a.text),
                    "the API is not read-only, but " + trading_permissions_fix());
    }
}

// Requests data for the resolved symbols together, waits once, then reports them in watch order.
// The shared wait keeps this look near five seconds however long the list is: ten mute lines cost
// one wait, not ten.
asio::awaitable<void> check_market_data(tws::Client& ib, const std::vector<Resolved>& watched,
                                        Report& report) {
    std::map<int, int> errors;  // ticker id -> the gateway's error code
    auto onError = ib.errorEvent.add([&](int id, int code, std::string) {
        // 354 replaces an earlier code for the same line, while another code is kept only if it
        // came first. So 200 then 354 leaves 354, and 354 then 200 leaves 354 as well.
        if (code == kNotSubscribed || !errors.contains(id)) errors[id] = code;
    });
    // As the bridge does: live data where the account has it, delayed where it does not.
    ib.reqMarketDataType(3);
    // The pointers lead into watched, which must not change while this list is in use. Symbols
    // without a contract get their FAIL in the loop below and are not entered here.
    std::vector<std::pair<const Resolved*, std::shared_ptr<tws::Ticker>>> lines;
    for (const auto& r : watched) {
        if (!r.contract) {
            report.fail("market data " + r.symbol,
                        "the gateway knows no such contract (" + r.why + ")",
                        "the bots watch a contract IB does not list (expired, or a typing "
                        "error): check the bot's symbol in Orvane");
            continue;
        }
        lines.emplace_back(&r, ib.reqMktData(*r.contract));
    }
    auto settled = [&] {
        for (const auto& [r, t] : lines) {
            // Type 0 means the gateway has not yet said what kind of data it sends. An error also
            // settles a line, otherwise one refused symbol would use up the wait for all of them.
            // With no lines the result is true at once.
            if (t->marketDataType == 0 && !errors.contains(t->tickerId)) return false;
        }
        return true;
    };
    co_await wait_until(settled, kMarketDataWait);
    for (const auto& [r, t] : lines) {
        const std::string subject = "market data " + r->symbol;
        const auto err = errors.find(t->tickerId);
        const bool refused = err != errors.end() && err->second == kNotSubscribed;
        // A 354 is turned into 0 and so reaches the default branch, whatever type the ticker
        // shows. Other errors do not decide by themselves: a line with error 200 and type 0 also
        // ends there, but with the text that no prices arrived.
        switch (refused ? 0 : t->marketDataType) {
            case 1:
                report.ok(subject, "live");
                break;
            case 2:
                report.warn(subject, "frozen: last prices only, no updates",
                            "usual while the market is closed; in trading hours check the "
                            "subscription in Client Portal (Settings > Market Data "
                            "Subscriptions)");
                break;
            case 3:
            case 4:
                report.warn(subject,
                            "delayed (10-20 minutes late): the bots decide and set exits on old "
                            "prices",
                            "subscribe to the exchange's real-time data in Client Portal "
                            "(Settings > Market Data Subscriptions) and sign the API market data "
                            "acknowledgement");
                break;
            default:
                report.fail(subject,
                            refused ? "none (error 354, not subscribed): the bots get no prices "
                                      "for it and cannot trade it"
                                    : "none: no prices arrived, so the bots cannot trade it",
                            "subscribe to the exchange's market data in Client Portal (Settings > "
                            "Market Data Subscriptions)");
                break;
        }
        // The verdict is already reported, so a throw while cancelling is ignored and the
        // remaining lines still get their turn.
        try {
            ib.cancelMktData(t);
        } catch (const std::exception&) {
        }
    }
    // The handler writes to the local errors map, so it must be gone before this coroutine ends.
    ib.errorEvent.remove(onError);
}

// Tries each port in turn until one speaks the API; reports the ports on the way. The port
// that answers, or nothing (reported) when none does.
asio::awaitable<std::optional<Probe>> find_gateway(const Config& cfg, const std::string& configPath,
                                                   Report& report) {
    std::vector<int> ports;
    // Port 0 asks for a search through GATEWAY_PORTS in their order. A port set in the settings is
    // the only one tried, even if the gateway serves another.
    if (cfg.port != 0)
        ports.push_back(cfg.port);
    else
        ports.assign(GATEWAY_PORTS.begin(), GATEWAY_PORTS.end());

    std::vector<Probe> probes;
    const Probe* serving = nullptr;
    for (int port : ports) {
        probes.push_back(co_await probe_port(cfg.host, port));
        if (probes.back().answer == Answer::spoke) {
            // The pointer into the vector stays good because the loop ends right here: another
            // push_back could move the elements.
            serving = &probes.back();
            break;
        }
    }

    std::vector<int> quiet;  // ports where nothing listens
    for (const Probe& p : probes) {
        if (&p == serving) continue;
        // With 4002 refused, 4001 silent and 7497 speaking, 4002 goes into quiet, 4001 gets a WARN
        // of its own, and the closing OK line names 7497 and adds "nothing on 4002". A single
        // configured port is not gathered, so that it gets the fuller text of port_finding.
        if (p.answer == Answer::refused && (ports.size() > 1)) {
            quiet.push_back(p.port);
            continue;
        }
        Finding f = port_finding(p, cfg.host, configPath);
        // The bridge goes on to the next port: a fault before a working one only warns.
        if (serving) f.verdict = Verdict::warn;
        report.add(std::move(f));
    }
    if (!serving) {
        // Equal sizes mean that every port searched was refused. With 4002 refused and 4001 silent
        // it is 1 against 2, and the line for 4001 already explains the failure. For a single port
        // quiet stays empty, 0 against 1, because port_finding has reported it.
        if (quiet.size() == ports.size()) {
            report.fail(
                "gateway",
                fmt::format("nothing listens on {} ports {}", cfg.host, fmt::join(ports, ", ")),
                fmt::format("the API socket is not enabled, or the gateway is not running "
                            "/ not logged in: start IB Gateway or TWS and log in, then {} "
                            "tick \"Enable ActiveX and Socket Clients\" (builds before 10.41 "
                            "only; later builds have no such setting)",
                            kApiSettings));
        }
        co_return std::nullopt;
    }
    report.ok("gateway",
              fmt::format("{}:{} answers ({}), API version {}{}", cfg.host, serving->port,
                          port_name(serving->port), serving->serverVersion,
                          quiet.empty() ? std::string()
                                        : fmt::format("; nothing on {}", fmt::join(quiet, ", "))));
    // Returns a copy, since the probes vector ends with this coroutine.
    co_return *serving;
}

// Client id in use (326): which id nearby is free, if any.
asio::awaitable<void> report_client_id_in_use(tws::Client& ib, const Config& cfg, int port,
                                              const std::string& configPath, Report& report) {
    std::optional<int> free;
    // With clientId 7 the ids 8 to 17 are tried in turn, each by starting a session, until one
    // succeeds. A failed attempt counts as "not free" whatever its cause, so finding none does not
    // prove that all ten are taken.
    for (int id = cfg.clientId + 1; id <= cfg.clientId + kFreeIdSearch && !free; ++id) {
        try {
            co_await ib.connect(cfg.host, port, id, kSessionWait);
            free = id;
        } catch (const std::exception&) {
        }
    }
    // Lets go of the id just found, so that the bridge can take it when the trader follows the
    // remedy.
    ib.disconnect();
    report.fail("gateway", client_id_in_use_detail(cfg.clientId),
                client_id_in_use_fix("\"clientId\" in " + configPath,
                                     free ? fmt::format("{} (it is free)", *free)
                                          : std::string("a number no other program uses")));
}

// Starts the API session as the bridge would; false once the reason it did not start is
// reported.
asio::awaitable<bool> start_session(tws::Client& ib, const Config& cfg, int port,
                                    const std::string& configPath, Report& report) {
    // A read-only API may refuse a request the session start makes (the open orders) with 321.
    bool readOnlySeen = false;
    const auto watchReadOnly =
        ib.errorEvent.add([&](int, int code, std::string) { readOnlySeen |= code == kReadOnly; });
    // The error is carried out of the catch blocks because C++ allows no co_await inside a
    // handler, and the search for a free client id has to await.
    std::optional<tws::Error> refused;
    try {
        co_await ib.connect(cfg.host, port, cfg.clientId, kSessionWait);
    } catch (const tws::Error& e) {
        refused = e;
    } catch (const std::exception& e) {
        refused = tws::Error(e.what());
    }
    // The handler refers to the local readOnlySeen, so it is removed on success and failure alike
    // before this coroutine can return.
    ib.errorEvent.remove(watchReadOnly);
    if (!refused) {
        report.ok("gateway", fmt::format("API session started as client id {}", cfg.clientId));
        co_return true;
    }
    // Handled apart from other errors because a restart of the gateway is the wrong advice when
    // another program holds the id.
    if (refused->code() == kClientIdInUse) {
        co_await report_client_id_in_use(ib, cfg, port, configPath, report);
        co_return false;
    }
    report.fail("gateway", std::string("the API session did not start: ") + refused->what(),
                readOnlySeen
                    ? "the gateway answered error 321 (read-only): " + read_only_fix()
                    : "restart IB Gateway or TWS; if it persists, turn on its API log (" +
                          std::string(kApiSettings) + ", \"Create API message log file\")");
    co_return false;
}

// The account the bridge would trade, reported as paper or live; empty when there is none.
std::string check_account(const tws::Client& ib, Report& report) {
    const auto accounts = ib.managedAccounts();
    if (accounts.empty()) {
        // A warning, not a failure: check_all carries on with an empty account name, and the
        // what-if order then names no account.
        report.warn("account", "the gateway names no account",
                    "log in to IB Gateway or TWS with a user that has a trading account");
        return {};
    }
    // The first account is used for the what-if order too, so the order check speaks of the
    // account named here.
    const std::string account = accounts.front();
    const std::string others =
        accounts.size() > 1
            ? fmt::format(" (the gateway manages {} accounts; the bridge trades the first)",
                          accounts.size())
            : std::string();
    if (is_paper_account(account)) {
        report.ok("account",
                  fmt::format("{} is a paper account: practice money{}", account, others));
    } else {
        report.warn(
            "account",
            fmt::format("{} is a LIVE account: the bots will trade real money{}", account, others),
            "right only if you mean to trade real money; to practise, log IB "
            "Gateway in with Trading Mode \"Paper\"");
    }
    return account;
}

// Runs the looks in the order in which each needs the one before: a port that speaks, a session on
// it, the account, the contracts, then orders and market data. Without a port or a session it
// stops, the reason being reported already. configPath comes by value because the caller passes a
// temporary that is gone before the coroutine first runs.
asio::awaitable<void> check_all(const Config& cfg, std::string configPath,
                                const ServiceResult& service, Report& report) {
    const std::optional<Probe> serving = co_await find_gateway(cfg, configPath, report);
    if (!serving) co_return;

    auto ex = co_await asio::this_coro::executor;
    tws::Client ib(ex);
    if (!co_await start_session(ib, cfg, serving->port, configPath, report)) co_return;
    const std::string account = check_account(ib, report);

    std::vector<Resolved> watched;
    // Resolved one after another, before the order test needs a contract. Failed look-ups stay in
    // the list, so that market data can report them.
    for (const std::string& symbol : service.symbols)
        watched.push_back(co_await resolve(ib, symbol));

    co_await check_orders(ib, watched, account, report);

    // An unread watch list leaves no symbols too, so it is asked first; otherwise it would be
    // reported as "the bots watch no symbols yet".
    if (!service.watchRead) {
        report.warn("market data", "not checked: the watch list could not be read from the service",
                    "fix the service lines above, then run the check again");
    } else if (watched.empty()) {
        report.ok("market data", "the bots watch no symbols yet, nothing to check");
    } else {
        co_await check_market_data(ib, watched, report);
    }
    ib.disconnect();
}

}  // namespace

void check_gateway(const Config& cfg, const std::filesystem::path& config_path,
                   const ServiceResult& service, Report& report) {
    // Gives the coroutines a private loop and runs it on the calling thread, so this function
    // returns only when the checks are over. That is what lets check_all hold references to cfg,
    // service and report.
    asio::io_context io;
    std::exception_ptr failure;
    asio::co_spawn(
        io, [&]() { return check_all(cfg, config_path.string(), service, report); },
        [&](std::exception_ptr e) { failure = e; });
    io.run();
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            report.fail("gateway", std::string("the check itself failed: ") + e.what(),
                        "run the check again; if it keeps failing, send this output to Orvane "
                        "support");
        }
    }
}

}  // namespace orvane::check
