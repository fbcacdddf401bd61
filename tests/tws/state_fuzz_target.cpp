/*
 * Turns arbitrary bytes into a run of gateway frames and feeds each one to two identically
 * prepared Holdings, one through State::apply_frame and one through decode_message and
 * State::apply. After each frame the two are compared, and a frame the direct path took is also
 * checked against the decoded message and what the general way returned. Both states carry over
 * from frame to frame, so a later frame meets whatever the earlier ones left. The first problem
 * ends the run and comes back as text.
 */
#include "state_fuzz_target.h"

#include <algorithm>
#include <iterator>
#include <variant>

#include "state_holdings.h"
#include "tws/codec/text_codec.h"

namespace tws::test {

namespace {

using Kind = FrameApplied::Kind;

struct Shorthand {
    char letter;
    int id;
};
// Read in both directions: frame_of expands a letter and state_fuzz_input writes one. A letter
// must not be a digit, or a whole payload beginning with its id would be taken for the short form.
constexpr Shorthand SHORTHANDS[] = {
    {'p', TickPrice::ID}, {'s', TickSize::ID}, {'h', HistoricalData::ID}, {'o', OpenOrder::ID}};

constexpr int PLACED_ELSEWHERE_PERM_ID = 77;

// Small ids, so that mutations find the lines, lists and trades often.
void hold_more(Holdings& h) {
    h.add_line(1);
    h.add_line(2);
    h.add_bar_list(1);
    // An order entered in TWS, known by its permanent id alone, already reported once.
    OpenOrder elsewhere;
    elsewhere.contract = resolved_future();
    elsewhere.order.permId = PLACED_ELSEWHERE_PERM_ID;
    elsewhere.order.action = "SELL";
    elsewhere.order.totalQuantity = 1;
    elsewhere.order.orderType = "MKT";
    elsewhere.orderState.status = "Submitted";
    // Applied as a decoded message, so both twins get this trade by the same route and start
    // alike.
    h.state.apply(Message{elsewhere}, T0);
}

std::string frame_of(std::string_view piece) {
    if (!piece.empty()) {
        for (const Shorthand& s : SHORTHANDS) {
            if (piece.front() == s.letter) {
                // The NUL is added as a char; as a string literal it would end the text at once
                // and add nothing, joining the id to the first field.
                return std::to_string(s.id) + '\0' + std::string(piece.substr(1));
            }
        }
    }
    return std::string(piece);
}

// NUL, the field separator, prints as '|', so a real '|' or backslash is written in hex to keep
// the two apart: the bytes 1, NUL, a, | print as 1|a\x7c.
std::string printable(std::string_view bytes) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        // Where char is signed, a byte from 0x80 up would be negative, and the shift below would
        // index before HEX.
        const auto u = static_cast<unsigned char>(c);
        if (u == 0) {
            out += '|';
        } else if (u >= 0x20 && u < 0x7f && u != '\\' && u != '|') {
            out += c;
        } else {
            out += "\\x";
            out += HEX[u >> 4];
            out += HEX[u & 15];
        }
    }
    return out;
}

// The twins own separate Trade objects, so their pointers can't be compared with each other. The
// place in each state's own list can, and is -1 when the trade is not listed.
long position_of(const State& state, const std::shared_ptr<Trade>& trade) {
    const auto trades = state.trades();
    const auto it = std::find(trades.begin(), trades.end(), trade);
    return it == trades.end() ? -1 : static_cast<long>(std::distance(trades.begin(), it));
}

// What the connection takes from a frame the direct path took must be what the general way
// gives it: the decoded message of that kind, the answer's request id, the trade.
std::string check_taken(const FrameApplied& taken, const DecodedMessage& decoded,
                        const Applied& general, const Holdings& direct, const Holdings& twin) {
    const Message* m = std::get_if<Message>(&decoded);
    if (!m) return "taken, but the general decoder refuses it";
    switch (taken.kind) {
        case Kind::tick:
            if (!std::holds_alternative<TickPrice>(*m) && !std::holds_alternative<TickSize>(*m)) {
                return "taken as a tick, decoded as " + std::string(message_name(id_of(*m)));
            }
            if (general.unmatched) return "taken as a tick the general way finds no line for";
            return {};
        case Kind::bars: {
            const auto* answer = std::get_if<HistoricalData>(m);
            if (!answer) return "taken as bars, decoded as " + std::string(message_name(id_of(*m)));
            if (general.unmatched) return "taken as bars the general way finds no list for";
            if (answer->reqId != taken.reqId) {
                return "taken for request " + std::to_string(taken.reqId) + ", decoded for " +
                       std::to_string(answer->reqId);
            }
            return {};
        }
        case Kind::open_order: {
            if (!std::holds_alternative<OpenOrder>(*m)) {
                return "taken as openOrder, decoded as " + std::string(message_name(id_of(*m)));
            }
            const long mine = position_of(direct.state, taken.trade);
            const long theirs = position_of(twin.state, general.trade);
            // A trade missing from the direct state's list fails even when the twin's is missing
            // too, since -1 on both sides would otherwise pass as agreement.
            if (mine < 0 || mine != theirs) {
                return "taken into trade #" + std::to_string(mine) + ", the general way #" +
                       std::to_string(theirs);
            }
            return {};
        }
        case Kind::declined:
            break;
    }
    return {};
}

}  // namespace

std::string fuzz_state_input(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return {};
    // The remainder keeps the version within three values: a first byte of 7 gives
    // MIN_SERVER_VERSION + 1.
    const int version = MIN_SERVER_VERSION + data[0] % 3;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);

    Holdings direct;
    Holdings twin;
    hold_more(direct);
    hold_more(twin);

    std::size_t index = 0;
    // The bound is inclusive so that an empty rest still makes one empty frame, and so does the
    // end after a final newline.
    for (std::size_t at = 0; at <= rest.size(); ++index) {
        const std::size_t end = std::min(rest.find('\n', at), rest.size());
        const std::string payload = frame_of(rest.substr(at, end - at));
        at = end + 1;
        // One second per frame, so a time written by an earlier frame differs from one written
        // now.
        const WallTime now = T0 + std::chrono::seconds(index);
        const auto fault = [&](const std::string& what) {
            return "frame " + std::to_string(index) + " [" + printable(payload) + "] at v" +
                   std::to_string(version) + ": " + what;
        };

        const FrameApplied taken = direct.state.apply_frame(payload, version, now);
        if (taken.kind == Kind::declined) {
            // The twin has not had the frame yet: a declined frame leaves the state as it was.
            if (std::string d = differences(direct, twin); !d.empty()) {
                return fault("declined, yet it changed the state:\n" + d);
            }
            apply_general(direct.state, payload, version, now);
        }
        const DecodedMessage decoded = decode_message(payload, version);
        Applied general;
        // A frame that does not decode leaves the twin alone and general at its defaults;
        // check_taken then reports it if the direct path took it.
        if (const auto* m = std::get_if<Message>(&decoded)) general = twin.state.apply(*m, now);

        if (std::string d = differences(direct, twin); !d.empty()) {
            return fault("the direct path and the general way disagree:\n" + d);
        }
        if (taken.kind != Kind::declined) {
            if (std::string p = check_taken(taken, decoded, general, direct, twin); !p.empty()) {
                return fault(p);
            }
        }
    }
    return {};
}

// The version must lie within MIN_SERVER_VERSION and the two after it to come back unchanged from
// fuzz_state_input, and a payload must hold no newline, which would split it into two frames.
std::string state_fuzz_input(int serverVersion, const std::vector<std::string>& payloads) {
    std::string out(1, static_cast<char>(serverVersion - MIN_SERVER_VERSION));
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        if (i > 0) out += '\n';
        const std::string& p = payloads[i];
        const std::size_t idEnd = p.find('\0');
        std::string shortened = p;
        for (const Shorthand& s : SHORTHANDS) {
            // The whole id up to the NUL is compared, so an id of two digits does not match a
            // table id equal to its first digit. A payload without a NUL is written whole.
            if (idEnd != std::string::npos && p.compare(0, idEnd, std::to_string(s.id)) == 0) {
                shortened = s.letter + p.substr(idEnd + 1);
            }
        }
        out += shortened;
    }
    return out;
}

}  // namespace tws::test
