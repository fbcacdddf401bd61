// The engine's tables: insertion order kept (the heartbeat and the state file list entries in
// it), lookups by key.

#include "bridge/core/ordered_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

using Strings = OrderedTable<std::string, int>;

std::vector<std::string> keys(const Strings& t) {
    std::vector<std::string> out;
    for (const auto& [key, value] : t) out.push_back(key);
    return out;
}

TEST(OrderedTable, KeepsInsertionOrderThroughChangesAndErasures) {
    Strings t;
    t["ESZ6"] = 1;
    t["AAPL"] = 2;
    t["MNQZ6"] = 3;
    t["AAPL"] = 20;  // an existing key keeps its place
    EXPECT_EQ(keys(t), (std::vector<std::string>{"ESZ6", "AAPL", "MNQZ6"}));
    EXPECT_EQ(t.at("AAPL"), 20);

    EXPECT_EQ(t.erase("ESZ6"), 1u);
    EXPECT_EQ(t.erase("ESZ6"), 0u);
    t["ESZ6"] = 4;  // back, at the end
    EXPECT_EQ(keys(t), (std::vector<std::string>{"AAPL", "MNQZ6", "ESZ6"}));

    auto next = t.erase(t.find("MNQZ6"));
    ASSERT_NE(next, t.end());
    EXPECT_EQ(next->first, "ESZ6");
    EXPECT_EQ(t.size(), 2u);
    EXPECT_FALSE(t.contains("MNQZ6"));
    EXPECT_EQ(t.count("AAPL"), 1u);
    EXPECT_EQ(t.find("MNQZ6"), t.end());
    EXPECT_THROW(t.at("MNQZ6"), std::out_of_range);
}

TEST(OrderedTable, EntriesStayPutWhileOthersComeAndGo) {
    Strings t;
    for (int i = 0; i < 500; ++i) t[std::to_string(i)] = i;
    int& kept = t.at("251");
    const auto it = t.find("251");
    for (int i = 0; i < 500; i += 2) t.erase(std::to_string(i));
    for (int i = 500; i < 1000; ++i) t.emplace(std::to_string(i), i);
    kept = -1;
    EXPECT_EQ(it->second, -1);
    EXPECT_EQ(t.at("251"), -1);
    EXPECT_EQ(t.size(), 750u);
    EXPECT_EQ(t.begin()->first, "1");
    EXPECT_EQ(std::prev(t.end())->first, "999");
    // Every key is still found where it lives.
    for (const auto& [key, value] : t) EXPECT_EQ(&t.find(key)->second, &value) << key;
}

TEST(OrderedTable, CopiesAreIndependentAndCompareInOrder) {
    Strings a{{"x", 1}, {"y", 2}};
    Strings b = a;
    b["x"] = 10;
    b.erase("y");
    EXPECT_EQ(a.at("x"), 1);
    EXPECT_EQ(a.at("y"), 2);
    EXPECT_EQ(&b.find("x")->second, &b.at("x"));  // the copy's index points into the copy
    Strings c{{"y", 2}, {"x", 1}};
    EXPECT_FALSE(a == c);  // same entries, another order
    c.erase("y");
    c["y"] = 2;
    EXPECT_TRUE(a == c);

    Strings moved = std::move(b);
    EXPECT_EQ(moved.at("x"), 10);
    a = moved;
    EXPECT_EQ(keys(a), std::vector<std::string>{"x"});

    auto [where, added] = a.emplace("x", 5);
    EXPECT_FALSE(added);
    EXPECT_EQ(where->second, 10);
    a.insert_or_assign("x", 5);
    EXPECT_EQ(a.at("x"), 5);
}

}  // namespace
}  // namespace orvane
