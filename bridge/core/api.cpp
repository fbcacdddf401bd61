#include "bridge/core/api.h"

#include <curl/curl.h>

#include <mutex>
#include <stdexcept>

#include "bridge/core/json_text.h"
#include "bridge/core/logging.h"
#include "bridge/core/service_transport.h"
#include "bridge/core/text.h"
#include "tws/codec/utf8.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t kLoggedAnswerChars = 200;

// Far above any real answer (a poll's commands or a watch list: kilobytes, four or five levels
// deep), yet low enough that a broken or hostile service can neither fill the memory nor, with
// an answer nested thousands deep, overflow the stack of the code that copies and writes it.
constexpr std::size_t kMaxAnswerBytes = std::size_t{8} << 20;
constexpr int kMaxAnswerDepth = 64;

struct Collected {
    std::string* body;
    bool tooLarge = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* into = static_cast<Collected*>(user);
    const std::size_t n = size * count;
    if (into->body->size() + n > kMaxAnswerBytes) {
        into->tooLarge = true;
        return 0;  // curl stops reading the answer
    }
    into->body->append(data, n);
    return n;
}

// Outside text bound for a log line: the token taken out, then every control character escaped
// so the text cannot add lines of its own.
std::string loggable(std::string text) {
    return tws::utf8::escape_controls(text);
}

// Control characters in a header value would let the token add headers of its own; they are
// dropped rather than sent.
std::string header_safe(std::string_view value, bool& dropped) {
    std::string out;
    for (char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            dropped = true;
            continue;
        }
        out += c;
    }
    return out;
}

// Whether the host names this machine's loopback exactly: "localhost", an IPv4 address in
// 127.0.0.0/8 written as four plain numbers, or [::1]. A name that merely begins like one
// ("localhost.example.com", "127.evil") is somebody else's machine.
bool is_loopback_host(std::string_view host) {
    const std::string lower = ascii_lower(host);
    if (lower == "localhost" || lower == "localhost." || lower == "[::1]") return true;
    int parts = 0;
    std::string_view rest = host;
    while (true) {
        const std::size_t dot = rest.find('.');
        const std::string_view part = rest.substr(0, dot);
        if (part.empty() || part.size() > 3 ||
            part.find_first_not_of("0123456789") != std::string_view::npos ||
            std::stoi(std::string(part)) > 255) {
            return false;
        }
        if (parts == 0 && part != "127") return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    return parts == 4;
}

bool plain_http_off_machine(std::string_view base) {
    constexpr std::string_view scheme = "http://";
    if (base.size() < scheme.size()) return false;
    if (ascii_lower(base.substr(0, scheme.size())) != scheme) return false;
    std::string_view host = base.substr(scheme.size());
    host = host.substr(0, host.find_first_of("/?#"));
    if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    // The port goes; an IPv6 literal keeps its brackets.
    const std::size_t colon =
        host.starts_with('[') ? host.find(':', host.find(']')) : host.find(':');
    host = host.substr(0, colon);
    return !is_loopback_host(host);
}

}  // namespace

// One curl easy handle for the life of the Api, so connections stay open between calls.
struct Api::Transport {
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    std::string sentToken;  // the token as the header carries it

    Transport() {
        static std::once_flag global;
        std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        curl = curl_easy_init();
        if (!curl) throw std::runtime_error("cannot start the HTTP client");
    }
    ~Transport() {
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
    }
};

Api::Api(const Config& cfg, const Timing& timing)
    : base_(cfg.apiBase),
      token_(cfg.token),
      now_([timing] { return timing.now(); }),
      transport_(std::make_unique<Transport>()) {
    bool dropped = false;
    const std::string token = header_safe(token_, dropped);
    transport_->sentToken = token;
    if (dropped) {
        bridge_log()->warn("the token holds control characters; they are left out of requests");
    }
    if (plain_http_off_machine(base_)) {
        bridge_log()->warn("API {} is plain HTTP: the token would travel unencrypted", base_);
    }
    // "name;" is curl's way of sending a header with an empty value.
    const std::string token_header = token.empty() ? "x-ea-token;" : "x-ea-token: " + token;
    for (const std::string& h :
         {token_header, std::string("content-type: application/json"),
          "user-agent: orvane-bridge/" + std::string(VERSION), std::string("Expect:")}) {
        transport_->headers = curl_slist_append(transport_->headers, h.c_str());
    }

    CURL* c = transport_->curl;
    const long timeout_ms = std::max(1L, static_cast<long>(timing.http_timeout.count() * 1000.0));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, transport_->headers);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, transport_->error);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
    restrict_to_service(c);
}

void restrict_to_service(CURL* curl) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_DEFAULT_PROTOCOL, "https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
}

Api::~Api() = default;

Api::Reply Api::send(std::string_view path, const std::string* body) {
    CURL* c = transport_->curl;
    const std::string url = base_ + "/ib/bridge" + std::string(path);
    Reply reply;
    transport_->error[0] = '\0';
    Collected collected{&reply.body};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &collected);
    if (body) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
    if (collected.tooLarge) {
        throw std::runtime_error("answer is larger than " + std::to_string(kMaxAnswerBytes) +
                                 " bytes");
    }
    if (rc != CURLE_OK) {
        const std::string text =
            transport_->error[0] != '\0' ? transport_->error : curl_easy_strerror(rc);
        throw std::runtime_error(text);
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

std::string Api::redact(std::string text) const {
    // Both forms: the one configured and the one the header carries (control characters left
    // out), which is the one a service would echo.
    for (const std::string* token :
         std::initializer_list<const std::string*>{&token_, &transport_->sentToken}) {
        if (token->empty()) continue;
        for (auto at = text.find(*token); at != std::string::npos; at = text.find(*token, at + 3)) {
            text.replace(at, token->size(), "***");
        }
    }
    return text;
}

namespace {

// The parsed answer; JSON null counts as no answer. A body that is not JSON, or one nested
// deeper than any answer can be, is a failure.
std::optional<Json> parse_answer(const std::string& body) {
    Json answer;
    try {
        answer = Json::parse(body, [](int depth, Json::parse_event_t event, Json&) {
            if (depth >= kMaxAnswerDepth && (event == Json::parse_event_t::object_start ||
                                             event == Json::parse_event_t::array_start)) {
                throw std::runtime_error("answer is nested deeper than " +
                                         std::to_string(kMaxAnswerDepth) + " levels");
            }
            return true;
        });
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error("answer is not JSON: " + json_failure_text(e));
    }
    if (answer.is_null()) return std::nullopt;
    return answer;
}

}  // namespace

std::optional<Json> Api::post(std::string_view path, const Json& body) {
    std::string text;
    try {
        text = to_json_text(body);
    } catch (const std::exception& e) {
        bridge_log()->warn("POST {} failed: {}", path, loggable(redact(e.what())));
        return std::nullopt;
    }
    return post_text(path, text);
}

std::optional<Json> Api::post_text(std::string_view path, const std::string& text) {
    try {
        const Reply reply = send(path, &text);
        if (reply.status == 401) {
            token_rejected_.store(true, std::memory_order_release);
            bridge_log()->error("Orvane rejected the token (401). Check bridge.json.");
            return std::nullopt;
        }
        if (reply.status >= 400) {
            bridge_log()->warn("POST {} -> {} {}", path, reply.status,
                               loggable(cut_text(redact(reply.body), kLoggedAnswerChars)));
            return std::nullopt;
        }
        token_rejected_.store(false, std::memory_order_release);
        last_ok_.store(now_(), std::memory_order_release);
        return parse_answer(reply.body);
    } catch (const std::exception& e) {
        bridge_log()->warn("POST {} failed: {}", path, loggable(redact(e.what())));
        return std::nullopt;
    }
}

std::optional<Json> Api::get(std::string_view path) {
    try {
        const Reply reply = send(path, nullptr);
        if (reply.status >= 400) {
            bridge_log()->warn("GET {} -> {} {}", path, reply.status,
                               loggable(cut_text(redact(reply.body), kLoggedAnswerChars)));
            return std::nullopt;
        }
        return parse_answer(reply.body);
    } catch (const std::exception& e) {
        bridge_log()->warn("GET {} failed: {}", path, loggable(redact(e.what())));
        return std::nullopt;
    }
}

}  // namespace orvane
