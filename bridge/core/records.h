#pragma once
// The engine's own records of contracts, option chains, volatility/earnings context and the
// watch list's underlyings. Plain values: the engine decides from their fields; their JSON text
// is written only where they leave the bridge (the heartbeat, the CHAIN answer), and the watch
// answer is read into them where it arrives. Kept free of JSON headers: bridge.h includes this.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

enum class SecType { Future, Option, Stock };

// An option's right as the broker gives it (its first letter); None when it gave no right.
enum class OptionRight { None, Call, Put };

inline OptionRight right_of(std::string_view gatewayRight) {
    if (gatewayRight.starts_with('C')) return OptionRight::Call;
    if (gatewayRight.starts_with('P')) return OptionRight::Put;
    return OptionRight::None;
}

inline std::string_view right_text(OptionRight right) {
    switch (right) {
        case OptionRight::Call:
            return "C";
        case OptionRight::Put:
            return "P";
        case OptionRight::None:
            break;
    }
    return "";
}

// What kind of market data a line gets, from its type: 1 live, 3 or 4 delayed.
enum class MarketDataKind { None, Delayed, Realtime };

inline MarketDataKind market_data_of_type(int marketDataType) {
    if (marketDataType == 1) return MarketDataKind::Realtime;
    if (marketDataType == 3 || marketDataType == 4) return MarketDataKind::Delayed;
    return MarketDataKind::None;
}

inline std::string_view market_data_text(MarketDataKind kind) {
    switch (kind) {
        case MarketDataKind::Realtime:
            return "realtime";
        case MarketDataKind::Delayed:
            return "delayed";
        case MarketDataKind::None:
            break;
    }
    return "none";
}

// A futures, option or stock contract as the reports and the heartbeat describe it. Which
// fields a kind carries (and the order its text lists them in) is fixed per kind: a future has
// no strike or right, a stock only its ids and names.
struct ContractSpec {
    SecType secType = SecType::Future;
    std::int64_t conId = 0;
    std::string product;
    std::string symbol;
    std::string exchange;
    std::string currency;
    std::string expiry;  // YYYY-MM-DD
    double strike = 0.0;
    OptionRight right = OptionRight::None;
    std::optional<double> multiplier;  // absent for a stock
    std::optional<double> tickSize;    // absent for a stock

    bool operator==(const ContractSpec&) const = default;
};

// One option of a chain as its line showed it. Prices and Greeks are absent (null in the text)
// when the line had no finite value; `days` when no chosen expiry has the option's date.
struct ChainRow {
    std::int64_t conId = 0;
    std::string localSymbol;
    std::string expiry;  // YYYY-MM-DD
    std::optional<long long> days;
    double strike = 0.0;
    OptionRight right = OptionRight::None;
    std::optional<double> bid;
    std::optional<double> ask;
    std::optional<double> last;
    std::optional<double> iv;
    std::optional<double> delta;
    std::optional<double> theta;
    std::optional<double> gamma;
    double multiplier = 100.0;

    bool operator==(const ChainRow&) const = default;
};

struct ChainExpiry {
    std::string expiry;  // YYYY-MM-DD
    long long days = 0;

    bool operator==(const ChainExpiry&) const = default;
};

// A good chain of one underlying: the bounds it was asked with, its expiries and rows.
struct ChainRecord {
    std::string symbol;  // the underlying's
    std::int64_t conId = 0;
    double price = 0.0;
    long long minDays = 0;
    long long maxDays = 0;
    long long strikesEachSide = 0;
    std::vector<ChainExpiry> expiries;
    std::vector<ChainRow> rows;
    MarketDataKind marketData = MarketDataKind::None;
    std::string at;  // UTC stamp of the build

    bool operator==(const ChainRecord&) const = default;
};

// What building a chain gives: the chain, or the reason there is none.
struct ChainBuild {
    std::optional<ChainRecord> chain;
    std::string error;
};

// IV rank and percentile over a year of daily implied-volatility closes.
struct IvStats {
    double now = 0.0;
    double low = 0.0;
    double high = 0.0;
    long long rank = 0;
    long long percentile = 0;
    std::size_t days = 0;

    bool operator==(const IvStats&) const = default;
};

// The next earnings date, or why there is none to give.
struct Earnings {
    std::optional<std::string> next;  // YYYY-MM-DD
    std::optional<std::string> reason;

    bool operator==(const Earnings&) const = default;
};

// What options bots weigh beside the chain, for one underlying. `iv` absent comes with the
// reason in `ivReason`.
struct ContextRecord {
    std::string symbol;
    std::optional<IvStats> iv;
    Earnings earnings;
    std::string at;
    std::optional<std::string> ivReason;

    bool operator==(const ContextRecord&) const = default;
};

// One bound of a chain as the service gave it: a whole number, nothing (the default applies),
// or why the value given is unusable. The reason is kept, not thrown at once: it fails only the
// chain built with it, as the service's own mistake in one underlying should.
struct ChainBound {
    std::optional<long long> value;
    std::string problem;

    bool operator==(const ChainBound&) const = default;
};

// One underlying of the watch answer: the stock whose chain and context the bridge keeps.
struct Underlying {
    std::string symbol;  // upper-cased
    ChainBound minDays;
    ChainBound maxDays;
    ChainBound strikesEachSide;

    bool operator==(const Underlying&) const = default;
};

}  // namespace orvane
