#include "standin/server.h"

#include <httplib.h>

#include <atomic>
#include <ctime>
#include <stdexcept>
#include <thread>

#include "standin/local_guard.h"

namespace orvane::standin {
namespace {

// Enough workers that kept-alive connections of the bridge, tests and a developer's curl never
// queue behind a long delayed answer.
constexpr std::size_t kWorkerThreads = 32;
constexpr std::chrono::milliseconds kStopPollEvery{5};
// Requests one kept-alive connection serves before the stand-in closes it, as a production web
// front does (nginx's default); the library's own default of 5 had the bridge open a new
// connection every ten seconds, which no real service makes it do.
constexpr std::size_t kKeepAliveRequests = 1000;

bool is_library_header(const std::string& name) {
    // httplib adds the peer's and its own address as if they were request headers.
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The parameters of the request's address only: httplib also files the fields of a
// form-encoded body under params, which would show a body as a query.
NameValues query_params(const std::string& target) {
    NameValues out;
    const auto mark = target.find('?');
    if (mark == std::string::npos) return out;
    std::string_view query = std::string_view(target).substr(mark + 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        if (!pair.empty()) {
            const auto eq = pair.find('=');
            out.emplace_back(
                percent_decode(pair.substr(0, eq)),
                eq == std::string_view::npos ? "" : percent_decode(pair.substr(eq + 1)));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return out;
}

Incoming to_incoming(const httplib::Request& req) {
    Incoming in;
    in.method = req.method;
    in.path = req.path;
    in.params = query_params(req.target);
    for (const auto& [name, value] : req.headers) {
        if (!is_library_header(name)) in.headers.emplace_back(name, value);
    }
    in.body = req.body;
    return in;
}

// The Date header every origin server with a clock sends; the bridge's self-check compares
// this machine's clock with it.
std::string http_date_now() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return std::string(text, n);
}

void write_reply(const Reply& reply, httplib::Response& res) {
    res.status = reply.status;
    res.set_header("Date", http_date_now());
    if (reply.status != 204) res.set_content(reply.body, reply.content_type.c_str());
}

}  // namespace

struct HttpServer::Impl {
    explicit Impl(Standin& s) : standin(s) {}

    Standin& standin;
    httplib::Server server;
    int port = -1;
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> run_entered{false};
    std::atomic<bool> run_finished{false};
    std::thread thread;
    std::function<void(const std::string&, const std::string&, int)> log;
};

HttpServer::HttpServer(Standin& standin) : impl_(std::make_unique<Impl>(standin)) {
    Impl& impl = *impl_;
    impl.server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    // An answer's head and body go out as two writes: without this the body waits for the
    // client's delayed acknowledgement of the head (40 ms on Linux), as no real service does.
    impl.server.set_tcp_nodelay(true);
    impl.server.set_keep_alive_max_count(kKeepAliveRequests);
    // The service's own endpoints answer as the real service would, whatever a test sends.
    guard_local_requests(impl.server,
                         [](const httplib::Request& req) { return is_control_path(req.path); });

    httplib::Server::Handler handler = [&impl](const httplib::Request& req,
                                               httplib::Response& res) {
        const Incoming in = to_incoming(req);
        if (is_control_path(in.path)) {
            write_reply(impl.standin.handle_control(in), res);
            return;
        }
        const Standin::Plan plan = impl.standin.receive(in);
        impl.standin.pause(plan.delay);
        const Reply reply = impl.standin.answer(plan);
        write_reply(reply, res);
        if (impl.log) impl.log(in.method, in.path, reply.status);
    };
    impl.server.Get(".*", handler);
    impl.server.Post(".*", handler);
    impl.server.Put(".*", handler);
    impl.server.Patch(".*", handler);
    impl.server.Delete(".*", handler);
    impl.server.Options(".*", handler);
    impl.server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
            std::string what = "internal error";
            try {
                std::rethrow_exception(ep);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            res.status = 500;
            res.set_content(dump_line(Json{{"error", what}}), "application/json");
        });
}

HttpServer::~HttpServer() {
    stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

int HttpServer::bind(int port) {
    const int bound = port == 0 ? impl_->server.bind_to_any_port(kHost)
                                : (impl_->server.bind_to_port(kHost, port) ? port : -1);
    if (bound <= 0) {
        throw std::runtime_error("cannot listen on " + std::string(kHost) + ":" +
                                 std::to_string(port));
    }
    impl_->port = bound;
    return bound;
}

int HttpServer::port() const {
    return impl_->port;
}

void HttpServer::run() {
    Impl& impl = *impl_;
    // Paired with stop(): either run() sees the request, or stop() sees run() under way and
    // waits for the listener, since httplib's stop() does nothing before listening begins.
    impl.run_entered = true;
    if (!impl.stop_requested) impl.server.listen_after_bind();
    impl.run_finished = true;
}

void HttpServer::start() {
    impl_->thread = std::thread([this] { run(); });
}

void HttpServer::stop() {
    Impl& impl = *impl_;
    impl.stop_requested = true;
    impl.standin.shutdown();
    if (!impl.run_entered) return;
    while (!impl.run_finished) {
        if (impl.server.is_running()) {
            impl.server.stop();
            return;
        }
        std::this_thread::sleep_for(kStopPollEvery);
    }
}

void HttpServer::on_request(std::function<void(const std::string&, const std::string&, int)> log) {
    impl_->log = std::move(log);
}

}  // namespace orvane::standin
