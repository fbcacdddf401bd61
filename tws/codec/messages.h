#pragma once
// One plain struct per TWS API message this system sends or reads, in both directions.
//
// Requests travel client -> gateway, messages gateway -> client. The two directions use
// separate id spaces (9 is REQ_CONTRACT_DATA one way, NEXT_VALID_ID the other), so every
// struct names its own id in `ID`. Layout-version fields ("version 2") are not stored: the
// encoders write the value the receiving side needs and the decoders skip it.

#include <string>
#include <variant>
#include <vector>

#include "tws/codec/contract.h"
#include "tws/codec/order.h"
#include "tws/codec/types.h"

namespace tws {

// Server versions this codec implements; the client offers exactly this range.
inline constexpr int MIN_SERVER_VERSION = 176;
// Both ends are inclusive, so 176, 177 and 178 are covered. Raising this affects more than the
// number: HistoricalData, for one, has a shape that holds only at these versions.
inline constexpr int MAX_SERVER_VERSION = 178;

// Message ids, client -> gateway.
namespace request_id {
inline constexpr int REQ_MKT_DATA = 1;
inline constexpr int CANCEL_MKT_DATA = 2;
inline constexpr int PLACE_ORDER = 3;
inline constexpr int CANCEL_ORDER = 4;
inline constexpr int REQ_OPEN_ORDERS = 5;
inline constexpr int REQ_ACCOUNT_DATA = 6;
inline constexpr int REQ_EXECUTIONS = 7;
inline constexpr int REQ_IDS = 8;
inline constexpr int REQ_CONTRACT_DATA = 9;
inline constexpr int REQ_ALL_OPEN_ORDERS = 16;
inline constexpr int REQ_HISTORICAL_DATA = 20;
inline constexpr int CANCEL_HISTORICAL_DATA = 25;
inline constexpr int REQ_CURRENT_TIME = 49;
inline constexpr int REQ_FUNDAMENTAL_DATA = 52;
inline constexpr int REQ_GLOBAL_CANCEL = 58;
inline constexpr int REQ_MARKET_DATA_TYPE = 59;
inline constexpr int REQ_POSITIONS = 61;
inline constexpr int REQ_ACCOUNT_SUMMARY = 62;
inline constexpr int CANCEL_ACCOUNT_SUMMARY = 63;
inline constexpr int CANCEL_POSITIONS = 64;
inline constexpr int START_API = 71;
inline constexpr int REQ_SEC_DEF_OPT_PARAMS = 78;
inline constexpr int REQ_WSH_META_DATA = 100;
inline constexpr int REQ_WSH_EVENT_DATA = 102;
}  // namespace request_id

// Message ids, gateway -> client.
namespace message_id {
inline constexpr int TICK_PRICE = 1;
inline constexpr int TICK_SIZE = 2;
inline constexpr int ORDER_STATUS = 3;
inline constexpr int ERR_MSG = 4;
inline constexpr int OPEN_ORDER = 5;
inline constexpr int ACCT_VALUE = 6;
inline constexpr int PORTFOLIO_VALUE = 7;
inline constexpr int ACCT_UPDATE_TIME = 8;
inline constexpr int NEXT_VALID_ID = 9;
inline constexpr int CONTRACT_DATA = 10;
inline constexpr int EXECUTION_DATA = 11;
inline constexpr int MANAGED_ACCTS = 15;
inline constexpr int HISTORICAL_DATA = 17;
inline constexpr int TICK_OPTION_COMPUTATION = 21;
inline constexpr int TICK_GENERIC = 45;
inline constexpr int TICK_STRING = 46;
inline constexpr int CURRENT_TIME = 49;
inline constexpr int FUNDAMENTAL_DATA = 51;
inline constexpr int CONTRACT_DATA_END = 52;
inline constexpr int OPEN_ORDER_END = 53;
inline constexpr int ACCT_DOWNLOAD_END = 54;
inline constexpr int EXECUTION_DATA_END = 55;
inline constexpr int TICK_SNAPSHOT_END = 57;
inline constexpr int MARKET_DATA_TYPE = 58;
inline constexpr int COMMISSION_REPORT = 59;
inline constexpr int POSITION = 61;
inline constexpr int POSITION_END = 62;
inline constexpr int ACCOUNT_SUMMARY = 63;
inline constexpr int ACCOUNT_SUMMARY_END = 64;
inline constexpr int SECURITY_DEFINITION_OPTION_PARAMETER = 75;
inline constexpr int SECURITY_DEFINITION_OPTION_PARAMETER_END = 76;
inline constexpr int TICK_REQ_PARAMS = 81;
inline constexpr int HISTORICAL_DATA_UPDATE = 90;
inline constexpr int WSH_META_DATA = 104;
inline constexpr int WSH_EVENT_DATA = 105;
}  // namespace message_id

// ---------------------------------------------------------------------------------------
// Client -> gateway
// ---------------------------------------------------------------------------------------

// Sent right after the handshake reply; the gateway answers with MANAGED_ACCTS and
// NEXT_VALID_ID.
struct StartApi {
    // Being static, ID takes no space in the object and can be read from the type alone, which
    // id_of relies on. StartApi is also the first alternative of Request, so a default-constructed
    // Request holds one.
    static constexpr int ID = request_id::START_API;
    int clientId = 0;
    std::string optionalCapabilities;
    // The defaulted comparison goes member by member in declaration order. It needs every member
    // type to be comparable; otherwise the operator is deleted and its first use fails to compile.
    bool operator==(const StartApi&) const = default;
};

// With no fields to differ in, two of these always compare equal.
struct ReqCurrentTime {
    static constexpr int ID = request_id::REQ_CURRENT_TIME;
    bool operator==(const ReqCurrentTime&) const = default;
};

struct ReqIds {
    static constexpr int ID = request_id::REQ_IDS;
    int numIds = 1;  // ignored by the gateway
    bool operator==(const ReqIds&) const = default;
};

// Contract block R plus includeExpired, secIdType, secId and issuerId from `contract`.
struct ReqContractData {
    static constexpr int ID = request_id::REQ_CONTRACT_DATA;
    // Comes back in the ContractData replies and in the closing ContractDataEnd, so it should be
    // distinct among requests still running.
    int reqId = 0;
    Contract contract;
    bool operator==(const ReqContractData&) const = default;
};

// Describes the underlying by separate fields instead of a Contract. The answers are
// SecurityDefinitionOptionParameter messages, closed by one SecurityDefinitionOptionParameterEnd
// with the same reqId.
struct ReqSecDefOptParams {
    static constexpr int ID = request_id::REQ_SEC_DEF_OPT_PARAMS;
    int reqId = 0;
    std::string underlyingSymbol;
    std::string futFopExchange;  // empty: all exchanges
    std::string underlyingSecType;
    int underlyingConId = 0;
    bool operator==(const ReqSecDefOptParams&) const = default;
};

// The answer is a FundamentalData with the same reqId, carrying the report as one string.
struct ReqFundamentalData {
    static constexpr int ID = request_id::REQ_FUNDAMENTAL_DATA;
    int reqId = 0;
    Contract contract;       // conId, symbol, secType, exchange, primaryExchange, currency,
                             // localSymbol travel
    std::string reportType;  // e.g. "CalendarReport"
    TagValueList fundamentalDataOptions;
    bool operator==(const ReqFundamentalData&) const = default;
};

// Wall Street Horizon's corporate-event calendar: the filters and event types it knows, which
// the gateway must have loaded (once a day) before it answers event requests.
struct ReqWshMetaData {
    static constexpr int ID = request_id::REQ_WSH_META_DATA;
    int reqId = 0;
    bool operator==(const ReqWshMetaData&) const = default;
};

// The calendar's events of one contract (conId) or of a JSON filter, within a date range.
struct ReqWshEventData {
    static constexpr int ID = request_id::REQ_WSH_EVENT_DATA;
    int reqId = 0;
    int conId = UNSET_INT;  // unset: the filter names the instruments
    std::string filter;     // JSON object, empty when conId is given
    bool fillWatchlist = false;
    bool fillPortfolio = false;
    bool fillCompetitors = false;
    std::string startDate;  // YYYYMMDD, empty: no bound
    std::string endDate;    // YYYYMMDD, empty: no bound
    int totalLimit = UNSET_INT;
    bool operator==(const ReqWshEventData&) const = default;
};

// Carries no tickerId, so the choice is not tied to one subscription. The type in effect for a
// given ticker is reported by the MarketDataType message.
struct ReqMarketDataType {
    static constexpr int ID = request_id::REQ_MARKET_DATA_TYPE;
    int marketDataType = 1;  // 1 live, 2 frozen, 3 delayed, 4 delayed-frozen
    bool operator==(const ReqMarketDataType&) const = default;
};

// Combo legs (secType BAG) and the delta-neutral contract travel from `contract`.
struct ReqMktData {
    static constexpr int ID = request_id::REQ_MKT_DATA;
    // Chosen by the client and repeated in each tick for this subscription. The ticks do not name
    // the contract, so the caller has to remember which contract the id stands for.
    int tickerId = 0;
    Contract contract;
    std::string genericTickList;  // comma-separated numbers, e.g. "106"
    // True asks for one set of ticks, closed by TickSnapshotEnd, instead of a continuing stream.
    bool snapshot = false;
    bool regulatorySnapshot = false;
    TagValueList mktDataOptions;
    bool operator==(const ReqMktData&) const = default;
};

// The tickerId must be the one given in ReqMktData; there is no contract here to identify the
// subscription by.
struct CancelMktData {
    static constexpr int ID = request_id::CANCEL_MKT_DATA;
    int tickerId = 0;
    bool operator==(const CancelMktData&) const = default;
};

// The dates, bar size and duration are text in the API's own notation, and the struct checks none
// of them. Invalid combinations can be built and compared like valid ones.
struct ReqHistoricalData {
    static constexpr int ID = request_id::REQ_HISTORICAL_DATA;
    int reqId = 0;
    Contract contract;           // block R, includeExpired, combo legs for BAG
    std::string endDateTime;     // empty: now (must be empty with keepUpToDate)
    std::string barSizeSetting;  // e.g. "1 min"
    std::string durationStr;     // e.g. "1 D"
    int useRTH = 0;              // 1: regular trading hours only
    std::string whatToShow;      // e.g. "TRADES"
    int formatDate = 2;          // 1 "yyyyMMdd HH:mm:ss", 2 epoch seconds
    // When true, the first HistoricalData is followed by HistoricalDataUpdate messages until
    // CancelHistoricalData is sent with the same reqId.
    bool keepUpToDate = false;
    TagValueList chartOptions;
    bool operator==(const ReqHistoricalData&) const = default;
};

struct CancelHistoricalData {
    static constexpr int ID = request_id::CANCEL_HISTORICAL_DATA;
    int reqId = 0;
    bool operator==(const CancelHistoricalData&) const = default;
};

// orderId travels from order.orderId.
struct PlaceOrder {
    static constexpr int ID = request_id::PLACE_ORDER;
    // There is no separate id field beside the order, so the id in the order and the one sent
    // cannot disagree. Set order.orderId before building the request.
    Contract contract;
    Order order;
    bool operator==(const PlaceOrder&) const = default;
};

struct CancelOrder {
    static constexpr int ID = request_id::CANCEL_ORDER;
    // Unlike PlaceOrder, this holds the id directly, because no Order travels with a cancellation.
    int orderId = 0;
    std::string manualOrderCancelTime;
    bool operator==(const CancelOrder&) const = default;
};

// Cancels every open order of the account, whoever placed it: other API clients' and TWS's.
// It takes no account and names no order; the gateway answers per order, to its owner.
struct ReqGlobalCancel {
    static constexpr int ID = request_id::REQ_GLOBAL_CANCEL;
    bool operator==(const ReqGlobalCancel&) const = default;
};

// Has no reqId, and neither do the OpenOrder and OpenOrderEnd answers. Two overlapping requests,
// or one mixed with ReqAllOpenOrders, therefore cannot be told apart by their replies.
struct ReqOpenOrders {
    static constexpr int ID = request_id::REQ_OPEN_ORDERS;
    bool operator==(const ReqOpenOrders&) const = default;
};

// Asks for open orders across API clients, where ReqOpenOrders is about those of the asking
// client.
struct ReqAllOpenOrders {
    static constexpr int ID = request_id::REQ_ALL_OPEN_ORDERS;
    bool operator==(const ReqAllOpenOrders&) const = default;
};

// Starts a subscription: the current positions arrive, then PositionEnd, then later changes until
// CancelPositions. No id links these messages to the request.
struct ReqPositions {
    static constexpr int ID = request_id::REQ_POSITIONS;
    bool operator==(const ReqPositions&) const = default;
};

struct CancelPositions {
    static constexpr int ID = request_id::CANCEL_POSITIONS;
    bool operator==(const CancelPositions&) const = default;
};

struct ReqAccountSummary {
    static constexpr int ID = request_id::REQ_ACCOUNT_SUMMARY;
    int reqId = 0;
    std::string groupName = "All";
    // Each requested tag comes back in an AccountSummary of its own, so two tags for three
    // accounts give six messages.
    std::string tags;  // comma-separated
    bool operator==(const ReqAccountSummary&) const = default;
};

struct CancelAccountSummary {
    static constexpr int ID = request_id::CANCEL_ACCOUNT_SUMMARY;
    // The reqId of the ReqAccountSummary to stop. Unlike positions, summaries are told apart by
    // id.
    int reqId = 0;
    bool operator==(const CancelAccountSummary&) const = default;
};

// Account updates (reqAccountUpdates): subscribe true starts them, false stops them.
struct ReqAccountData {
    static constexpr int ID = request_id::REQ_ACCOUNT_DATA;
    bool subscribe = true;
    // Updates are matched by account instead of by request id; there is no reqId here to echo.
    std::string acctCode;
    bool operator==(const ReqAccountData&) const = default;
};

// The fills come back as ExecutionData with this reqId, then ExecutionDataEnd. Avoid -1 as the id,
// since ExecutionData uses it for unrequested fills.
struct ReqExecutions {
    static constexpr int ID = request_id::REQ_EXECUTIONS;
    int reqId = 0;
    ExecutionFilter filter;
    bool operator==(const ReqExecutions&) const = default;
};

using Request = std::variant<StartApi, ReqCurrentTime, ReqIds, ReqContractData, ReqSecDefOptParams,
                             ReqFundamentalData, ReqMarketDataType, ReqMktData, CancelMktData,
                             ReqHistoricalData, CancelHistoricalData, PlaceOrder, CancelOrder,
                             ReqOpenOrders, ReqAllOpenOrders, ReqPositions, CancelPositions,
                             ReqAccountSummary, CancelAccountSummary, ReqAccountData, ReqExecutions,
                             ReqGlobalCancel, ReqWshMetaData, ReqWshEventData>;

// ---------------------------------------------------------------------------------------
// Gateway -> client
// ---------------------------------------------------------------------------------------

struct NextValidId {
    // The first order id the client may use; later orders need higher ones. Default 0 is only a
    // placeholder until a message is decoded.
    static constexpr int ID = message_id::NEXT_VALID_ID;
    int orderId = 0;
    bool operator==(const NextValidId&) const = default;
};

struct ManagedAccts {
    static constexpr int ID = message_id::MANAGED_ACCTS;
    // Kept as received, not split. A trailing comma yields an empty last element, which splitting
    // code must expect.
    std::string accountsList;  // comma-separated
    bool operator==(const ManagedAccts&) const = default;
};

struct CurrentTime {
    static constexpr int ID = message_id::CURRENT_TIME;
    long long time = 0;  // seconds since the Unix epoch
    bool operator==(const CurrentTime&) const = default;
};

// The id alone does not say which kind of request it belongs to, so a client that lets order ids
// and request ids overlap cannot attribute an error with certainty.
struct ErrMsg {
    static constexpr int ID = message_id::ERR_MSG;
    int id = -1;  // reqId, tickerId or orderId; -1: none
    int errorCode = 0;
    std::string errorString;              // \uXXXX escapes already turned into UTF-8
    std::string advancedOrderRejectJson;  // empty or a JSON object
    bool operator==(const ErrMsg&) const = default;
};

struct MarketDataType {
    static constexpr int ID = message_id::MARKET_DATA_TYPE;
    int reqId = 0;  // the tickerId
    int marketDataType = 1;
    bool operator==(const MarketDataType&) const = default;
};

// attrMask bits on the wire: 0 canAutoExecute, 1 pastLimit, 2 preOpen.
struct TickAttrib {
    // A mask of 5 has bits 0 and 2 set, giving canAutoExecute and preOpen true and pastLimit
    // false. The struct has no ID because it is a part of TickPrice, not a message, and so not in
    // the Message variant.
    bool canAutoExecute = false;
    bool pastLimit = false;
    bool preOpen = false;
    bool operator==(const TickAttrib&) const = default;
};

// The default price of 0.0 differs from the -1 marker, so a fresh struct does not read as "no
// price available". Check for -1 before using the price in arithmetic.
struct TickPrice {
    static constexpr int ID = message_id::TICK_PRICE;
    int tickerId = 0;
    int tickType = 0;
    double price = 0.0;  // -1: no price available
    Decimal size = UNSET_DECIMAL;
    TickAttrib attrib;
    bool operator==(const TickPrice&) const = default;
};

struct TickSize {
    static constexpr int ID = message_id::TICK_SIZE;
    int tickerId = 0;
    int tickType = 0;
    // Starts as unset rather than zero, so a real size of 0 stays distinct from a missing one.
    Decimal size = UNSET_DECIMAL;
    bool operator==(const TickSize&) const = default;
};

// Used for tick types whose value is a plain number; TickString has the same key fields but
// carries text. The tickType decides what the value means.
struct TickGeneric {
    static constexpr int ID = message_id::TICK_GENERIC;
    int tickerId = 0;
    int tickType = 0;
    double value = 0.0;
    bool operator==(const TickGeneric&) const = default;
};

struct TickString {
    static constexpr int ID = message_id::TICK_STRING;
    int tickerId = 0;
    int tickType = 0;
    std::string value;
    bool operator==(const TickString&) const = default;
};

// "Not computed" markers of option computations (they are not the unset markers).
inline constexpr double NOT_COMPUTED_VOL = -1.0;    // impliedVol, optPrice, pvDividend, undPrice
// Delta lies between -1 and 1, so -1 is a possible result for a deep in-the-money put and could
// not double as the marker; -2 can.
inline constexpr double NOT_COMPUTED_GREEK = -2.0;  // delta, gamma, vega, theta

struct TickOptionComputation {
    static constexpr int ID = message_id::TICK_OPTION_COMPUTATION;
    int tickerId = 0;
    int tickType = 0;  // 10-13, 80-83
    int tickAttrib = 0;
    // Each value has its own marker, so a message may carry some results and lack others. Test
    // every field before use; a valid impliedVol says nothing about gamma.
    double impliedVol = NOT_COMPUTED_VOL;
    double delta = NOT_COMPUTED_GREEK;
    double optPrice = NOT_COMPUTED_VOL;
    double pvDividend = NOT_COMPUTED_VOL;
    double gamma = NOT_COMPUTED_GREEK;
    double vega = NOT_COMPUTED_GREEK;
    double theta = NOT_COMPUTED_GREEK;
    double undPrice = NOT_COMPUTED_VOL;
    bool operator==(const TickOptionComputation&) const = default;
};

struct TickReqParams {
    static constexpr int ID = message_id::TICK_REQ_PARAMS;
    int tickerId = 0;
    double minTick = 0.0;
    std::string bboExchange;
    int snapshotPermissions = 0;
    bool operator==(const TickReqParams&) const = default;
};

// The reqId is the tickerId of the ReqMktData that asked for a snapshot.
struct TickSnapshotEnd {
    static constexpr int ID = message_id::TICK_SNAPSHOT_END;
    int reqId = 0;
    bool operator==(const TickSnapshotEnd&) const = default;
};

// One frame holds the whole answer; there is no separate end message at these versions.
struct HistoricalData {
    static constexpr int ID = message_id::HISTORICAL_DATA;
    int reqId = 0;
    std::string startDateStr;
    std::string endDateStr;
    // May be empty, so check before taking the first or last bar.
    std::vector<Bar> bars;
    bool operator==(const HistoricalData&) const = default;
};

// Carries a single bar, which may be a newer state of the last bar already received. Compare the
// bar's time before appending, or the same period appears twice.
struct HistoricalDataUpdate {
    static constexpr int ID = message_id::HISTORICAL_DATA_UPDATE;
    int reqId = 0;
    Bar bar;
    bool operator==(const HistoricalDataUpdate&) const = default;
};

// One message covers one exchange and trading class, so a request usually gets several.
struct SecurityDefinitionOptionParameter {
    static constexpr int ID = message_id::SECURITY_DEFINITION_OPTION_PARAMETER;
    int reqId = 0;
    std::string exchange;
    int underlyingConId = 0;
    std::string tradingClass;
    std::string multiplier;
    std::vector<std::string> expirations;  // yyyymmdd
    // Expirations and strikes are independent lists, not pairs: the third strike does not belong
    // to the third expiration, and not every combination need exist as a contract.
    std::vector<double> strikes;
    bool operator==(const SecurityDefinitionOptionParameter&) const = default;
};

struct SecurityDefinitionOptionParameterEnd {
    static constexpr int ID = message_id::SECURITY_DEFINITION_OPTION_PARAMETER_END;
    int reqId = 0;
    bool operator==(const SecurityDefinitionOptionParameterEnd&) const = default;
};

struct FundamentalData {
    static constexpr int ID = message_id::FUNDAMENTAL_DATA;
    int reqId = 0;
    std::string data;  // XML
    bool operator==(const FundamentalData&) const = default;
};

struct WshMetaData {
    static constexpr int ID = message_id::WSH_META_DATA;
    int reqId = 0;
    std::string dataJson;
    bool operator==(const WshMetaData&) const = default;
};

struct WshEventData {
    static constexpr int ID = message_id::WSH_EVENT_DATA;
    int reqId = 0;
    std::string dataJson;  // the events, as the calendar lays them out
    bool operator==(const WshEventData&) const = default;
};

// One message per matching contract; an ambiguous request gives several with the same reqId. Only
// ContractDataEnd shows that the list is complete.
struct ContractData {
    static constexpr int ID = message_id::CONTRACT_DATA;
    int reqId = 0;
    ContractDetails contractDetails;
    bool operator==(const ContractData&) const = default;
};

struct ContractDataEnd {
    static constexpr int ID = message_id::CONTRACT_DATA_END;
    int reqId = 0;
    bool operator==(const ContractDataEnd&) const = default;
};

// The amounts are running totals, not increments, and the same status can arrive more than once.
// Replace the stored values instead of adding to them.
struct OrderStatus {
    static constexpr int ID = message_id::ORDER_STATUS;
    int orderId = 0;
    std::string status;  // PreSubmitted, Submitted, Cancelled, Filled, Inactive
    Decimal filled = 0;
    Decimal remaining = 0;
    double avgFillPrice = 0.0;
    long long permId = 0;
    int parentId = 0;
    double lastFillPrice = 0.0;
    int clientId = 0;
    std::string whyHeld;
    double mktCapPrice = 0.0;
    bool operator==(const OrderStatus&) const = default;
};

// orderId travels in order.orderId; contract.exchange etc. as contract block S.
struct OpenOrder {
    // Mirrors PlaceOrder, with the gateway's OrderState added.
    static constexpr int ID = message_id::OPEN_ORDER;
    Contract contract;
    Order order;
    OrderState orderState;
    bool operator==(const OpenOrder&) const = default;
};

struct OpenOrderEnd {
    static constexpr int ID = message_id::OPEN_ORDER_END;
    bool operator==(const OpenOrderEnd&) const = default;
};

// The order id travels in execution.orderId.
struct ExecutionData {
    static constexpr int ID = message_id::EXECUTION_DATA;
    int reqId = -1;  // the REQ_EXECUTIONS id; -1 for fills nobody asked for
    Contract contract;
    Execution execution;
    bool operator==(const ExecutionData&) const = default;
};

// Closes a ReqExecutions answer, even one without fills. The default reqId is 0, not the -1 of
// ExecutionData.
struct ExecutionDataEnd {
    static constexpr int ID = message_id::EXECUTION_DATA_END;
    int reqId = 0;
    bool operator==(const ExecutionDataEnd&) const = default;
};

// Has neither reqId nor order id; execId is the link to the Execution it belongs to.
struct CommissionReport {
    static constexpr int ID = message_id::COMMISSION_REPORT;
    std::string execId;
    double commission = 0.0;
    std::string currency;
    // Unset until reported, since 0.0 is a real result. Compare with UNSET_DOUBLE before summing.
    double realizedPNL = UNSET_DOUBLE;
    double yield = UNSET_DOUBLE;
    int yieldRedemptionDate = 0;  // yyyymmdd, 0: none
    bool operator==(const CommissionReport&) const = default;
};

struct Position {
    static constexpr int ID = message_id::POSITION;
    std::string account;
    Contract contract;
    // Signed: negative for a short position. Zero reports a position that has been closed, so it
    // should replace the stored amount.
    Decimal position = 0;
    double avgCost = 0.0;
    bool operator==(const Position&) const = default;
};

struct PositionEnd {
    static constexpr int ID = message_id::POSITION_END;
    bool operator==(const PositionEnd&) const = default;
};

struct AccountSummary {
    static constexpr int ID = message_id::ACCOUNT_SUMMARY;
    int reqId = 0;
    std::string account;
    std::string tag;
    // Text even for amounts, because some tags are not numeric. Convert it according to the tag.
    std::string value;
    std::string currency;
    bool operator==(const AccountSummary&) const = default;
};

struct AccountSummaryEnd {
    static constexpr int ID = message_id::ACCOUNT_SUMMARY_END;
    int reqId = 0;
    bool operator==(const AccountSummaryEnd&) const = default;
};

// One key and value for one account. The same key can arrive in several currencies, so key alone
// does not identify an entry.
struct AcctValue {
    static constexpr int ID = message_id::ACCT_VALUE;
    std::string key;
    std::string val;
    std::string currency;
    std::string accountName;
    bool operator==(const AcctValue&) const = default;
};

// contract.primaryExchange travels where block S has the exchange; contract.exchange is
// not on the wire.
struct PortfolioValue {
    // Part of the ReqAccountData stream and tied to it by accountName, having no reqId.
    static constexpr int ID = message_id::PORTFOLIO_VALUE;
    Contract contract;
    Decimal position = 0;
    double marketPrice = 0.0;
    double marketValue = 0.0;
    double averageCost = 0.0;
    double unrealizedPNL = 0.0;
    double realizedPNL = 0.0;
    std::string accountName;
    bool operator==(const PortfolioValue&) const = default;
};

struct AcctUpdateTime {
    static constexpr int ID = message_id::ACCT_UPDATE_TIME;
    // Holds no date, so values from either side of midnight cannot be ordered by it.
    std::string timeStamp;  // time of day, "hh:mm"
    bool operator==(const AcctUpdateTime&) const = default;
};

// Marks the end of the first full batch for the account; updates continue afterwards while
// subscribed.
struct AcctDownloadEnd {
    static constexpr int ID = message_id::ACCT_DOWNLOAD_END;
    std::string accountName;
    bool operator==(const AcctDownloadEnd&) const = default;
};

using Message =
    std::variant<TickPrice, TickSize, OrderStatus, ErrMsg, OpenOrder, AcctValue, PortfolioValue,
                 AcctUpdateTime, NextValidId, ContractData, ExecutionData, ManagedAccts,
                 HistoricalData, TickOptionComputation, TickGeneric, TickString, CurrentTime,
                 FundamentalData, ContractDataEnd, OpenOrderEnd, AcctDownloadEnd, ExecutionDataEnd,
                 TickSnapshotEnd, MarketDataType, CommissionReport, Position, PositionEnd,
                 AccountSummary, AccountSummaryEnd, SecurityDefinitionOptionParameter,
                 SecurityDefinitionOptionParameterEnd, TickReqParams, HistoricalDataUpdate,
                 WshMetaData, WshEventData>;

// Message names as in the id tables ("PLACE_ORDER"); "?" for an unknown id.
const char* request_name(int id);
// Both functions accept any int, including negative ones, and return text that the caller does not
// own.
const char* message_name(int id);

// The id of whatever a variant holds.
int id_of(const Request& request);
// The argument type selects the direction, so pair this overload with message_name and the other
// with request_name.
int id_of(const Message& message);

}  // namespace tws
