// The busiest frames straight into the state: no decoded message, no variant, one look-up of
// what they change. Each one either reads whole and lands, or leaves the state as it was and is
// declined, so the general path still decodes and reports every frame this one does not take.

#include <utility>

#include "tws/codec/text_codec.h"
#include "tws/state/state.h"

namespace tws {

namespace {

// The message id: the one or two digits of the first field; -1 for anything else, which the
// general decoder then reads and reports.
int read_message_id(FieldReader& r) {
    const std::string_view f = r.raw();
    const auto digit = [&](std::size_t i) {
        return static_cast<unsigned>(static_cast<unsigned char>(f[i])) - unsigned{'0'};
    };
    if (f.size() == 1 && digit(0) <= 9) return static_cast<int>(digit(0));
    if (f.size() == 2 && digit(0) <= 9 && digit(1) <= 9) {
        return static_cast<int>(digit(0) * 10 + digit(1));
    }
    return -1;
}

}  // namespace

FrameApplied State::apply_frame(std::string_view payload, int serverVersion, WallTime now) {
    FieldReader r(payload, Writer::gateway);
    switch (read_message_id(r)) {
        case TickPrice::ID: {
            TickPrice m;
            decode_fields(r, m, serverVersion);
            if (r.ok() && take_tick(m, now)) return {FrameApplied::Kind::tick, 0, nullptr};
            return {};
        }
        case TickSize::ID: {
            TickSize m;
            decode_fields(r, m, serverVersion);
            if (r.ok() && take_tick(m, now)) return {FrameApplied::Kind::tick, 0, nullptr};
            return {};
        }
        case HistoricalData::ID:
            return bars_frame(r);
        case OpenOrder::ID:
            return open_order_frame(r, serverVersion, now);
        default:
            return {};
    }
}

FrameApplied State::bars_frame(FieldReader& r) {
    const int reqId = r.read_int();
    BarList* list = r.ok() ? barIds_.find(reqId) : nullptr;
    if (!list) return {};
    r.read_text(barsStartRead_);
    r.read_text(barsEndRead_);
    read_bars(r, barsRead_);
    if (!r.ok()) return {};
    // The list takes the bars read; its old ones are read into next time.
    list->bars.swap(barsRead_);
    list->answered = list->bars.size();
    list->startDateStr.swap(barsStartRead_);
    list->endDateStr.swap(barsEndRead_);
    ++list->answers;
    return {FrameApplied::Kind::bars, reqId, nullptr};
}

FrameApplied State::open_order_frame(FieldReader& r, int serverVersion, WallTime now) {
    OpenOrder& m = openOrderRead_;
    decode_fields(r, m, serverVersion);
    if (!r.ok()) return {};
    const Order& o = m.order;
    auto trade = find_trade(key_of(o.clientId, o.orderId, o.permId));
    // Only a followed trade takes the gateway's working values alone. A new one copies the
    // whole message, and one without a resolved contract takes the gateway's: both go the
    // general way, since the message read here still holds whatever earlier frames' optional
    // blocks (algo parameters, hedge, scale fields...) left in it.
    if (!trade || trade->contract.conId == 0) return {};
    follow_open_order(*trade, m);
    note_open_order(trade, m, now);
    return {FrameApplied::Kind::open_order, 0, std::move(trade)};
}

}  // namespace tws
