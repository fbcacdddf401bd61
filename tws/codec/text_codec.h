#pragma once
// The text message layer: one encoder and one decoder per message, at server versions
// MIN_SERVER_VERSION..MAX_SERVER_VERSION. Pure functions; no I/O, no exceptions.
//
// The gateway decodes requests and encodes messages; the client does the reverse. Framing
// (length prefix) lives in frame.h, field spelling in fields.h.

#include <string>
#include <string_view>
#include <variant>

#include "tws/codec/fields.h"
#include "tws/codec/messages.h"

namespace tws {

struct Encoded {
    std::string frame;  // length prefix + payload; empty on error
    std::string error;
    bool ok() const { return error.empty(); }
};

// Requests fail to encode when a text field holds a character outside printable ASCII
// (tab, LF, CR allowed) or the frame would be too long.
Encoded encode(const Request& request, int serverVersion);
// Messages fail only when the frame would be too long.
Encoded encode(const Message& message, int serverVersion);

// A frame whose id this codec does not know: the caller skips it.
struct UnknownId {
    int id = 0;
};
struct DecodeError {
    std::string text;  // e.g. "ORDER_STATUS(3): field 5: 'x' is not a number"
};

using DecodedMessage = std::variant<Message, UnknownId, DecodeError>;
using DecodedRequest = std::variant<Request, UnknownId, DecodeError>;

// payload: one frame without its length prefix. Messages may carry trailing fields this
// layout does not know (ignored); requests must carry exactly their layout's fields.
DecodedMessage decode_message(std::string_view payload, int serverVersion);
DecodedRequest decode_request(std::string_view payload, int serverVersion);

// Per-message layer. encode_fields writes every field, the id included; decode_fields
// reads the fields after the id and leaves failures in the reader (check r.ok()).
#define TWS_DECLARE_TEXT_CODEC(T)                                      \
    void encode_fields(FieldWriter& w, const T& m, int serverVersion); \
    void decode_fields(FieldReader& r, T& m, int serverVersion);

TWS_DECLARE_TEXT_CODEC(StartApi)
TWS_DECLARE_TEXT_CODEC(ReqCurrentTime)
TWS_DECLARE_TEXT_CODEC(ReqIds)
TWS_DECLARE_TEXT_CODEC(ReqContractData)
TWS_DECLARE_TEXT_CODEC(ReqSecDefOptParams)
TWS_DECLARE_TEXT_CODEC(ReqFundamentalData)
TWS_DECLARE_TEXT_CODEC(ReqWshMetaData)
TWS_DECLARE_TEXT_CODEC(ReqWshEventData)
TWS_DECLARE_TEXT_CODEC(ReqMarketDataType)
TWS_DECLARE_TEXT_CODEC(ReqMktData)
TWS_DECLARE_TEXT_CODEC(CancelMktData)
TWS_DECLARE_TEXT_CODEC(ReqHistoricalData)
TWS_DECLARE_TEXT_CODEC(CancelHistoricalData)
TWS_DECLARE_TEXT_CODEC(PlaceOrder)
TWS_DECLARE_TEXT_CODEC(CancelOrder)
TWS_DECLARE_TEXT_CODEC(ReqOpenOrders)
TWS_DECLARE_TEXT_CODEC(ReqAllOpenOrders)
TWS_DECLARE_TEXT_CODEC(ReqPositions)
TWS_DECLARE_TEXT_CODEC(CancelPositions)
TWS_DECLARE_TEXT_CODEC(ReqAccountSummary)
TWS_DECLARE_TEXT_CODEC(CancelAccountSummary)
TWS_DECLARE_TEXT_CODEC(ReqAccountData)
TWS_DECLARE_TEXT_CODEC(ReqExecutions)
TWS_DECLARE_TEXT_CODEC(ReqGlobalCancel)

TWS_DECLARE_TEXT_CODEC(TickPrice)
TWS_DECLARE_TEXT_CODEC(TickSize)
TWS_DECLARE_TEXT_CODEC(OrderStatus)
TWS_DECLARE_TEXT_CODEC(ErrMsg)
TWS_DECLARE_TEXT_CODEC(OpenOrder)
TWS_DECLARE_TEXT_CODEC(AcctValue)
TWS_DECLARE_TEXT_CODEC(PortfolioValue)
TWS_DECLARE_TEXT_CODEC(AcctUpdateTime)
TWS_DECLARE_TEXT_CODEC(NextValidId)
TWS_DECLARE_TEXT_CODEC(ContractData)
TWS_DECLARE_TEXT_CODEC(ExecutionData)
TWS_DECLARE_TEXT_CODEC(ManagedAccts)
TWS_DECLARE_TEXT_CODEC(HistoricalData)
TWS_DECLARE_TEXT_CODEC(TickOptionComputation)
TWS_DECLARE_TEXT_CODEC(TickGeneric)
TWS_DECLARE_TEXT_CODEC(TickString)
TWS_DECLARE_TEXT_CODEC(CurrentTime)
TWS_DECLARE_TEXT_CODEC(FundamentalData)
TWS_DECLARE_TEXT_CODEC(WshMetaData)
TWS_DECLARE_TEXT_CODEC(WshEventData)
TWS_DECLARE_TEXT_CODEC(ContractDataEnd)
TWS_DECLARE_TEXT_CODEC(OpenOrderEnd)
TWS_DECLARE_TEXT_CODEC(AcctDownloadEnd)
TWS_DECLARE_TEXT_CODEC(ExecutionDataEnd)
TWS_DECLARE_TEXT_CODEC(TickSnapshotEnd)
TWS_DECLARE_TEXT_CODEC(MarketDataType)
TWS_DECLARE_TEXT_CODEC(CommissionReport)
TWS_DECLARE_TEXT_CODEC(Position)
TWS_DECLARE_TEXT_CODEC(PositionEnd)
TWS_DECLARE_TEXT_CODEC(AccountSummary)
TWS_DECLARE_TEXT_CODEC(AccountSummaryEnd)
TWS_DECLARE_TEXT_CODEC(SecurityDefinitionOptionParameter)
TWS_DECLARE_TEXT_CODEC(SecurityDefinitionOptionParameterEnd)
TWS_DECLARE_TEXT_CODEC(TickReqParams)
TWS_DECLARE_TEXT_CODEC(HistoricalDataUpdate)

#undef TWS_DECLARE_TEXT_CODEC

}  // namespace tws
