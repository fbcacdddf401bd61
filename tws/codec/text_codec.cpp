/*
 * Turns typed requests and messages into framed text, and payloads back into typed values. Both
 * encode overloads share one template, which lets the variant pick the encode_fields overload and
 * then settles on either a frame or an error text. Decoding reads the id first, uses a switch to
 * turn that runtime number into a compile-time type, and hands the remaining fields to that type's
 * decode_fields. No state outlives a call, since each one builds its own FieldWriter or
 * FieldReader. A new type needs its codec pair, a place in the variant and a case in the matching
 * switch; without the case its id decodes as UnknownId.
 */
#include "tws/codec/text_codec.h"

#include <charconv>
#include <string>

#include "tws/codec/frame.h"

namespace tws {

namespace {

// An empty carrier for a type. It lets a generic lambda learn T from its argument, through
// decltype(tag)::type, without a T being built just to select it.
template <class T>
struct Tag {
    using type = T;
};

// Calls f(Tag<T>{}) for the request type with this id; false when the id is unknown.
template <class F>
bool with_request_type(int id, F&& f) {
    // f is compiled for each type listed, so each needs a decode_fields overload, but at most one
    // call runs. Two types with the same ID would be duplicate case labels and fail to compile.
    switch (id) {
        case StartApi::ID:
            f(Tag<StartApi>{});
            return true;
        case ReqCurrentTime::ID:
            f(Tag<ReqCurrentTime>{});
            return true;
        case ReqIds::ID:
            f(Tag<ReqIds>{});
            return true;
        case ReqContractData::ID:
            f(Tag<ReqContractData>{});
            return true;
        case ReqSecDefOptParams::ID:
            f(Tag<ReqSecDefOptParams>{});
            return true;
        case ReqFundamentalData::ID:
            f(Tag<ReqFundamentalData>{});
            return true;
        case ReqWshMetaData::ID:
            f(Tag<ReqWshMetaData>{});
            return true;
        case ReqWshEventData::ID:
            f(Tag<ReqWshEventData>{});
            return true;
        case ReqMarketDataType::ID:
            f(Tag<ReqMarketDataType>{});
            return true;
        case ReqMktData::ID:
            f(Tag<ReqMktData>{});
            return true;
        case CancelMktData::ID:
            f(Tag<CancelMktData>{});
            return true;
        case ReqHistoricalData::ID:
            f(Tag<ReqHistoricalData>{});
            return true;
        case CancelHistoricalData::ID:
            f(Tag<CancelHistoricalData>{});
            return true;
        // Dispatched like the rest although its codec lives in order_codec.cpp; the declaration in
        // text_codec.h is enough to find it.
        case PlaceOrder::ID:
            f(Tag<PlaceOrder>{});
            return true;
        case CancelOrder::ID:
            f(Tag<CancelOrder>{});
            return true;
        case ReqOpenOrders::ID:
            f(Tag<ReqOpenOrders>{});
            return true;
        case ReqAllOpenOrders::ID:
            f(Tag<ReqAllOpenOrders>{});
            return true;
        case ReqPositions::ID:
            f(Tag<ReqPositions>{});
            return true;
        case CancelPositions::ID:
            f(Tag<CancelPositions>{});
            return true;
        case ReqAccountSummary::ID:
            f(Tag<ReqAccountSummary>{});
            return true;
        case CancelAccountSummary::ID:
            f(Tag<CancelAccountSummary>{});
            return true;
        case ReqAccountData::ID:
            f(Tag<ReqAccountData>{});
            return true;
        case ReqExecutions::ID:
            f(Tag<ReqExecutions>{});
            return true;
        case ReqGlobalCancel::ID:
            f(Tag<ReqGlobalCancel>{});
            return true;
        // f is not called here, so whatever result the caller set beforehand stands.
        default:
            return false;
    }
}

// The same dispatch for the gateway's messages. It is a separate table, so an id has to be unique
// only within its own direction.
template <class F>
bool with_message_type(int id, F&& f) {
    switch (id) {
        case TickPrice::ID:
            f(Tag<TickPrice>{});
            return true;
        case TickSize::ID:
            f(Tag<TickSize>{});
            return true;
        case OrderStatus::ID:
            f(Tag<OrderStatus>{});
            return true;
        case ErrMsg::ID:
            f(Tag<ErrMsg>{});
            return true;
        case OpenOrder::ID:
            f(Tag<OpenOrder>{});
            return true;
        case AcctValue::ID:
            f(Tag<AcctValue>{});
            return true;
        case PortfolioValue::ID:
            f(Tag<PortfolioValue>{});
            return true;
        case AcctUpdateTime::ID:
            f(Tag<AcctUpdateTime>{});
            return true;
        case NextValidId::ID:
            f(Tag<NextValidId>{});
            return true;
        case ContractData::ID:
            f(Tag<ContractData>{});
            return true;
        case ExecutionData::ID:
            f(Tag<ExecutionData>{});
            return true;
        case ManagedAccts::ID:
            f(Tag<ManagedAccts>{});
            return true;
        case HistoricalData::ID:
            f(Tag<HistoricalData>{});
            return true;
        case TickOptionComputation::ID:
            f(Tag<TickOptionComputation>{});
            return true;
        case TickGeneric::ID:
            f(Tag<TickGeneric>{});
            return true;
        case TickString::ID:
            f(Tag<TickString>{});
            return true;
        case CurrentTime::ID:
            f(Tag<CurrentTime>{});
            return true;
        case FundamentalData::ID:
            f(Tag<FundamentalData>{});
            return true;
        case WshMetaData::ID:
            f(Tag<WshMetaData>{});
            return true;
        case WshEventData::ID:
            f(Tag<WshEventData>{});
            return true;
        case ContractDataEnd::ID:
            f(Tag<ContractDataEnd>{});
            return true;
        case OpenOrderEnd::ID:
            f(Tag<OpenOrderEnd>{});
            return true;
        case AcctDownloadEnd::ID:
            f(Tag<AcctDownloadEnd>{});
            return true;
        case ExecutionDataEnd::ID:
            f(Tag<ExecutionDataEnd>{});
            return true;
        case TickSnapshotEnd::ID:
            f(Tag<TickSnapshotEnd>{});
            return true;
        case MarketDataType::ID:
            f(Tag<MarketDataType>{});
            return true;
        case CommissionReport::ID:
            f(Tag<CommissionReport>{});
            return true;
        case Position::ID:
            f(Tag<Position>{});
            return true;
        case PositionEnd::ID:
            f(Tag<PositionEnd>{});
            return true;
        case AccountSummary::ID:
            f(Tag<AccountSummary>{});
            return true;
        case AccountSummaryEnd::ID:
            f(Tag<AccountSummaryEnd>{});
            return true;
        case SecurityDefinitionOptionParameter::ID:
            f(Tag<SecurityDefinitionOptionParameter>{});
            return true;
        case SecurityDefinitionOptionParameterEnd::ID:
            f(Tag<SecurityDefinitionOptionParameterEnd>{});
            return true;
        case TickReqParams::ID:
            f(Tag<TickReqParams>{});
            return true;
        case HistoricalDataUpdate::ID:
            f(Tag<HistoricalDataUpdate>{});
            return true;
        default:
            return false;
    }
}

// Prefix for error texts. name must not be null, as a std::string is built from it.
std::string label(const char* name, int id) {
    return std::string(name) + "(" + std::to_string(id) + ")";
}

// Field 1: the message id, decimal digits, read by the frame's own reader.
bool read_id(FieldReader& r, int& id, std::string& error) {
    const std::string_view f = r.raw();
    if (!r.ok()) {
        error = "frame without a complete message id field";
        return false;
    }
    // Ids are one or two digits.
    if (f.size() <= 2 && !f.empty()) {
        // The subtraction is unsigned, so one upper bound rejects characters on both sides of the
        // digits: '/' wraps to a huge value and ':' gives 10. For "17", d0 is 1 and d1 is 7,
        // giving 17; for "7", d1 is set to 0 so that it passes the check.
        const unsigned d0 = static_cast<unsigned char>(f[0]) - static_cast<unsigned>('0');
        const unsigned d1 =
            f.size() == 2 ? static_cast<unsigned char>(f[1]) - static_cast<unsigned>('0') : 0;
        if (d0 <= 9 && d1 <= 9) {
            id = static_cast<int>(f.size() == 2 ? d0 * 10 + d1 : d0);
            return true;
        }
    }
    // Reached by longer fields, empty ones and short ones that aren't all digits. from_chars stops
    // at the first character it can't use, so the end pointer must be compared too: "12a" parses
    // as 12 but is rejected. "-1" is accepted as a number, and a value too large for int sets ec.
    auto [ptr, ec] = std::from_chars(f.data(), f.data() + f.size(), id);
    if (f.empty() || ec != std::errc{} || ptr != f.data() + f.size()) {
        // Quotes at most 20 characters, so a long garbage field can't swell the error text.
        error = "message id '" + std::string(f.substr(0, 20)) + "' is not a number";
        return false;
    }
    return true;
}

// Fills either frame or error, not both. The checks run in order and the first failure is the one
// reported: a writer error, then the character check if asked for, then the length.
template <class Variant>
Encoded encode_variant(const Variant& v, int serverVersion, bool requireAscii,
                       const char* (*name)(int)) {
    FieldWriter w;
    std::visit([&](const auto& m) { encode_fields(w, m, serverVersion); }, v);
    // m is a const reference here, so the type must be decayed before its static ID can be named.
    const int id = std::visit([](const auto& m) { return std::decay_t<decltype(m)>::ID; }, v);
    Encoded out;
    if (!w.error().empty()) {
        out.error = label(name(id), id) + ": " + w.error();
    } else if (requireAscii && !w.printable_ascii()) {
        out.error = label(name(id), id) + ": text holds characters other than printable ASCII";
    } else if (w.payload_size() > MAX_FRAME_LENGTH) {
        out.error = label(name(id), id) + ": message too long (" +
                    std::to_string(w.payload_size()) + " bytes)";
    } else {
        out.frame = w.finish();
    }
    return out;
}

}  // namespace

// The name function must match the variant, since it labels the errors: request_name here,
// message_name for messages.
Encoded encode(const Request& request, int serverVersion) {
    return encode_variant(request, serverVersion, true, &request_name);
}

Encoded encode(const Message& message, int serverVersion) {
    return encode_variant(message, serverVersion, false, &message_name);
}

DecodedMessage decode_message(std::string_view payload, int serverVersion) {
    FieldReader r(payload, Writer::gateway);
    int id = 0;
    std::string error;
    if (!read_id(r, id, error)) return DecodeError{error};
    // Starting as UnknownId makes the unmatched case the default, which is why the result of
    // with_message_type can be ignored.
    DecodedMessage out{UnknownId{id}};
    with_message_type(id, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // Decoded in its place in the answer: a tick is never copied on its way out.
        auto& m = std::get<T>(out.template emplace<Message>(std::in_place_type<T>));
        decode_fields(r, m, serverVersion);
        // m refers to the message inside out, so this assignment destroys it; m must not be used
        // afterwards. The error text comes from the reader and is built before the assignment.
        if (!r.ok()) out = DecodeError{label(message_name(id), id) + ": " + r.error()};
    });
    return out;
}

DecodedRequest decode_request(std::string_view payload, int serverVersion) {
    FieldReader r(payload, Writer::client);
    int id = 0;
    std::string error;
    if (!read_id(r, id, error)) return DecodeError{error};
    DecodedRequest out{UnknownId{id}};
    with_request_type(id, [&](auto tag) {
        // Built as a local and moved into the answer only on success, unlike decode_message, which
        // decodes in place.
        typename decltype(tag)::type m;
        decode_fields(r, m, serverVersion);
        // Leftover fields are counted only after a good decode, so they don't replace an earlier
        // error. One extra field after a CancelMktData's tickerId gives "1 unexpected field(s)
        // after the last one".
        if (r.ok() && !r.at_end()) {
            r.fail(std::to_string(r.remaining()) + " unexpected field(s) after the last one");
        }
        // Tested again because the fail() above turns a good reader into a failed one.
        if (r.ok()) {
            out = Request{std::move(m)};
        } else {
            out = DecodeError{label(request_name(id), id) + ": " + r.error()};
        }
    });
    return out;
}

}  // namespace tws
