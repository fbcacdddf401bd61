// Command to wire: the time from the service answering a poll with an OPEN to the gateway
// receiving its placeOrder frame, for a contract the bridge has already resolved.
//
//   command_latency [--bridge PATH] [--commands N]
//
// The built orvane-bridge runs as its own process against an in-process paper gateway and an
// in-process service stand-in. The stand-in notes the moment it has built the poll answer that
// hands out the command (just before it is written to the socket); a relay on loopback between
// the bridge and the gateway notes the moment the placeOrder frame's bytes arrive, before passing
// them on. Both are read on this process's steady clock. One warm-up OPEN resolves the contract
// first; then N (default 50) commands, one at a time, alternately BUY and SELL 1 at market.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "paper/gateway.h"
#include "standin/server.h"
#include "standin/standin.h"
#include "tws/codec/frame.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

// Passes bytes between the bridge and the gateway, noting when each placeOrder frame from the
// bridge arrives. One connection at a time (the bridge keeps one).
class Relay {
  public:
    explicit Relay(int gatewayPort) : gatewayPort_(gatewayPort) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener_, 4) != 0) {
            throw std::runtime_error("relay: cannot listen");
        }
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~Relay() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return port_; }

    // The first placeOrder seen at or after `since`, waiting up to `wait` for it.
    std::optional<Clock::time_point> place_order_after(Clock::time_point since,
                                                       std::chrono::milliseconds wait) {
        const auto deadline = Clock::now() + wait;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                for (const auto t : placed_) {
                    if (t >= since) return t;
                }
            }
            if (Clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

  private:
    void run() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const int gateway = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(gatewayPort_));
            if (::connect(gateway, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(client);
                ::close(gateway);
                continue;
            }
            const int one = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ::setsockopt(gateway, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            pump(client, gateway);
            ::close(client);
            ::close(gateway);
        }
    }

    void pump(int client, int gateway) {
        tws::FrameReader frames;
        std::size_t greeting = 4;  // "API\0", then length-prefixed frames
        char buf[65536];
        while (!stop_) {
            pollfd p[2] = {{client, POLLIN, 0}, {gateway, POLLIN, 0}};
            if (::poll(p, 2, 200) <= 0) continue;
            if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::read(client, buf, sizeof buf);
                const auto now = Clock::now();
                if (n <= 0) return;
                std::string_view bytes(buf, static_cast<std::size_t>(n));
                const std::size_t skip = std::min(greeting, bytes.size());
                greeting -= skip;
                frames.feed(bytes.substr(skip));
                for (auto f = frames.next(); f.status == tws::FrameReader::Status::frame;
                     f = frames.next()) {
                    if (f.payload.starts_with(std::string_view("3\0", 2))) {
                        std::lock_guard lock(mutex_);
                        placed_.push_back(now);
                    }
                }
                if (!send_all(gateway, buf, static_cast<std::size_t>(n))) return;
            }
            if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::read(gateway, buf, sizeof buf);
                if (n <= 0) return;
                if (!send_all(client, buf, static_cast<std::size_t>(n))) return;
            }
        }
    }

    static bool send_all(int fd, const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    int gatewayPort_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Clock::time_point> placed_;
};

// The front quarterly month's micro E-mini, as the paper gateway lists it today (rolled a little
// before expiry as traders do).
std::string front_micro() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    ::gmtime_r(&now, &t);
    int year = t.tm_year + 1900, month = t.tm_mon + 1, q = (month + 2) / 3;
    if ((month % 3 != 0 || t.tm_mday > 12) && month % 3 == 0) ++q;
    if (q > 4) q = 1, ++year;
    return std::string("MES") + "HMUZ"[q - 1] + std::to_string(year % 10);
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::string bridgePath =
        (std::filesystem::path(argv[0]).parent_path() / "orvane-bridge").string();
    int commands = 50;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--bridge") bridgePath = argv[i + 1];
        if (std::string(argv[i]) == "--commands") commands = std::stoi(argv[i + 1]);
    }
    spdlog::set_level(spdlog::level::warn);

    paper::Gateway gateway(paper::GatewayOptions{});
    gateway.start();
    Relay relay(gateway.port());

    const std::string token = "latency-probe-token-0123456789";
    orvane::standin::Standin standin(token);
    std::atomic<bool> pending{false};
    std::atomic<long long> takenAt{0};
    orvane::standin::HttpServer server(standin);
    const int servicePort = server.bind(0);
    server.on_request([&](const std::string&, const std::string& path, int) {
        // Called once the answer is built, just before it is written: the poll that took the
        // queued command is the one after which the queue is empty.
        if (path == "/ib/bridge/poll" && pending && standin.queued().empty()) {
            takenAt = Clock::now().time_since_epoch().count();
            pending = false;
        }
    });
    server.start();

    const std::string symbol = front_micro();
    standin.set_watch(Json{{"symbols", Json::array({symbol})}, {"underlyings", Json::array()}});

    const auto dir =
        std::filesystem::temp_directory_path() / ("orvane-latency-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto config = dir / "bridge.json";
    std::ofstream(config) << Json{
        {"apiBase", "http://127.0.0.1:" + std::to_string(servicePort)},
        {"token", token},
        {"host", "127.0.0.1"},
        {"port", relay.port()},
        {"clientId", 17}}.dump();
    std::filesystem::permissions(
        config, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string log = (dir / "bridge.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string configText = config.string();
    std::vector<char*> args = {bridgePath.data(), const_cast<char*>("--config"),
                               const_cast<char*>(configText.c_str()), nullptr};
    pid_t bridge = 0;
    if (posix_spawn(&bridge, bridgePath.c_str(), &actions, nullptr, args.data(), environ) != 0) {
        std::fprintf(stderr, "command_latency: cannot start %s\n", bridgePath.c_str());
        return 1;
    }
    std::printf("command_latency: bridge %d (log %s), %d commands on %s\n", bridge, log.c_str(),
                commands, symbol.c_str());
    std::fflush(stdout);

    auto stop = [&](int code) {
        ::kill(bridge, SIGINT);
        int status = 0;
        ::waitpid(bridge, &status, 0);
        server.stop();
        gateway.stop();
        return code;
    };

    // One command: queued, taken by a poll, placed at the gateway, reported to the service.
    auto run_one =
        [&](const std::string& id,
            const std::string& side) -> std::optional<std::pair<Clock::duration, Clock::duration>> {
        const std::size_t since = standin.record().next_index();
        const auto queuedAt = Clock::now();
        pending = true;
        standin.enqueue(Json{{"_id", id},
                             {"command", "OPEN"},
                             {"params", {{"symbol", symbol}, {"side", side}, {"quantity", 1}}}});
        const auto placed = relay.place_order_after(queuedAt, std::chrono::seconds(30));
        if (!placed || pending) return std::nullopt;
        const Clock::time_point taken{Clock::duration(takenAt.load())};
        // The next command goes out only once this one is reported (its fill awaited).
        for (auto next = since; Clock::now() - queuedAt < std::chrono::seconds(40);) {
            const auto slice =
                standin.record().read(next, "/report", std::chrono::milliseconds(500));
            next = slice.next;
            for (const auto& e : slice.entries) {
                if (e.dump().find("\"" + id + "\"") != std::string::npos) {
                    return std::make_pair(*placed - taken, taken - queuedAt);
                }
            }
        }
        return std::make_pair(*placed - taken, taken - queuedAt);
    };

    // Warm-up: the bridge connects, and its first OPEN resolves and caches the contract.
    const auto start = Clock::now();
    for (;;) {
        if (gateway.connection_count() > 0 && standin.record().next_index() > 2) break;
        if (Clock::now() - start > std::chrono::seconds(60)) {
            std::fprintf(stderr, "command_latency: the bridge did not connect in 60 s\n");
            return stop(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!run_one("lat-warmup", "BUY")) {
        std::fprintf(stderr, "command_latency: the warm-up OPEN never reached the gateway\n");
        return stop(1);
    }

    std::vector<double> wire, cadence;
    for (int i = 0; i < commands; ++i) {
        const auto r = run_one("lat-" + std::to_string(i), i % 2 ? "BUY" : "SELL");
        if (!r) {
            std::fprintf(stderr, "command_latency: command %d never reached the gateway\n", i);
            return stop(1);
        }
        wire.push_back(ms(r->first));
        cadence.push_back(ms(r->second));
    }
    auto report = [](const char* what, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        double sum = 0;
        for (double x : v) sum += x;
        std::printf(
            "%-34s median %8.3f ms  p90 %8.3f ms  worst %8.3f ms  best %8.3f ms  mean %8.3f ms\n",
            what, v[v.size() / 2], v[v.size() * 9 / 10], v.back(), v.front(),
            sum / static_cast<double>(v.size()));
    };
    std::printf("over %d OPEN commands (contract cached):\n", commands);
    report("poll answer -> placeOrder at gateway", wire);
    report("queued -> taken by a poll", cadence);
    return stop(0);
}
