// The frames the state takes straight from the wire (ticks, historical-data answers, reports of
// orders it follows), and what the connection owes them besides. A tick during a competing
// session goes the general way, which ends the session's muting.

#include "tws/client/client.h"

namespace tws {

bool Client::handle_direct(std::string_view payload, WallTime now) {
    FrameApplied applied = state_.apply_frame(payload, serverVersion_, now);
    switch (applied.kind) {
        case FrameApplied::Kind::declined:
            return false;
        case FrameApplied::Kind::tick:
            return true;
        case FrameApplied::Kind::bars:
            // A first answer completes the request awaiting it: the list holds its bars already.
            if (requests_.contains(applied.reqId)) {
                HistoricalData answer;
                answer.reqId = applied.reqId;
                requests_.deliver(Message{std::move(answer)});
            }
            return true;
        case FrameApplied::Kind::open_order:
            orderStatusEvent.emit(applied.trade);
            return true;
    }
    return false;
}

}  // namespace tws
