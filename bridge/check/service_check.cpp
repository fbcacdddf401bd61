// The service lines of the checklist: one GET of the watch list, which the service answers
// without changing anything, tells whether the service is reachable, whether it takes the
// token, what its clock says and which symbols the bots watch.

#include <curl/curl.h>
#include <fmt/format.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>

#include "bridge/check/check.h"
#include "bridge/core/api.h"
#include "bridge/core/constants.h"
#include "bridge/core/http_transport.h"
#include "bridge/core/text.h"

namespace orvane::check {

namespace {

constexpr const char* kSubject = "service";
// Starting allowance for the clock comparison; check_service widens it by half the round trip and
// one more second before it warns.
constexpr double kClockToleranceSec = 5.0;  // the Date header has whole seconds

// Pairs the reply with wall-clock readings taken just before and just after the call, since the
// clock check needs both ends of the wait to place the service's Date between them.
struct Exchange {
    HttpReply reply;
    double sentAt = 0.0;
    double answeredAt = 0.0;
};

// Reads the system clock and not a steady one, because the result is compared with the Date header
// and so must count from the same epoch. The fraction is kept so that a short round trip can still
// be halved.
double now_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// One GET of the watch list through the bridge's own transport, so the check sends exactly the
// headers and follows exactly the rules of the bridge's calls, with the time limit of each.
Exchange get_watch(const Config& cfg) {
    // Declared before the transport, which holds an executor of this context: locals are destroyed
    // in reverse order, so the context outlives its user.
    asio::io_context io;
    HttpTransport transport(io.get_executor(), cfg.apiBase, cfg.token,
                            std::chrono::milliseconds(static_cast<long>(HTTP_TIMEOUT_SEC * 1000)),
                            cfg.allowPlainHttp);
    Exchange ex;
    ex.sentAt = now_seconds();
    // co_spawn only queues the call. Nothing is sent until io.run(), which blocks this thread
    // until the work is done, so the future is ready by the time get() is called; get() also
    // rethrows whatever the coroutine threw.
    auto reply = asio::co_spawn(io, transport.get("/watch"), asio::use_future);
    io.run();
    ex.reply = reply.get();
    ex.answeredAt = now_seconds();
    return ex;
}

// How the token travels, in the scheme libcurl reads from the address.
std::string transport_words(const ServiceAddress& address) {
    if (address.scheme == "https") return "https (TLS)";
    if (address.loopback) return "plain http on this machine (" + address.host + ")";
    return "plain http to " + address.host;
}

// Groups the curl codes for a failed handshake or certificate, because their remedy (date, CA
// certificates, an inspecting proxy) differs from that of a plain network failure. A code not
// listed falls through to check_service's other branches.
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

// A token of 12 characters or more shows its last 4, so at most a third of it appears:
// "abcdefghijkl" gives "12 characters, ending ...ijkl". With 11 characters only the length is
// given.
std::string token_hint(const std::string& token) {
    // Enough to tell two tokens apart and to see one cut short; never the token itself.
    const std::string tail = token.size() >= 12 ? token.substr(token.size() - 4) : "";
    return tail.empty() ? fmt::format("{} characters", token.size())
                        : fmt::format("{} characters, ending ...{}", token.size(), tail);
}

// Fills in the result without adding a checklist line. A body that does not parse, is JSON null or
// is not an object leaves the result untouched, so watchRead tells an unread answer from a list
// that is merely empty.
void read_watch(const std::string& body, ServiceResult& result) {
    std::optional<nlohmann::ordered_json> parsed;
    try {
        parsed = parse_service_answer(body);
    } catch (const std::exception&) {
        return;
    }
    if (!parsed || !parsed->is_object()) return;
    const nlohmann::ordered_json& answer = *parsed;
    // Set before the symbols are looked at: an answer of {} counts as read, with no symbols.
    result.watchRead = true;
    const auto it = answer.find("symbols");
    if (it == answer.end() || !it->is_array()) return;
    for (const auto& s : *it) {
        // An element that is not a string is kept as its JSON text, so 123 becomes "123" and does
        // not end the loop or throw.
        std::string symbol = s.is_string() ? s.get<std::string>() : s.dump();
        // Raises ASCII letters only, whatever the locale, so "esz6" becomes "ESZ6" and the bytes
        // of other UTF-8 characters stay as they are. Order and duplicates are kept; empty names
        // are dropped.
        for (char& c : symbol) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        if (!symbol.empty()) result.symbols.push_back(symbol);
    }
}

// The address as the transport reads it: a FAIL line when the bridge would refuse it, a warn
// line when plain HTTP leaves this machine because the settings allow it.
std::optional<ServiceAddress> check_address(const Config& cfg,
                                            const std::filesystem::path& config_path,
                                            Report& report) {
    // Judges the full address of the call that get_watch makes, not the bare setting.
    const std::string url = service_url(cfg.apiBase, "/watch");
    const auto read = read_service_address(url);
    // The variant holds a string when the address could not be read; that string is the reason and
    // becomes the finding. Past this point the std::get below cannot throw.
    if (const auto* why = std::get_if<std::string>(&read)) {
        report.fail(
            kSubject, *why,
            "write the service's https:// address in \"apiBase\" of " + config_path.string());
        return std::nullopt;
    }
    const ServiceAddress& address = std::get<ServiceAddress>(read);
    // Refusal is tested before the warning below, so an address gets one line or the other, not
    // both. For plain http the finding spells out the risk to the token; for another scheme it
    // passes on the refusal's own words.
    if (const auto refusal = service_address_refusal(url, cfg.allowPlainHttp)) {
        report.fail(kSubject,
                    address.scheme != "http"
                        ? cfg.apiBase + ": " + *refusal
                        : cfg.apiBase + " is " + transport_words(address) +
                              ": the token would travel unencrypted, so the bridge refuses it",
                    "write the address with https:// in \"apiBase\" of " + config_path.string());
        return std::nullopt;
    }
    // Plain http to this machine itself passes without a line, as the token does not leave it.
    if (address.scheme == "http" && !address.loopback) {
        report.warn(kSubject,
                    cfg.apiBase + " is " + transport_words(address) +
                        ", allowed by \"allowPlainHttp\": anyone on the way can read the token",
                    "write the address with https:// in \"apiBase\" and remove "
                    "\"allowPlainHttp\" from " +
                        config_path.string());
    }

    return address;
}

}  // namespace

// Works from the outside in: address, connection, HTTP status, clock, watch list. The first
// failure ends the check, since the later steps would have nothing to judge, and the result comes
// back as filled so far. The order also matters for the token: no request goes out until
// check_address has accepted where it would go.
ServiceResult check_service(const Config& cfg, const std::filesystem::path& config_path,
                            Report& report) {
    ServiceResult result;
    const auto judged = check_address(cfg, config_path, report);
    if (!judged) return result;
    const ServiceAddress& address = *judged;
    const std::string& host = address.host;

    const Exchange ex = get_watch(cfg);
    const HttpReply& r = ex.reply;
    // The curl code comes before the status, because a status means something only once an answer
    // has arrived.
    if (r.code != CURLE_OK) {
        if (tls_failure(static_cast<CURLcode>(r.code))) {
            report.fail(kSubject,
                        fmt::format("no secure (TLS) connection to {}: {}", host, r.error),
                        "check that this machine's date and time are right and that the system's "
                        "CA certificates are installed (package ca-certificates); a proxy or "
                        "antivirus that inspects HTTPS also breaks it");
        } else if (r.code == CURLE_COULDNT_RESOLVE_HOST) {
            report.fail(kSubject, fmt::format("cannot find the host {}: {}", host, r.error),
                        "check the internet connection and \"apiBase\" in " + config_path.string());
        } else {
            report.fail(kSubject, fmt::format("{} not reachable: {}", cfg.apiBase, r.error),
                        "check the internet connection, a firewall that may block the bridge, "
                        "and \"apiBase\" in " +
                            config_path.string());
        }
        return result;
    }

    const std::string how = transport_words(address);
    // Handled apart from other error statuses: a 401 proves the service was reached, so
    // reachability gets its ok line and only the token fails.
    if (r.status == 401) {
        report.ok(kSubject, fmt::format("{} reachable over {}", cfg.apiBase, how));
        report.fail("token",
                    fmt::format("the service refused the token in bridge.json ({}): HTTP 401",
                                token_hint(cfg.token)),
                    "copy the token again from Orvane (Brokers -> Interactive Brokers), paste it "
                    "as \"token\" in " +
                        config_path.string() + " and restart the bridge");
        return result;
    }
    // Statuses such as 403 or 500 end here with tokenAccepted not set, as they do not show that
    // the token was taken.
    if (r.status >= 400 || r.status < 200) {
        report.fail(kSubject, fmt::format("{} answered HTTP {}", cfg.apiBase, r.status),
                    "check \"apiBase\" in " + config_path.string() +
                        "; if it is right, the service has trouble: try again in a few minutes");
        return result;
    }
    result.tokenAccepted = true;
    report.ok(kSubject, fmt::format("{} reachable over {}", cfg.apiBase, how));
    report.ok("token", fmt::format("accepted by the service ({})", token_hint(cfg.token)));

    if (r.date) {
        // The service stamped its Date somewhere between the request and the answer.
        const double here = (ex.sentAt + ex.answeredAt) / 2.0;
        // Positive when this machine is ahead of the service, negative when it is behind; the
        // warning prints the size and puts the sign into words.
        const double off = here - static_cast<double>(*r.date);
        // The midpoint can miss the moment of stamping by half the round trip, so a slow answer
        // earns more room. Sent at 100 and answered at 102, here is 101 and allowed is 5 + 1 + 1 =
        // 7: a Date of 95 is 6 off and passes, a Date of 93 is 8 off and warns "8 s ahead of".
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

    // Comes last and cannot undo the findings above: if the body is unreadable, tokenAccepted
    // stays true and watchRead is simply not set.
    read_watch(r.body, result);
    return result;
}

}  // namespace orvane::check
