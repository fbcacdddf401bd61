// The record read directly, where its readers and writers race.
#include "standin/record.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace orvane::standin::testing {
namespace {

using namespace std::chrono_literals;

Json line(const char* path) {
    return Json{{"path", path}};
}

// Readers that pass each answer's `next` back as `since` must see every line exactly once, also
// when a line is added just as a short wait times out (the boundary between two slices).
TEST(RecordRace, ReadersPassingNextOnSeeEveryLineOnce) {
    constexpr std::size_t kLines = 4000;
    Record record;
    std::atomic<bool> writing{true};

    struct Reader {
        std::optional<std::string> path;
        std::vector<std::size_t> seen;
    };
    std::vector<Reader> readers{{std::nullopt, {}}, {"/report", {}}, {"/ib/bridge/poll", {}}};

    std::vector<std::thread> threads;
    for (auto& reader : readers) {
        threads.emplace_back([&record, &writing, &reader] {
            std::size_t since = 0;
            for (;;) {
                const bool last_round = !writing.load();
                // Waits about as long as the writer's gap, so timeouts meet appends often.
                auto slice = record.read(since, reader.path, 1ms);
                for (const auto& entry : slice.entries) {
                    reader.seen.push_back(entry["index"].get<std::size_t>());
                }
                since = slice.next;
                if (last_round && slice.entries.empty()) break;
            }
        });
    }
    for (std::size_t i = 0; i < kLines; ++i) {
        record.add(line(i % 2 ? "/ib/bridge/report" : "/ib/bridge/poll"));
        if (i % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(900));
    }
    writing = false;
    for (auto& t : threads) t.join();

    for (const auto& reader : readers) {
        std::vector<std::size_t> expected;
        for (std::size_t i = 0; i < kLines; ++i) {
            const bool is_report = i % 2 == 1;
            if (!reader.path || (*reader.path == "/report") == is_report) expected.push_back(i);
        }
        EXPECT_EQ(reader.seen, expected) << reader.path.value_or("(all)");
    }
}

TEST(RecordRace, NextNeverRunsBehindTheIndexAskedFor) {
    Record record;
    record.add(line("/ib/bridge/poll"));
    const auto slice = record.read(5, std::nullopt, 5ms);
    EXPECT_TRUE(slice.entries.empty());
    EXPECT_EQ(slice.next, 5u);
}

}  // namespace
}  // namespace orvane::standin::testing
