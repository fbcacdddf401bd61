// How a watch answer's lists become the names the bridge keeps: junk beside a real symbol
// merges into it or is dropped, and the caps leave out what a hostile or broken service lists
// beyond them, said in a line of bounded length.

#include "bridge/feeds/watch_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/core/constants.h"
#include "bridge/core/protocol.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;
using Names = std::vector<std::string>;

struct NameCase {
    const char* what;
    Json item;
    std::string name;  // empty: names no symbol
};

TEST(WatchName, TrimmedUpperCasedTextOnly) {
    const NameCase cases[] = {
        {"lower case", "mesz6", "MESZ6"},
        {"a trailing blank", "MESZ6 ", "MESZ6"},
        {"blanks and a tab around", " \tesh7\n", "ESH7"},
        {"a no-break space", "\u00a0MESH7\u00a0", "MESH7"},
        {"an OCC symbol keeps its inner blanks", "spy   251017c00570000", "SPY   251017C00570000"},
        {"empty", "", ""},
        {"blanks only", "   ", ""},
        {"null", nullptr, ""},
        {"true", true, ""},
        {"a number", 42, ""},
        {"an object", Json{{"symbol", "ESZ6"}}, ""},
        {"an array", Json::array({"ESZ6"}), ""},
        {"a line break inside", "ES\nZ6", ""},
        {"a control character", std::string("ES\x01Z6"), ""},
    };
    for (const NameCase& c : cases) EXPECT_EQ(watch_name(c.item), c.name) << c.what;
}

TEST(WatchNames, JunkAndRepeatsGiveOneNameEach) {
    const Json list = Json::parse(R"(["mesz6", "MESZ6 ", "", null, true, 42, "MESZ6", "esz6",
                                      " MesZ6", "ESZ6"])");
    const WatchNames names = watch_names(list, 10, 32);
    EXPECT_EQ(names.names, (Names{"MESZ6", "ESZ6"}));
    EXPECT_TRUE(names.pastCap.empty());
    EXPECT_TRUE(names.tooLong.empty());
    EXPECT_EQ(left_out_text(names, "symbols", 10, 32), "");
    for (const char* notAList : {"null", "\"ESZ6\"", "{\"a\": 1}", "7"}) {
        EXPECT_TRUE(watch_names(Json::parse(notAList), 10, 32).names.empty()) << notAList;
    }
}

TEST(WatchNames, CapsLeaveOutTheRestAndSayItInABoundedLine) {
    Json list = Json::array();
    for (int i = 1; i <= 12; ++i) list.push_back("s" + std::to_string(i));
    const std::string huge(1 << 20, 'X');
    list.push_back(huge);
    list.push_back(huge + "Y");  // the same head: one entry
    list.push_back("s1");        // a repeat of a kept name is no extra
    list.push_back("s11");       // nor of a name past the cap
    const WatchNames names = watch_names(list, 3, 8);
    EXPECT_EQ(names.names, (Names{"S1", "S2", "S3"}));
    EXPECT_EQ(names.pastCap, (Names{"S4", "S5", "S6", "S7", "S8", "S9", "S10", "S11", "S12"}));
    EXPECT_EQ(names.tooLong, (Names{"XXXXXXXX"}));
    EXPECT_EQ(left_out_text(names, "symbols", 3, 8),
              "9 symbols past the first 3 left out (S4, S5, S6, S7, S8 and 4 more); 1 symbols "
              "longer than 8 characters left out (XXXXXXXX)");

    // Whatever the list, the line stays short: a thousand long names are named five times, cut.
    Json many = Json::array();
    for (int i = 0; i < 1000; ++i) many.push_back(std::string(200, 'A') + std::to_string(i));
    const std::string text = left_out_text(watch_names(many, 0, 300), "symbols", 0, 300);
    EXPECT_LT(text.size(), 300u) << text;
    EXPECT_NE(text.find("1000 symbols past the first 0"), std::string::npos) << text;
}

TEST(WatchAnswer, CapsOfTheWholeListAndOfEachSymbolAreNamedInItsLeftOutText) {
    Json symbols = Json::array();
    for (std::size_t i = 0; i < MAX_WATCH_SYMBOLS + 2; ++i)
        symbols.push_back("F" + std::to_string(i));
    symbols.push_back(std::string(MAX_WATCH_SYMBOL_CHARS + 1, 'L'));
    Json underlyings = Json::array();
    for (std::size_t i = 0; i < MAX_WATCH_UNDERLYINGS + 1; ++i) {
        underlyings.push_back(Json{{"symbol", "U" + std::to_string(i)}});
    }
    const Json answer{{"symbols", symbols}, {"underlyings", underlyings}};
    const auto watch = parse_watch_answer(answer);
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch->symbols.size(), MAX_WATCH_SYMBOLS);
    EXPECT_EQ(watch->symbols.back(), "F" + std::to_string(MAX_WATCH_SYMBOLS - 1));
    EXPECT_EQ(watch->underlyings.size(), MAX_WATCH_UNDERLYINGS);
    const std::string& text = watch->leftOut;
    EXPECT_NE(text.find("2 symbols past the first " + std::to_string(MAX_WATCH_SYMBOLS) +
                        " left out (F" + std::to_string(MAX_WATCH_SYMBOLS)),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("1 symbols longer than"), std::string::npos) << text;
    EXPECT_NE(text.find("1 underlyings past the first"), std::string::npos) << text;
    // The same answer gives the same text, so it is said once, not at every refresh.
    EXPECT_EQ(parse_watch_answer(answer)->leftOut, text);
}

}  // namespace
}  // namespace orvane
