#include "bridge/core/http_transport.h"

#include <curl/curl.h>

#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "bridge/core/constants.h"
#include "bridge/core/logging.h"
#include "bridge/core/text.h"

namespace orvane {
namespace {

// Control characters in a header value would let the token add headers of its own; they are
// dropped rather than sent.
std::string header_safe(std::string_view value) {
    std::string out;
    for (char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != 0x7F) out += c;
    }
    return out;
}

// How every request's address is read: an address without a scheme is HTTPS, as
// CURLOPT_DEFAULT_PROTOCOL says for the easy handle. The request is made from the very handle
// this reading gave (CURLOPT_CURLU), so what was judged is what is sent.
constexpr unsigned int kUrlFlags = CURLU_DEFAULT_SCHEME;

struct UrlHandle {
    CURLU* h = curl_url();
    ~UrlHandle() { curl_url_cleanup(h); }
    UrlHandle() = default;
    UrlHandle(const UrlHandle&) = delete;
    UrlHandle& operator=(const UrlHandle&) = delete;
    CURLU* release() { return std::exchange(h, nullptr); }
};

std::string url_part(CURLU* h, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(h, part, &text, 0) != CURLUE_OK || !text) return {};
    std::string out(text);
    curl_free(text);
    return out;
}

// libcurl has already written IPv4 numbers as four decimal parts ("127.1", "0x7f000001" and
// "2130706433" all read 127.0.0.1) and put IPv6 in brackets.
bool loopback_host(std::string_view host) {
    if (ascii_lower(host) == "localhost") return true;
    asio::error_code ec;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        const auto v6 = asio::ip::make_address_v6(std::string(host.substr(1, host.size() - 2)), ec);
        return !ec && v6.is_loopback();
    }
    const auto v4 = asio::ip::make_address_v4(std::string(host), ec);
    return !ec && v4.is_loopback();
}

std::variant<ServiceAddress, std::string> read_address(CURLU* h, const std::string& url) {
    if (!h) return std::string("cannot start the HTTP client");
    if (const CURLUcode rc = curl_url_set(h, CURLUPART_URL, url.c_str(), kUrlFlags);
        rc != CURLUE_OK) {
        return "the address " + url + " cannot be used: " + curl_url_strerror(rc);
    }
    ServiceAddress address;
    address.scheme = ascii_lower(url_part(h, CURLUPART_SCHEME));
    address.host = url_part(h, CURLUPART_HOST);
    address.loopback = loopback_host(address.host);
    return address;
}

std::optional<std::string> refusal_of(const ServiceAddress& address, bool allow_plain_http) {
    if (address.scheme == "https") return std::nullopt;
    if (address.scheme != "http") {
        return "the address's scheme is " + address.scheme + ", not https: nothing was sent";
    }
    if (address.loopback || allow_plain_http) return std::nullopt;
    return "plain HTTP to " + address.host +
           " is refused: the token would travel unencrypted. Write the address with https:// "
           "in \"apiBase\" (or set \"allowPlainHttp\": true in bridge.json to send it anyway)";
}

// The token goes to the configured service only: no redirects, no protocol but HTTP(S), an
// address without a scheme taken as HTTPS, and the certificate and host name verified.
void restrict_to_service(CURL* curl) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_DEFAULT_PROTOCOL, "https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
}

// One call under way: what libcurl writes into, and the timer its coroutine waits on, which
// is cancelled once the call has ended.
struct Transfer {
    explicit Transfer(const asio::any_io_executor& executor)
        : done(executor, asio::steady_timer::time_point::max()) {}
    ~Transfer() { curl_url_cleanup(url_handle); }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    CURL* easy = nullptr;
    CURLU* url_handle = nullptr;  // the address the request goes to, as libcurl read it
    std::string url;
    std::optional<std::string> body;
    HttpReply reply;
    bool tooLarge = false;
    bool finished = false;
    char error[CURL_ERROR_SIZE] = {};
    asio::steady_timer done;
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t->reply.body.size() + n > MAX_ANSWER_BYTES) {
        t->tooLarge = true;
        return 0;  // curl stops reading the answer
    }
    t->reply.body.append(data, n);
    return n;
}

std::size_t collect_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    const std::string_view line(data, n);
    if (line.size() > 5 && ascii_lower(line.substr(0, 5)) == "date:") {
        std::string value(line.substr(5));
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
        if (const std::time_t at = curl_getdate(value.c_str(), nullptr); at != -1) {
            t->reply.date = static_cast<std::int64_t>(at);
        }
    }
    return n;
}

// A connection's socket. Asio opens and closes it for libcurl (CURLOPT_OPENSOCKETFUNCTION,
// CURLOPT_CLOSESOCKETFUNCTION), so the loop owns it for its whole life: on every system the one
// way to wait on it, and nothing is ever taken out of Asio's hands while it is in use.
struct Connection {
    explicit Connection(const asio::any_io_executor& executor) : socket(executor) {}

    asio::ip::tcp::socket socket;
    int wanted = 0;  // what libcurl waits for: CURL_POLL_IN, _OUT, _INOUT, or 0
    bool reading = false;
    bool writing = false;
    bool closed = false;
};

}  // namespace

// libcurl's multi handle on the event loop: libcurl says which sockets and which time-out it
// waits for, the loop tells it when one is ready. libcurl's callbacks only arrange waits (or open
// and close a socket); every call back into libcurl comes from a completion on the loop, never
// from inside a callback.
struct HttpTransport::Impl : std::enable_shared_from_this<Impl> {
    Impl(asio::any_io_executor executor, std::string base, std::string token,
         std::chrono::milliseconds timeout, bool allow_plain_http)
        : executor(std::move(executor)),
          base(std::move(base)),
          token(std::move(token)),
          sentToken(header_safe(this->token)),
          allowPlainHttp(allow_plain_http),
          timeoutMs(std::max<long>(1, static_cast<long>(timeout.count()))),
          timer(this->executor) {
        // Whoever logs a text that carries the token, the line shows "***" in its place.
        logging::redact_secret(this->token);
        logging::redact_secret(sentToken);
        static std::once_flag global;
        std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        // "name;" is curl's way of sending a header with an empty value.
        const std::string tokenHeader =
            sentToken.empty() ? "x-ea-token;" : "x-ea-token: " + sentToken;
        for (const std::string& h :
             {tokenHeader, std::string("content-type: application/json"),
              "user-agent: orvane-bridge/" + std::string(VERSION), std::string("Expect:")}) {
            headers = curl_slist_append(headers, h.c_str());
        }
        multi = curl_multi_init();
        if (multi) {
            curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Impl::on_socket);
            curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
            curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Impl::on_timer);
            curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
        }
    }

    ~Impl() {
        stop();
        curl_slist_free_all(headers);
    }

    static curl_socket_t on_open(void* self, curlsocktype purpose, curl_sockaddr* address) {
        auto* impl = static_cast<Impl*>(self);
        if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
        if (address->family != AF_INET && address->family != AF_INET6) return CURL_SOCKET_BAD;
        auto connection = std::make_shared<Connection>(impl->executor);
        asio::error_code ec;
        connection->socket.open(
            address->family == AF_INET ? asio::ip::tcp::v4() : asio::ip::tcp::v6(), ec);
        if (ec) return CURL_SOCKET_BAD;
        const auto fd = static_cast<curl_socket_t>(connection->socket.native_handle());
        impl->connections[fd] = std::move(connection);
        return fd;
    }

    static int on_close(void* self, curl_socket_t fd) {
        auto* impl = static_cast<Impl*>(self);
        const auto it = impl->connections.find(fd);
        if (it == impl->connections.end()) return 0;
        Connection& connection = *it->second;
        connection.closed = true;
        connection.wanted = 0;
        // The waits still pending end as aborted; they hold the connection until then.
        asio::error_code ec;
        connection.socket.close(ec);
        impl->connections.erase(it);
        return 0;
    }

    static int on_socket(CURL*, curl_socket_t fd, int what, void* self, void*) {
        auto* impl = static_cast<Impl*>(self);
        const auto it = impl->connections.find(fd);
        // Not one of ours: the loop cannot watch it, and libcurl's own time-out ends the call.
        if (it == impl->connections.end()) return 0;
        it->second->wanted = what == CURL_POLL_REMOVE ? 0 : what;
        impl->arm(fd, it->second);
        return 0;
    }

    static int on_timer(CURLM*, long ms, void* self) {
        auto* impl = static_cast<Impl*>(self);
        if (ms < 0) {
            impl->timer.cancel();
            return 0;
        }
        // libcurl gives its deadline in whole milliseconds, rounded down; woken before the
        // deadline it finds nothing due and, that deadline unchanged, asks for no new wake-up:
        // the call would hang.
        impl->timer.expires_after(std::chrono::milliseconds(ms == 0 ? 0 : ms + 1));
        impl->timer.async_wait([weak = impl->weak_from_this()](const asio::error_code& ec) {
            if (ec) return;
            if (const auto impl = weak.lock()) impl->act(CURL_SOCKET_TIMEOUT, 0);
        });
        return 0;
    }

    void arm(curl_socket_t fd, const std::shared_ptr<Connection>& c) {
        if ((c->wanted & CURL_POLL_IN) && !c->reading) {
            c->reading = true;
            wait_on(fd, c, asio::socket_base::wait_read, CURL_CSELECT_IN, &Connection::reading);
        }
        if ((c->wanted & CURL_POLL_OUT) && !c->writing) {
            c->writing = true;
            wait_on(fd, c, asio::socket_base::wait_write, CURL_CSELECT_OUT, &Connection::writing);
        }
    }

    void wait_on(curl_socket_t fd, const std::shared_ptr<Connection>& c,
                 asio::socket_base::wait_type type, int event, bool Connection::*pending) {
        // CURL_CSELECT_IN and CURL_POLL_IN share a bit, as do the OUT pair.
        c->socket.async_wait(
            type, [weak = weak_from_this(), fd, c, event, pending](const asio::error_code& ec) {
                (*c).*pending = false;
                // Closed, or libcurl has stopped waiting for this since the wait began.
                if (ec || c->closed || (c->wanted & event) == 0) return;
                const auto impl = weak.lock();
                if (!impl) return;
                impl->act(fd, event);
                if (!c->closed) impl->arm(fd, c);
            });
    }

    // Lets libcurl do the work an event allows, then ends the calls it has finished.
    void act(curl_socket_t fd, int events) {
        if (!multi) return;
        int running = 0;
        curl_multi_socket_action(multi, fd, events, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            Transfer* t = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
            const CURLcode code = message->data.result;  // the message dies with the handle
            if (t) finish(*t, code);
        }
    }

    bool start(Transfer& t) {
        if (!multi) return fail(t, CURLE_FAILED_INIT, "the HTTP client has stopped");
        // Judged before anything is sent: a refused address never sees a connection.
        UrlHandle url;
        const auto address = read_address(url.h, t.url);
        if (const auto* why = std::get_if<std::string>(&address)) {
            return fail(t, CURLE_URL_MALFORMAT, *why);
        }
        const auto& where = std::get<ServiceAddress>(address);
        if (const auto why = refusal_of(where, allowPlainHttp)) {
            return fail(t, CURLE_UNSUPPORTED_PROTOCOL, *why);
        }
        t.url_handle = url.release();
        t.easy = curl_easy_init();
        if (!t.easy) return fail(t, CURLE_FAILED_INIT, "cannot start the HTTP client");
        CURL* c = t.easy;
        curl_easy_setopt(c, CURLOPT_CURLU, t.url_handle);
        // A service on this machine is reached directly: an http_proxy from the environment
        // would otherwise receive each request, the token in it, in clear. Elsewhere the
        // environment's proxy and no_proxy settings hold.
        if (where.loopback) curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, t.error);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect_body);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &collect_header);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(c, CURLOPT_PRIVATE, &t);
        curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &Impl::on_open);
        curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, &Impl::on_close);
        curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, this);
        restrict_to_service(c);
        if (t.body) {
            curl_easy_setopt(c, CURLOPT_POST, 1L);
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(t.body->size()));
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, t.body->data());
        } else {
            curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        }
        if (curl_multi_add_handle(multi, c) != CURLM_OK) {
            curl_easy_cleanup(c);
            t.easy = nullptr;
            return fail(t, CURLE_FAILED_INIT, "cannot start the HTTP call");
        }
        running.insert(&t);
        return true;
    }

    bool fail(Transfer& t, CURLcode code, std::string text) {
        t.reply.code = code;
        t.reply.error = std::move(text);
        t.finished = true;
        return false;
    }

    void finish(Transfer& t, CURLcode code) {
        running.erase(&t);
        if (t.tooLarge) {
            t.reply.code = CURLE_WRITE_ERROR;
            t.reply.error = "answer is larger than " + std::to_string(MAX_ANSWER_BYTES) + " bytes";
        } else if (code != CURLE_OK) {
            t.reply.code = code;
            t.reply.error = t.error[0] != '\0' ? t.error : curl_easy_strerror(code);
        } else {
            curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.reply.status);
        }
        if (!t.reply.answered()) t.reply.body.clear();
        curl_multi_remove_handle(multi, t.easy);
        curl_easy_cleanup(t.easy);
        t.easy = nullptr;
        t.finished = true;
        t.done.cancel();
    }

    // A call ended before libcurl finished it: its coroutine was cancelled, or the client stops.
    void abandon(Transfer& t, std::string why) {
        running.erase(&t);
        if (t.easy) {
            if (multi) curl_multi_remove_handle(multi, t.easy);
            curl_easy_cleanup(t.easy);
            t.easy = nullptr;
        }
        t.reply = HttpReply{};
        fail(t, CURLE_ABORTED_BY_CALLBACK, std::move(why));
        t.done.cancel();
    }

    void stop() {
        if (!multi) return;
        for (Transfer* t : std::vector<Transfer*>(running.begin(), running.end())) {
            abandon(*t, "the HTTP client has stopped");
        }
        curl_multi_cleanup(multi);  // closes the kept connections, through on_close
        multi = nullptr;
        for (auto& [fd, c] : connections) {
            c->closed = true;
            asio::error_code ec;
            c->socket.close(ec);
        }
        connections.clear();
        timer.cancel();
    }

    asio::any_io_executor executor;
    std::string base;
    std::string token;
    std::string sentToken;  // the token as the header carries it
    bool allowPlainHttp;
    long timeoutMs;
    curl_slist* headers = nullptr;
    CURLM* multi = nullptr;
    asio::steady_timer timer;
    std::unordered_map<curl_socket_t, std::shared_ptr<Connection>> connections;
    std::unordered_set<Transfer*> running;
};

HttpTransport::HttpTransport(asio::any_io_executor executor, std::string base, std::string token,
                             std::chrono::milliseconds timeout, bool allow_plain_http)
    : impl_(std::make_shared<Impl>(std::move(executor), std::move(base), std::move(token), timeout,
                                   allow_plain_http)) {}

HttpTransport::~HttpTransport() {
    impl_->stop();
}

void HttpTransport::shutdown() {
    impl_->stop();
}

bool HttpTransport::token_altered() const noexcept {
    return impl_->sentToken != impl_->token;
}

std::string HttpTransport::redact(std::string text) const {
    for (const std::string* token : {&impl_->token, &impl_->sentToken}) {
        if (token->empty()) continue;
        for (auto at = text.find(*token); at != std::string::npos; at = text.find(*token, at + 3)) {
            text.replace(at, token->size(), "***");
        }
    }
    return text;
}

asio::awaitable<HttpReply> HttpTransport::get(std::string path) {
    return perform(std::move(path), std::nullopt);
}

asio::awaitable<HttpReply> HttpTransport::post(std::string path, std::string body) {
    return perform(std::move(path), std::move(body));
}

asio::awaitable<HttpReply> HttpTransport::perform(std::string path,
                                                  std::optional<std::string> body) {
    const std::shared_ptr<Impl> impl = impl_;
    Transfer t(impl->executor);
    t.url = service_url(impl->base, path);
    t.body = std::move(body);
    if (impl->start(t)) {
        // Whatever ends this coroutine early (a cancelled wait, the loop dropping it) takes the
        // call out of libcurl's hands, which still point into `t`.
        struct Abandon {
            Impl& impl;
            Transfer& t;
            ~Abandon() {
                if (!t.finished) impl.abandon(t, "cancelled");
            }
        } abandon{*impl, t};
        asio::error_code ec;
        co_await t.done.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (!t.finished) impl->abandon(t, "cancelled");
    }
    t.reply.error = redact(std::move(t.reply.error));
    co_return std::move(t.reply);
}

std::string service_url(std::string_view base, std::string_view path) {
    return std::string(base) + "/ib/bridge" + std::string(path);
}

std::variant<ServiceAddress, std::string> read_service_address(const std::string& url) {
    UrlHandle h;
    return read_address(h.h, url);
}

std::optional<std::string> service_address_refusal(const std::string& url, bool allow_plain_http) {
    const auto address = read_service_address(url);
    if (const auto* why = std::get_if<std::string>(&address)) return *why;
    return refusal_of(std::get<ServiceAddress>(address), allow_plain_http);
}

}  // namespace orvane
