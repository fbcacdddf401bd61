#include "paper/malformed.h"

#include <array>
#include <utility>

#include "tws/codec/frame.h"

namespace paper {

namespace {

using namespace std::string_view_literals;

// Fields as they go on the wire: each ends with a NUL.
std::string fields(std::initializer_list<std::string_view> values) {
    std::string out;
    for (std::string_view v : values) {
        out.append(v);
        out.push_back('\0');
    }
    return out;
}

}  // namespace

std::optional<Malformed> parse_malformed(std::string_view kind) {
    static constexpr std::array<std::pair<std::string_view, Malformed>, 5> kKinds{{
        {"huge-length", Malformed::huge_length},
        {"unknown-id", Malformed::unknown_id},
        {"garbage-fields", Malformed::garbage_fields},
        {"non-utf8", Malformed::non_utf8},
        {"truncated", Malformed::truncated},
    }};
    for (const auto& [name, value] : kKinds) {
        if (name == kind) return value;
    }
    return std::nullopt;
}

std::string malformed_bytes(Malformed kind) {
    switch (kind) {
        case Malformed::huge_length: {
            // 2 GiB announced, a few bytes given: a reader that trusted the prefix would wait or
            // allocate for ever.
            std::string out(tws::FRAME_HEADER_SIZE, '\0');
            tws::put_frame_length(out.data(), 0x7FFFFFF0u);
            out += fields({"1", "6", "4"});
            return out;
        }
        case Malformed::unknown_id:
            return tws::make_frame(fields({"999", "1", "-1", "a layout from a newer gateway"}));
        case Malformed::garbage_fields:
            // ORDER_STATUS whose order id is text; NEXT_VALID_ID with no id at all; TICK_PRICE
            // cut short after its ticker id.
            return tws::make_frame(fields({"3", "one", "Filled", "1"})) +
                   tws::make_frame(fields({"9", "1"})) + tws::make_frame(fields({"1", "6"}));
        case Malformed::non_utf8:
            // A data-farm notice (2103, a warning) whose text holds bytes that are no UTF-8.
            return tws::make_frame(
                fields({"4", "2", "-1", "2103",
                        "Market data farm connection is broken:\xff\xfe\xc3(usfarm\x80"sv, ""}));
        case Malformed::truncated: {
            // The gateway died while writing: the prefix promises more than ever comes.
            const std::string whole = tws::make_frame(fields({"4", "2", "-1", "2104",
                                                              "Market data farm connection is "
                                                              "OK:usfarm",
                                                              ""}));
            return whole.substr(0, whole.size() / 2);
        }
    }
    return {};
}

}  // namespace paper
