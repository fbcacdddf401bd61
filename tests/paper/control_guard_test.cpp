// The paper gateway's control API serves this machine's tests and demos only: what a web page
// could send it is refused before any route acts on it.

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "gateway_fixture.h"
#include "paper/control_http.h"

namespace paper::testing {
namespace control_guard_test {

// Sends the control API the kinds of request a browser page could make and expects a 403 with a
// JSON error for each, then one proper call that must work. The fixture runs a control server on
// top of the gateway, and the price is read back through the same API to see whether a POST took
// effect.
class ControlGuard : public GatewayTest {
  protected:
    ControlGuard() : control_(*gateway_) {
        // Port 0 takes a free port, so port() can be asked only after start().
        control_.start(0);
        http_ = std::make_unique<httplib::Client>("127.0.0.1", control_.port());
    }
    ~ControlGuard() override { control_.stop(); }

    double last_of(const std::string& symbol) {
        auto r = http_->Get(("/quote?symbol=" + symbol).c_str());
        EXPECT_TRUE(r);
        if (!r || r->status != 200) return -1;
        return nlohmann::json::parse(r->body).value("last", -1.0);
    }

    ControlServer control_;
    std::unique_ptr<httplib::Client> http_;
};

TEST_F(ControlGuard, RefusesOriginForeignHostAndOtherTypesAcceptsAProperCall) {
    const double before = last_of("ESZ6");
    const std::string body = R"({"symbol": "ESZ6", "price": 4321.25})";
    const auto from_page =
        http_->Post("/price", {{"Origin", "http://localhost:3000"}}, body, "application/json");
    // A page whose host name resolves to loopback still sends its own name in Host.
    const auto foreign_host =
        http_->Post("/price", {{"Host", "rebound.example:80"}}, body, "application/json");
    // A page can post this type to another origin without a preflight request.
    const auto text_plain = http_->Post("/price", body, "text/plain");
    const auto page_get = http_->Get("/state", {{"Origin", "null"}});
    for (const auto* r : {&from_page, &foreign_host, &text_plain, &page_get}) {
        ASSERT_TRUE(*r);
        EXPECT_EQ((*r)->status, 403);
        const auto answer = nlohmann::json::parse((*r)->body);
        EXPECT_TRUE(answer["error"].is_string()) << (*r)->body;
    }
    // The status alone would not show that the refused prices were left unapplied.
    EXPECT_EQ(last_of("ESZ6"), before);

    const auto proper = http_->Post("/price", body, "application/json");
    ASSERT_TRUE(proper);
    EXPECT_EQ(proper->status, 200) << proper->body;
    EXPECT_EQ(last_of("ESZ6"), 4321.25);
}

}  // namespace control_guard_test
}  // namespace paper::testing
