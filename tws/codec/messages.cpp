/*
 * Answers small lookup questions about the wire protocol: how many fields an order condition has,
 * what a numeric id is called, and which id a typed message carries. The functions keep no state
 * and depend only on their argument, so they can be called in any order. The id lookup and the
 * name lookup chain together: a Request goes through id_of and then request_name, a Message
 * through id_of and then message_name. Crossing the two gives a wrong but plausible name, because
 * the directions reuse numbers.
 */
#include "tws/codec/messages.h"

#include <variant>

namespace tws {

// The count covers the fields listed beside each case and leaves out the type number itself, so a
// type 6 condition is its type followed by 5 more fields. These numbers must stay in step with the
// field layout, since one too many or too few would shift whatever is read after the condition.
int order_condition_field_count(int type) {
    switch (type) {
        case 1:
            return 6;  // conjunction, isMore, price, conId, exchange, triggerMethod
        case 3:
            return 3;  // conjunction, isMore, time
        case 4:
            return 3;  // conjunction, isMore, percent
        // The one condition here without isMore: it names an instrument by three strings and has
        // no threshold to compare against.
        case 5:
            return 4;  // conjunction, secType, exchange, symbol
        case 6:
            return 5;  // conjunction, isMore, volume, conId, exchange
        case 7:
            return 5;  // conjunction, isMore, changePercent, conId, exchange
        // Type 2 lands here too, as does any other unlisted number. No listed type has a count of
        // 0, so 0 can only mean an unknown type.
        default:
            return 0;
    }
}

// Takes client-to-gateway ids only: 59 gives "REQ_MARKET_DATA_TYPE" here but "COMMISSION_REPORT"
// in message_name. The result points to a string literal, so it stays valid for the whole run and
// must not be freed.
const char* request_name(int id) {
    switch (id) {
        case request_id::REQ_MKT_DATA:
            return "REQ_MKT_DATA";
        case request_id::CANCEL_MKT_DATA:
            return "CANCEL_MKT_DATA";
        case request_id::PLACE_ORDER:
            return "PLACE_ORDER";
        case request_id::CANCEL_ORDER:
            return "CANCEL_ORDER";
        case request_id::REQ_OPEN_ORDERS:
            return "REQ_OPEN_ORDERS";
        case request_id::REQ_ACCOUNT_DATA:
            return "REQ_ACCOUNT_DATA";
        case request_id::REQ_EXECUTIONS:
            return "REQ_EXECUTIONS";
        case request_id::REQ_IDS:
            return "REQ_IDS";
        case request_id::REQ_CONTRACT_DATA:
            return "REQ_CONTRACT_DATA";
        case request_id::REQ_ALL_OPEN_ORDERS:
            return "REQ_ALL_OPEN_ORDERS";
        case request_id::REQ_HISTORICAL_DATA:
            return "REQ_HISTORICAL_DATA";
        case request_id::CANCEL_HISTORICAL_DATA:
            return "CANCEL_HISTORICAL_DATA";
        case request_id::REQ_CURRENT_TIME:
            return "REQ_CURRENT_TIME";
        case request_id::REQ_FUNDAMENTAL_DATA:
            return "REQ_FUNDAMENTAL_DATA";
        case request_id::REQ_GLOBAL_CANCEL:
            return "REQ_GLOBAL_CANCEL";
        case request_id::REQ_MARKET_DATA_TYPE:
            return "REQ_MARKET_DATA_TYPE";
        case request_id::REQ_POSITIONS:
            return "REQ_POSITIONS";
        case request_id::REQ_ACCOUNT_SUMMARY:
            return "REQ_ACCOUNT_SUMMARY";
        case request_id::CANCEL_ACCOUNT_SUMMARY:
            return "CANCEL_ACCOUNT_SUMMARY";
        case request_id::CANCEL_POSITIONS:
            return "CANCEL_POSITIONS";
        case request_id::START_API:
            return "START_API";
        case request_id::REQ_SEC_DEF_OPT_PARAMS:
            return "REQ_SEC_DEF_OPT_PARAMS";
        case request_id::REQ_WSH_META_DATA:
            return "REQ_WSH_META_DATA";
        case request_id::REQ_WSH_EVENT_DATA:
            return "REQ_WSH_EVENT_DATA";
        // A request id added to the header without a case here still compiles and shows up as "?".
        // The result is never null, so it can be printed directly.
        default:
            return "?";
    }
}

// The gateway-to-client counterpart, with the same lifetime and fallback. Case order has no
// effect, but two constants with the same value would not compile.
const char* message_name(int id) {
    switch (id) {
        case message_id::TICK_PRICE:
            return "TICK_PRICE";
        case message_id::TICK_SIZE:
            return "TICK_SIZE";
        case message_id::ORDER_STATUS:
            return "ORDER_STATUS";
        case message_id::ERR_MSG:
            return "ERR_MSG";
        case message_id::OPEN_ORDER:
            return "OPEN_ORDER";
        case message_id::ACCT_VALUE:
            return "ACCT_VALUE";
        case message_id::PORTFOLIO_VALUE:
            return "PORTFOLIO_VALUE";
        case message_id::ACCT_UPDATE_TIME:
            return "ACCT_UPDATE_TIME";
        case message_id::NEXT_VALID_ID:
            return "NEXT_VALID_ID";
        case message_id::CONTRACT_DATA:
            return "CONTRACT_DATA";
        case message_id::EXECUTION_DATA:
            return "EXECUTION_DATA";
        case message_id::MANAGED_ACCTS:
            return "MANAGED_ACCTS";
        case message_id::HISTORICAL_DATA:
            return "HISTORICAL_DATA";
        case message_id::TICK_OPTION_COMPUTATION:
            return "TICK_OPTION_COMPUTATION";
        case message_id::TICK_GENERIC:
            return "TICK_GENERIC";
        case message_id::TICK_STRING:
            return "TICK_STRING";
        case message_id::CURRENT_TIME:
            return "CURRENT_TIME";
        case message_id::FUNDAMENTAL_DATA:
            return "FUNDAMENTAL_DATA";
        case message_id::WSH_META_DATA:
            return "WSH_META_DATA";
        case message_id::WSH_EVENT_DATA:
            return "WSH_EVENT_DATA";
        case message_id::CONTRACT_DATA_END:
            return "CONTRACT_DATA_END";
        case message_id::OPEN_ORDER_END:
            return "OPEN_ORDER_END";
        case message_id::ACCT_DOWNLOAD_END:
            return "ACCT_DOWNLOAD_END";
        case message_id::EXECUTION_DATA_END:
            return "EXECUTION_DATA_END";
        case message_id::TICK_SNAPSHOT_END:
            return "TICK_SNAPSHOT_END";
        case message_id::MARKET_DATA_TYPE:
            return "MARKET_DATA_TYPE";
        case message_id::COMMISSION_REPORT:
            return "COMMISSION_REPORT";
        case message_id::POSITION:
            return "POSITION";
        case message_id::POSITION_END:
            return "POSITION_END";
        case message_id::ACCOUNT_SUMMARY:
            return "ACCOUNT_SUMMARY";
        case message_id::ACCOUNT_SUMMARY_END:
            return "ACCOUNT_SUMMARY_END";
        case message_id::SECURITY_DEFINITION_OPTION_PARAMETER:
            return "SECURITY_DEFINITION_OPTION_PARAMETER";
        case message_id::SECURITY_DEFINITION_OPTION_PARAMETER_END:
            return "SECURITY_DEFINITION_OPTION_PARAMETER_END";
        case message_id::TICK_REQ_PARAMS:
            return "TICK_REQ_PARAMS";
        case message_id::HISTORICAL_DATA_UPDATE:
            return "HISTORICAL_DATA_UPDATE";
        default:
            return "?";
    }
}

// The id comes from the type held, not from the variant's index: StartApi is alternative 0 yet
// yields 71. decay_t strips the const reference so that ::ID can be named. The lambda is
// instantiated for every alternative, so a struct added to Request without an int ID fails to
// compile.
int id_of(const Request& request) {
    return std::visit([](const auto& m) { return std::decay_t<decltype(m)>::ID; }, request);
}

// Works the same way over the gateway's types, so a default-constructed Message, which holds a
// TickPrice, yields 1.
int id_of(const Message& message) {
    return std::visit([](const auto& m) { return std::decay_t<decltype(m)>::ID; }, message);
}

}  // namespace tws
