// What the core does with each frame: decode, apply to the state, answer waiting requests and
// list the events, in that order, so a handler sees the state and the answers already in place.

#include <algorithm>

#include "tws/client/connection_core.h"
#include "tws/client/log.h"
#include "tws/codec/text_codec.h"
#include "tws/codec/trace.h"
#include "tws/codec/utf8.h"

namespace tws {

namespace {

bool is_tick(const Message& m) {
    return std::holds_alternative<TickPrice>(m) || std::holds_alternative<TickSize>(m);
}

int id_named_by(const Message& message) {
    return std::visit(
        [](const auto& m) -> int {
            if constexpr (requires { m.tickerId; })
                return m.tickerId;
            else if constexpr (requires { m.reqId; })
                return m.reqId;
            else if constexpr (requires { m.orderId; })
                return m.orderId;
            else
                return -1;
        },
        message);
}

void note_undecodable(std::set<std::string>& noted, std::string_view payload,
                      const DecodedMessage& decoded) {
    // The frame arrived whole, so the stream is still in step: a message that cannot be read
    // (an id this client does not know, a newer layout, a field out of range) is skipped, as
    // IB's own clients do. Ending the session would only bring the same message back after the
    // reconnect, in a loop. Said once per id and session, so a gateway that keeps sending it
    // does not flood the log; the set stays small whatever the gateway sends.
    constexpr std::size_t MAX_NOTED_IDS = 64;
    const std::string_view idText =
        payload.substr(0, std::min(payload.find('\0'), std::size_t{16}));
    if (noted.size() >= MAX_NOTED_IDS || !noted.emplace(idText).second) {
        return;
    }
    if (const auto* unknown = std::get_if<UnknownId>(&decoded)) {
        log()->debug("skipping messages with unknown id {}", unknown->id);
    } else {
        log()->warn("skipping a message from the gateway that cannot be read: {}",
                    utf8::escape_controls(std::get<DecodeError>(decoded).text));
    }
}

}  // namespace

ConnectionCore::ConnectionCore(const PacingLimits& pacing)
    : messagePacer_(pacing.messageLimit, pacing.messageWindow), historicalPacer_(pacing) {}

void ConnectionCore::feed(std::string_view bytes) {
    if (!bytes.empty()) reader_.feed(bytes);
}

ConnectionCore::Frame ConnectionCore::next_frame(const Moment& now, bool trace, Actions& out) {
    // A busy line brings hundreds of ticks per read, none of which lists anything: they are
    // handled here in one go rather than handed back one by one.
    const std::size_t before = out.size();
    for (;;) {
        auto next = reader_.next();
        if (next.status == FrameReader::Status::need_more) return Frame::need_more;
        if (next.status == FrameReader::Status::error) {
            out.push_back(
                CloseSession{"bad frame from the gateway: " + next.error, CODE_BAD_MESSAGE});
            return Frame::broken;
        }
        handle_frame(next.payload, now, trace, out);
        if (out.size() != before) return Frame::handled;
    }
}

void ConnectionCore::handle_frame(std::string_view payload, const Moment& now, bool trace,
                                  Actions& out) {
    if (trace) log()->trace("< {}", trace_frame(payload, Writer::gateway));
    // A tick during a competing session goes the general way, which ends the session's muting.
    if (!competingSession_ && !competingSaid_ && apply_direct(payload, now, out)) return;
    auto decoded = decode_message(payload, serverVersion_);
    if (auto* message = std::get_if<Message>(&decoded)) {
        on_message(*message, now, out);
        return;
    }
    note_undecodable(undecodableIds_, payload, decoded);
}

bool ConnectionCore::apply_direct(std::string_view payload, const Moment& now, Actions& out) {
    FrameApplied applied = state_.apply_frame(payload, serverVersion_, now.wall);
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
                wake(requests_.deliver(Message{std::move(answer)}).finished, out);
            }
            return true;
        case FrameApplied::Kind::open_order:
            out.push_back(OrderStatusChanged{applied.trade});
            return true;
    }
    return false;
}

void ConnectionCore::on_message(const Message& message, const Moment& now, Actions& out) {
    if (const auto* e = std::get_if<ErrMsg>(&message)) {
        on_error(*e, now, out);
        return;
    }
    const Applied applied = state_.apply(message, now.wall);
    const auto delivery = requests_.deliver(message);
    if (delivery.finished) wake(delivery.finished, out);
    if (competingSession_ && is_tick(message)) {
        // Data flows again: the competing session is over. Bar streams got no updates during
        // it, and a stream's updates carry only its newest bar: the minutes in between, and
        // the one the session began in, come only with the stream asked for anew.
        competingSession_ = false;
        competingSaid_ = false;
        log()->info(
            "market data flows again after a competing session; requesting bar "
            "streams again");
        request_streams_again(now.steady(), out);
    } else if (competingSaid_ && is_tick(message)) {
        // It ended while the gateway was away: the new session asked for its streams anew.
        competingSaid_ = false;
        log()->info("market data flows again after a competing session");
    }
    if (std::holds_alternative<NextValidId>(message) ||
        std::holds_alternative<ManagedAccts>(message)) {
        if (state_.has_next_valid_id() && state_.has_managed_accounts()) {
            wake(requests_.complete(SESSION_START_KEY), out);
        }
    }
    if (applied.unmatched && !delivery.matched) {
        log()->debug("{} for id {} that nothing here waits for", message_name(id_of(message)),
                     id_named_by(message));
    }
    if (applied.trade || applied.execution || applied.commission || applied.positionConId) {
        raise_events(applied, out);
    }
}

void ConnectionCore::raise_events(const Applied& applied, Actions& out) {
    if (applied.trade && !applied.execution && !applied.commission) {
        out.push_back(OrderStatusChanged{applied.trade});
    }
    if (applied.execution) {
        out.push_back(ExecutionArrived{applied.execution->trade, applied.execution->fill});
    }
    if (applied.commission) {
        out.push_back(CommissionArrived{applied.commission->trade, applied.commission->fill,
                                        applied.commission->report});
    }
    if (applied.positionConId) {
        out.push_back(PositionChanged{applied.positionAccount, applied.positionConId});
    }
}

void ConnectionCore::wake(const std::shared_ptr<PendingRequest>& p, Actions& out) {
    if (p) out.push_back(WakeRequest{p});
}

}  // namespace tws
