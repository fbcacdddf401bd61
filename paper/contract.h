#pragma once
// What the simulated exchanges list: contracts as the gateway describes them, and the knobs the
// simulation keeps beside each one (price group, spread, commission, margin, fill policy).

#include <cstdint>
#include <string>
#include <vector>

namespace paper {

using ConId = std::int64_t;

struct Contract {
    ConId conId = 0;
    std::string symbol;
    std::string secType;  // "FUT", "STK", "OPT"
    std::string lastTradeDateOrContractMonth;
    double strike = 0.0;
    std::string right;       // "C", "P" or empty
    std::string multiplier;  // text on the wire, never a number
    std::string exchange;
    std::string primaryExchange;
    std::string currency;
    std::string localSymbol;
    std::string tradingClass;
};

struct ContractDetails {
    Contract contract;
    std::string marketName;
    double minTick = 0.01;
    std::string orderTypes;
    std::string validExchanges;
    int priceMagnifier = 1;
    ConId underConId = 0;
    std::string longName;
    std::string contractMonth;
    std::string industry;
    std::string category;
    std::string subcategory;
    std::string timeZoneId;
    std::string tradingHours;
    std::string liquidHours;
    std::string underSymbol;
    std::string underSecType;
    std::string marketRuleIds;
    std::string realExpirationDate;
    std::string lastTradeTime;  // "08:30" for futures; travels inside the date text
    std::string stockType;
    double minSize = 1.0;
    double sizeIncrement = 1.0;
    double suggestedSizeIncrement = 1.0;
};

// How orders on a contract get filled.
struct FillPolicy {
    enum class Mode { Immediate, Partial, Never, Reject };
    Mode mode = Mode::Immediate;
    double chunk = 1.0;                     // Partial: size of each fill
    std::string reason;                     // Reject: the text after "Order rejected - reason:"
    std::string rejectStatus = "Inactive";  // Reject: "Inactive" or "Cancelled"

    friend bool operator==(const FillPolicy&, const FillPolicy&) = default;
};

const char* to_string(FillPolicy::Mode mode);
bool parse_fill_mode(const std::string& text, FillPolicy::Mode& out);

// Contracts that move together share a price group: ES and MES of every month follow the same
// index level, each month offset by its basis; options follow their underlying's group.
struct PriceGroup {
    std::string name;
    double level = 100.0;      // price now
    double annualVol = 0.2;    // drives the walk and the history
    double impliedVol = 0.25;  // at-the-money implied volatility for options on this group
};

struct Instrument {
    ContractDetails details;
    std::string priceGroup;
    double basis = 0.0;        // added to the group level (futures months)
    double spreadTicks = 1.0;  // ask - bid in ticks (options widen with price)
    double commissionPerUnit = 0.0;
    double minCommission = 0.0;
    double maxCommissionRate = 0.0;   // fraction of trade value, 0 = no cap
    double maintMarginPerUnit = 0.0;  // futures: per contract; stocks use a rate of value
    double earningsOffsetDays = -1;   // stocks with earnings: days from today to the next report
    int marketDataType = 1;           // 1 live, 2 frozen, 3 delayed, 4 delayed frozen
    FillPolicy fill;

    const Contract& contract() const { return details.contract; }
    double multiplier() const;
    bool isOption() const { return details.contract.secType == "OPT"; }
    bool isFuture() const { return details.contract.secType == "FUT"; }
    bool isStock() const { return details.contract.secType == "STK"; }
};

// An option chain listed on a stock: every expiration crossed with every strike, both rights.
struct OptionChain {
    std::string symbol;        // underlying symbol
    std::string tradingClass;  // usually the symbol
    std::string multiplier = "100";
    std::vector<std::string> expirations;  // YYYYMMDD, ascending
    std::vector<double> strikes;           // ascending
    std::vector<std::string> exchanges;    // one parameter set per exchange, "SMART" first
    double commissionPerUnit = 0.65;
    double minCommission = 1.0;
    int marketDataType = 1;
    FillPolicy fill;
};

// The OCC form the gateway prints: root padded with blanks to six, YYMMDD, right, strike x1000.
std::string occ_symbol(const std::string& root, const std::string& yyyymmdd, char right,
                       double strike);
struct OccParts {
    std::string root;
    std::string expiration;  // YYYYMMDD
    char right = 'C';
    double strike = 0.0;
};
bool parse_occ_symbol(const std::string& text, OccParts& out);

// Stable conIds: the same contract gets the same id on every run and every machine.
ConId stable_con_id(const std::string& key);

}  // namespace paper
