#pragma once
// The guard of the control APIs that tests and demos drive on this machine (the stand-in's and
// the paper gateway's). They have no authentication: anyone who can reach the port may script
// the service's commands or the gateway's trades. Loopback keeps other machines out; this keeps
// out web pages in a browser on this machine, which can send requests to loopback too: a page
// sends an Origin header, cannot send application/json to another site without asking first,
// and, after pointing a name of its own at 127.0.0.1 (DNS rebinding), sends that name as Host.
// Header only: the paper gateway includes it without linking the stand-in.

#include <httplib.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::standin {

struct LocalRequest {
    std::string method;
    std::string host;         // the Host header, "" when absent
    bool hasOrigin = false;   // any Origin header, even "null"
    std::string contentType;  // the Content-Type header, "" when absent
    bool hasBody = false;
    int port = 0;  // the port the request came in on
};

// Why the request is refused, or absent when it may be served. Pure.
inline std::optional<std::string> local_request_refusal(const LocalRequest& r) {
    auto lower = [](std::string_view text) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    };
    if (r.hasOrigin) return "requests from web pages are refused (Origin header)";
    const std::string port = std::to_string(r.port);
    const std::string host = lower(r.host);
    if (host != "127.0.0.1:" + port && host != "localhost:" + port) {
        return "Host must be 127.0.0.1:" + port + " or localhost:" + port;
    }
    const bool sends = r.hasBody || r.method == "POST" || r.method == "PUT" || r.method == "PATCH";
    if (sends) {
        // "application/json; charset=utf-8" is the same type.
        std::string type = lower(r.contentType);
        type = type.substr(0, type.find(';'));
        while (!type.empty() && type.back() == ' ') type.pop_back();
        if (type != "application/json") return "Content-Type must be application/json";
    }
    return std::nullopt;
}

// The request as the guard sees it.
inline LocalRequest local_request_of(const httplib::Request& req) {
    return LocalRequest{req.method,
                        req.get_header_value("Host"),
                        req.has_header("Origin"),
                        req.get_header_value("Content-Type"),
                        !req.body.empty(),
                        req.local_port};
}

// Refuses with 403 and {"error": "..."} every request `applies` to that the guard refuses,
// before any route sees it.
inline void guard_local_requests(
    httplib::Server& server, std::function<bool(const httplib::Request&)> applies =
                                 [](const httplib::Request&) { return true; }) {
    server.set_pre_routing_handler(
        [applies = std::move(applies)](const httplib::Request& req, httplib::Response& res) {
            if (!applies(req)) return httplib::Server::HandlerResponse::Unhandled;
            const auto why = local_request_refusal(local_request_of(req));
            if (!why) return httplib::Server::HandlerResponse::Unhandled;
            res.status = 403;
            // The reasons are our own words, with nothing to escape.
            res.set_content("{\"error\": \"" + *why + "\"}\n", "application/json");
            return httplib::Server::HandlerResponse::Handled;
        });
}

}  // namespace orvane::standin
