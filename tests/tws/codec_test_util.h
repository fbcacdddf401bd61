#pragma once
// Helpers for the codec tests: frames written as field lists, so fixtures read like the
// layout tables they come from.

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "tws/codec/contract.h"
#include "tws/codec/frame.h"

namespace tws::test {

using Fields = std::vector<std::string>;

// Payload: every field followed by one NUL.
inline std::string payload_of(const Fields& fields) {
    std::string out;
    for (const auto& f : fields) {
        out += f;
        out.push_back('\0');
    }
    return out;
}

// Splits a payload back into fields; a trailing unterminated piece is reported as
// "<unterminated:...>" so a test sees it.
inline Fields fields_of(std::string_view payload) {
    Fields out;
    std::size_t pos = 0;
    while (pos < payload.size()) {
        const std::size_t end = payload.find('\0', pos);
        if (end == std::string_view::npos) {
            out.push_back("<unterminated:" + std::string(payload.substr(pos)) + ">");
            break;
        }
        out.emplace_back(payload.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// The payload of a whole frame, after checking its length prefix.
inline std::string_view payload_of_frame(std::string_view frame) {
    if (frame.size() < FRAME_HEADER_SIZE) return {};
    if (get_frame_length(frame.data()) != frame.size() - FRAME_HEADER_SIZE) return "<bad length>";
    return frame.substr(FRAME_HEADER_SIZE);
}

// Appends fields to a list (for building long layouts piece by piece).
inline void add(Fields& to, std::initializer_list<std::string> more) {
    to.insert(to.end(), more.begin(), more.end());
}

// A combo leg as REQ_MKT_DATA / REQ_HISTORICAL_DATA carry it (4 fields).
inline ComboLeg short_leg(int conId, int ratio, std::string action, std::string exchange) {
    ComboLeg leg;
    leg.conId = conId;
    leg.ratio = ratio;
    leg.action = std::move(action);
    leg.exchange = std::move(exchange);
    return leg;
}

inline const std::string MAX_D = "1.7976931348623157E308";
inline const std::string MAX_I = "2147483647";

// The fields of `a`, then those of `b`.
inline Fields concat(Fields a, const Fields& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline const double INF = std::numeric_limits<double>::infinity();

}  // namespace tws::test
