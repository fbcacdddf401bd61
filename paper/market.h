#pragma once
// The simulated market: the contract database (built-in listing plus scenario additions), one
// random walk per price group, quotes and option model values derived from it, and generated
// history. Single-threaded: the gateway's event loop owns it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "paper/clock.h"
#include "paper/contract.h"
#include "paper/history.h"
#include "paper/listing.h"
#include "paper/pricing.h"
#include "paper/trading_hours.h"

namespace paper {

struct Quote {
    double bid = 0.0;
    double ask = 0.0;
    double last = 0.0;
    double bidSize = 0.0;
    double askSize = 0.0;
    double lastSize = 0.0;
    double volume = 0.0;
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
    bool halted = false;
};

struct OptionModel {
    double impliedVol = 0.0;
    Greeks greeks;
    double underlyingPrice = 0.0;
};

struct BarQuery {
    std::int64_t end = 0;   // epoch seconds; bars starting before this
    std::int64_t span = 0;  // seconds of history wanted (intraday)
    int days = 0;           // days of history wanted (day bars)
    int barSeconds = 60;    // 86400 = one bar a day
    std::string whatToShow = "TRADES";
    bool useRth = false;
};

class Market {
  public:
    Market(Listing listing, std::uint64_t seed, std::shared_ptr<const Clock> clock);

    SysTime now() const { return clock_->now(); }
    std::int64_t now_seconds() const;
    Date today() const;
    const Clock& clock() const { return *clock_; }

    // Contract lookups with the gateway's matching rules: empty fields match anything; an OCC
    // local symbol names one option; options are created on first mention.
    std::vector<const Instrument*> match(const Contract& query);
    // The single contract an order or data request names, or null when none or several match.
    const Instrument* resolve(const Contract& query);
    const Instrument* find(ConId conId) const;
    Instrument* find_mutable(ConId conId);
    const Instrument* by_symbol(const std::string& localSymbolOrTicker);
    // The details as the gateway reports them for a request (stocks and options carry the
    // exchange the request named, SMART by default).
    ContractDetails describe(const Instrument& inst, const Contract& query) const;

    const OptionChain* chain(const std::string& symbol) const;
    OptionChain* chain_mutable(const std::string& symbol);
    const std::vector<OptionChain>& chains() const { return chains_; }
    const Instrument* underlying_of(const Instrument& option);
    const Instrument* stock_of(const std::string& symbol) const;
    std::vector<const Instrument*> instruments() const;

    // Scenario changes.
    void add_instrument(Instrument inst);
    void add_group(const PriceGroup& group);
    void add_chain(OptionChain chain);
    void set_option_override(const std::string& localSymbol, std::optional<FillPolicy> fill,
                             std::optional<int> marketDataType);
    bool has_group(const std::string& name) const { return groups_.count(name) != 0; }

    // The session calendar every group trades on (futures' groups at Globex, the rest at stock
    // hours). Outside it the walk stands still, quotes freeze, and history has no minutes.
    // Holidays and early closes are set before the first history request.
    TradingHours& hours() { return *hours_; }
    const TradingHours& hours() const { return *hours_; }
    bool trading(const Instrument& inst) const;

    // Prices.
    Quote quote(const Instrument& inst);
    std::optional<OptionModel> option_model(const Instrument& inst);
    double mark(const Instrument& inst);  // the price portfolio values use
    // Moves the contract's price group so that this contract trades at `price`. Options follow
    // their underlying and cannot be moved by themselves.
    bool set_price(const Instrument& inst, double price);
    bool set_halted(const Instrument& inst, bool halted);
    // One step of every walk, `seconds` of simulated time long.
    void step(double seconds);

    std::vector<Bar> bars(const Instrument& inst, const BarQuery& query);
    // Where intraday history of `span` seconds ending at `end` begins: a whole number of days
    // counts sessions of the contract's calendar, as IB counts them.
    std::int64_t intraday_from(const Instrument& inst, std::int64_t end, std::int64_t span);
    GroupHistory* history(const std::string& group);

    double round_to_tick(const Instrument& inst, double price) const;

  private:
    struct GroupState {
        PriceGroup def;
        std::unique_ptr<GroupHistory> history;
        double dayOpen = 0.0;
        double dayHigh = 0.0;
        double dayLow = 0.0;
        double activity = 0.0;  // cumulative, about one per minute
        std::int64_t steps = 0;
        bool halted = false;
        Venue venue = Venue::Stocks;
    };

    GroupState* group_of(const Instrument& inst);
    double theoretical(const Instrument& inst, double level, std::int64_t at);
    double years_to_expiry(const Instrument& option, std::int64_t at) const;
    const Instrument* materialize_option(const OptionChain& chain, const std::string& expiration,
                                         char right, double strike);
    void index(Instrument* inst);
    double volume_scale(const Instrument& inst) const;

    std::shared_ptr<const Clock> clock_;
    std::shared_ptr<TradingHours> hours_ = std::make_shared<TradingHours>();
    std::uint64_t seed_;
    std::mt19937_64 rng_;
    std::map<std::string, GroupState> groups_;
    std::map<ConId, std::unique_ptr<Instrument>> instruments_;
    std::multimap<std::string, Instrument*> by_local_;
    std::vector<OptionChain> chains_;
    std::map<std::string, std::pair<std::optional<FillPolicy>, std::optional<int>>>
        option_overrides_;
};

}  // namespace paper
