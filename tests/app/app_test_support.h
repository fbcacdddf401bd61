#pragma once
// Shared pieces of the desktop app's unit tests: a private temporary folder, waiting for a
// condition, and an engine factory whose bridges run the real main loop with every step
// stood in for by a probe.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/runner.h"
#include "bridge/core/bridge.h"

namespace orvane::app::test {

inline constexpr const char* kTestProd = "https://api.orvane.test/v1";
inline constexpr const char* kTestStaging = "https://staging.orvane.test/v1";

class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orvane-app-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Waits up to `limit` for `done()`; gives whether it came.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Makes bridges that never touch the network: the probe stands in for every step, the gateway
// counts as down, and a pass lasts a few milliseconds. Each bridge is numbered from 1 in the
// order it was made; `on_step` sees the number of the bridge whose step begins.
class Engines {
  public:
    struct Step {
        int bridge;
        LoopStep step;
        std::string thread_name;
    };

    Engines() { timing_.poll_every = Seconds(0.005); }

    Runner::BridgeFactory factory() {
        return [this](Config config) {
            const int number = ++made_;
            auto probe = std::make_shared<Probe>();
            probe->replace_steps = true;
            probe->connected = [] { return false; };
            probe->on_step = [this, number](const StepEvent& e) {
                char name[32] = {};
                pthread_getname_np(pthread_self(), name, sizeof name);
                {
                    std::lock_guard lock(mutex_);
                    steps_.push_back({number, e.step, name});
                }
                if (on_step) on_step(number, e.step);
            };
            auto bridge = std::make_shared<Bridge>(std::move(config), timing_, probe);
            std::lock_guard lock(mutex_);
            made_bridges_.push_back(bridge);
            return bridge;
        };
    }

    int made() const { return made_; }

    std::vector<Step> steps() {
        std::lock_guard lock(mutex_);
        return steps_;
    }

    bool saw_step_of(int bridge) {
        for (const auto& s : steps())
            if (s.bridge == bridge) return true;
        return false;
    }

    // The bridge made `number`th, if it is still alive.
    std::shared_ptr<Bridge> bridge(int number) {
        std::lock_guard lock(mutex_);
        return made_bridges_.at(static_cast<std::size_t>(number - 1)).lock();
    }

    // Called on the bridge thread as each step begins; may block or throw.
    std::function<void(int bridge, LoopStep step)> on_step;

  private:
    Timing timing_;
    std::atomic<int> made_{0};
    std::mutex mutex_;
    std::vector<Step> steps_;
    std::vector<std::weak_ptr<Bridge>> made_bridges_;
};

// The whole of a file, as bytes.
inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace orvane::app::test
