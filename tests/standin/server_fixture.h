#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "standin/server.h"
#include "standin/standin.h"

namespace orvane::standin::testing {

inline constexpr const char* kToken = "test-token-7f3a9c41e2";

// A stand-in served in-process on a free loopback port.
class ServedStandin : public ::testing::Test {
  protected:
    void SetUp() override {
        // Binding comes first because it yields the port that client() needs.
        port_ = server_.bind(0);
        server_.start();
    }

    httplib::Client client() const {
        httplib::Client c(kHost, port_);
        // A request the server holds for longer than 10 s comes back as a failed result.
        c.set_read_timeout(10, 0);
        return c;
    }

    static httplib::Headers with_token(const std::string& token = kToken) {
        return {{"x-ea-token", token}};
    }

    static std::string service(const std::string& endpoint) { return "/ib/bridge" + endpoint; }

    httplib::Result post(const std::string& endpoint, const std::string& body = "{}") {
        return client().Post(service(endpoint).c_str(), with_token(), body, "application/json");
    }

    httplib::Result control_get(const std::string& path) { return client().Get(path.c_str()); }
    httplib::Result control_post(const std::string& path, const std::string& body) {
        return client().Post(path.c_str(), body, "application/json");
    }
    httplib::Result control_delete(const std::string& path) {
        return client().Delete(path.c_str());
    }

    // The JSON body of a result that must have come; fails the test otherwise.
    static Json body_of(const httplib::Result& result) {
        EXPECT_TRUE(result) << "no answer";
        if (!result) return nullptr;
        // With exceptions turned off, bad JSON gives a discarded value, which the next line
        // reports together with the body.
        Json value = Json::parse(result->body, nullptr, false);
        EXPECT_FALSE(value.is_discarded()) << "not JSON: " << result->body;
        return value;
    }

    Standin standin_{kToken};
    // Must stay below standin_: it is built from it, and members are destroyed in reverse order,
    // so the server goes first.
    HttpServer server_{standin_};
    int port_ = 0;
};

}  // namespace orvane::standin::testing
