#pragma once
// A running paper gateway with its HTTP control API on a free loopback port, and a client of
// that API that checks each answer's status.

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "gateway_fixture.h"
#include "paper/control_http.h"

namespace paper::testing {

class ControlApi : public GatewayTest {
  protected:
    ControlApi() : control_(*gateway_) {
        control_.start(0);
        http_ = std::make_unique<httplib::Client>("127.0.0.1", control_.port());
    }
    ~ControlApi() override { control_.stop(); }

    nlohmann::json post(const std::string& path, const nlohmann::json& body, int expect = 200) {
        auto r = http_->Post(path.c_str(), body.dump(), "application/json");
        EXPECT_TRUE(r);
        if (!r) return {};
        EXPECT_EQ(r->status, expect) << path << " " << r->body;
        return nlohmann::json::parse(r->body);
    }
    nlohmann::json get(const std::string& path, int expect = 200) {
        auto r = http_->Get(path.c_str());
        EXPECT_TRUE(r);
        if (!r) return {};
        EXPECT_EQ(r->status, expect) << path;
        return nlohmann::json::parse(r->body);
    }

    ControlServer control_;
    std::unique_ptr<httplib::Client> http_;
};

}  // namespace paper::testing
