// The service lines of the checklist: one GET of the watch list, which the service answers
// without changing anything, tells whether the service is reachable, whether it takes the
// token, what its clock says and which symbols the bots watch.

#include <curl/curl.h>
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>

#include "bridge/check/check.h"
#include "bridge/core/constants.h"
#include "bridge/core/service_transport.h"

namespace orvane::check {

namespace {

constexpr const char* kSubject = "service";
constexpr long kTimeoutMs = 15000;          // as long as the bridge gives any service call
constexpr double kClockToleranceSec = 5.0;  // the Date header has whole seconds
// 8 * 1,048,576 = 8,388,608 bytes, the same cap Api puts on its answers.
constexpr std::size_t kMaxAnswerBytes = std::size_t{8} << 20;

// What one request brought back. The status stays 0 unless code is CURLE_OK, and error is filled
// only when it is not. The two times are seconds since the epoch, so they can be compared with
// date directly.
struct Exchange {
    CURLcode code = CURLE_OK;
    std::string error;
    long status = 0;
    std::string body;
    std::optional<std::time_t> date;  // the answer's Date header
    double sentAt = 0.0;
    double answeredAt = 0.0;
};

// Wall clock rather than a steady clock, because the result is compared with the service's Date.
double now_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const std::size_t n = size * count;
    // Taking fewer bytes than curl offered makes it abort the transfer with a write error, so an
    // oversized answer reaches check_service as a failed exchange.
    if (body->size() + n > kMaxAnswerBytes) return 0;
    body->append(data, n);
    return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    // Curl hands over one header line at a time without a terminating zero, so the length has to
    // come from n.
    std::string line(data, n);
    if (line.size() > 5 && (line.compare(0, 5, "Date:") == 0 || line.compare(0, 5, "date:") == 0)) {
        std::string value = line.substr(5);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
        const std::time_t t = curl_getdate(value.c_str(), nullptr);
        // An unreadable date gives -1 and leaves the field unset, and check_service then skips the
        // clock comparison.
        if (t != -1) ex->date = t;
    }
    // Every header line is reported as fully taken, wanted or not, since any other count would
    // abort the transfer.
    return n;
}

Exchange get_watch(const Config& cfg) {
    Exchange ex;
    // A function-local static runs the global setup once, on the first call, and keeps its outcome
    // for later ones.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    CURL* curl = ready ? curl_easy_init() : nullptr;
    if (!curl) {
        ex.code = CURLE_FAILED_INIT;
        ex.error = "cannot start the HTTP client";
        return ex;
    }
    // Starts empty so that a failure for which curl writes no text can be told apart below.
    char error[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    // The same headers as every bridge request; control characters never reach a header.
    std::string token;
    for (char c : cfg.token) {
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) token += c;
    }
    headers = curl_slist_append(headers, ("x-ea-token: " + token).c_str());
    headers = curl_slist_append(headers, "content-type: application/json");
    headers =
        curl_slist_append(headers, ("user-agent: orvane-bridge/" + std::string(VERSION)).c_str());
    // Has to name the same service root as Api::send, which also appends /ib/bridge to the
    // configured address.
    const std::string url = cfg.apiBase + "/ib/bridge/watch";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    // This limit covers the whole transfer including the connect phase, so the two limits do not
    // add up to 30 seconds.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ex.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ex);
    // As the bridge itself: the token goes to the configured service only.
    restrict_to_service(curl);
    // Both stamps sit tightly around the transfer, because the clock check takes its midpoint and
    // half its length as the uncertainty.
    ex.sentAt = now_seconds();
    ex.code = curl_easy_perform(curl);
    ex.answeredAt = now_seconds();
    if (ex.code != CURLE_OK) {
        // Copied into a string here, as the buffer ends with this function.
        ex.error = error[0] != '\0' ? error : curl_easy_strerror(ex.code);
    } else {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &ex.status);
    }
    // Curl does not copy the header list, so it may be freed only once the transfer is over.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return ex;
}

std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The host of an address, without scheme, user, port or path.
std::string host_of(const std::string& base) {
    std::string rest = base;
    if (const auto p = rest.find("://"); p != std::string::npos) rest = rest.substr(p + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
    // An IPv6 literal contains colons itself, so it is cut after its bracket: "[::1]:8080" gives
    // "[::1]".
    if (rest.starts_with('[')) return lower(rest.substr(0, rest.find(']') + 1));
    return lower(rest.substr(0, rest.find(':')));
}

bool on_this_machine(const std::string& host) {
    return host == "localhost" || host == "[::1]" || host.starts_with("127.");
}

// The scheme is compared without regard to case. An address with no scheme is not plain HTTP,
// since restrict_to_service makes https the default.
bool plain_http(const std::string& base) {
    return lower(base).starts_with("http://");
}

// Separates certificate and handshake trouble from other failures, because its remedy is about the
// clock and CA certificates rather than the network.
bool tls_failure(CURLcode code) {
    switch (code) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            return true;
        default:
            return false;
    }
}

std::string token_hint(const std::string& token) {
    // Enough to tell two tokens apart and to see one cut short; never the token itself.
    const std::string tail = token.size() >= 12 ? token.substr(token.size() - 4) : "";
    // A token of 12 characters shows its last four; one of 11 shows only its length.
    return tail.empty() ? fmt::format("{} characters", token.size())
                        : fmt::format("{} characters, ending ...{}", token.size(), tail);
}

void read_watch(const std::string& body, ServiceResult& result) {
    // With exceptions turned off, a body that is not JSON yields a discarded value, which is not
    // an object, so the result stays untouched.
    const auto answer = nlohmann::json::parse(body, nullptr, false);
    if (!answer.is_object()) return;
    // Set before the symbols are looked at, so an object without a symbols array counts as read
    // with nothing watched.
    result.watchRead = true;
    const auto it = answer.find("symbols");
    if (it == answer.end() || !it->is_array()) return;
    for (const auto& s : *it) {
        // An entry that is not a string is kept as its JSON text, so the number 42 becomes "42".
        std::string symbol = s.is_string() ? s.get<std::string>() : s.dump();
        for (char& c : symbol) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        if (!symbol.empty()) result.symbols.push_back(symbol);
    }
}

}  // namespace

ServiceResult check_service(const Config& cfg, const std::filesystem::path& config_path,
                            Report& report) {
    ServiceResult result;
    const std::string host = host_of(cfg.apiBase);
    const bool local = on_this_machine(host);
    // Must come before get_watch, which sends the token. Plain HTTP is accepted only when the host
    // is this machine.
    if (plain_http(cfg.apiBase) && !local) {
        report.fail(kSubject, cfg.apiBase + " is plain HTTP: the token would travel unencrypted",
                    "write the address with https:// in \"apiBase\" of " + config_path.string());
        return result;
    }

    const Exchange ex = get_watch(cfg);
    if (ex.code != CURLE_OK) {
        if (tls_failure(ex.code)) {
            report.fail(kSubject,
                        fmt::format("no secure (TLS) connection to {}: {}", host, ex.error),
                        "check that this machine's date and time are right and that the system's "
                        "CA certificates are installed (package ca-certificates); a proxy or "
                        "antivirus that inspects HTTPS also breaks it");
        } else if (ex.code == CURLE_COULDNT_RESOLVE_HOST) {
            report.fail(kSubject, fmt::format("cannot find the host {}: {}", host, ex.error),
                        "check the internet connection and \"apiBase\" in " + config_path.string());
        } else {
            report.fail(kSubject, fmt::format("{} not reachable: {}", cfg.apiBase, ex.error),
                        "check the internet connection, a firewall that may block the bridge, "
                        "and \"apiBase\" in " +
                            config_path.string());
        }
        return result;
    }

    const std::string how = plain_http(cfg.apiBase) ? "plain HTTP on this machine" : "TLS";
    // A 401 still proves the connection works, so the service gets an ok line and the token the
    // failure.
    if (ex.status == 401) {
        report.ok(kSubject, fmt::format("{} reachable over {}", cfg.apiBase, how));
        report.fail("token",
                    fmt::format("the service refused the token in bridge.json ({}): HTTP 401",
                                token_hint(cfg.token)),
                    "copy the token again from Orvane (Brokers -> Interactive Brokers), paste it "
                    "as \"token\" in " +
                        config_path.string() + " and restart the bridge");
        return result;
    }
    if (ex.status >= 400 || ex.status < 200) {
        report.fail(kSubject, fmt::format("{} answered HTTP {}", cfg.apiBase, ex.status),
                    "check \"apiBase\" in " + config_path.string() +
                        "; if it is right, the service has trouble: try again in a few minutes");
        return result;
    }
    result.tokenAccepted = true;
    report.ok(kSubject, fmt::format("{} reachable over {}", cfg.apiBase, how));
    report.ok("token", fmt::format("accepted by the service ({})", token_hint(cfg.token)));

    if (ex.date) {
        // The service stamped its Date somewhere between the request and the answer.
        const double here = (ex.sentAt + ex.answeredAt) / 2.0;
        const double off = here - static_cast<double>(*ex.date);
        // The midpoint can miss the moment of stamping by half the round trip, so a slow answer
        // widens the limit. Sent at 100 and answered at 104, here is 102 and the limit 5 + 2 + 1 =
        // 8: a Date of 95 is off by 7 and passes, one of 93 is off by 9 and warns.
        const double allowed = kClockToleranceSec + (ex.answeredAt - ex.sentAt) / 2.0 + 1.0;
        if (std::abs(off) > allowed) {
            report.warn("clock",
                        fmt::format("this machine's clock is {:.0f} s {} the service's",
                                    std::abs(off), off > 0 ? "ahead of" : "behind"),
                        "turn on automatic time (Linux: timedatectl set-ntp true; Windows: "
                        "Settings > Time & language > Set time automatically)");
        } else {
            report.ok("clock", "within a few seconds of the service's");
        }
    } else {
        report.warn("clock", "the service sent no Date header, so the clock was not compared",
                    "make sure automatic time is on (timedatectl set-ntp true)");
    }

    // Reached even when the clock line is a warning. It adds no line to the report; what it finds
    // goes to the caller in result.
    read_watch(ex.body, result);
    return result;
}

}  // namespace orvane::check
