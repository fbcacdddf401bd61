/*
 * Turns a JSON scenario into a Scenario value, then writes that value onto a running Core.
 * parse_scenario checks the document and fills the typed fields, but it keeps contracts and
 * overrides as raw JSON, because reading them needs a market to work on. apply_scenario does that
 * second half in a fixed order: settings, contracts, scenario-wide defaults, then overrides, so
 * the most specific value is written last. JSON library exceptions become ScenarioError in get_or,
 * load_scenario_file and apply_scenario.
 */
#include "paper/scenario.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "paper/core.h"
#include "tws/codec/datetime.h"

namespace paper {

namespace {

using nlohmann::json;

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// a plain char above 127 can be.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A missing key, an explicit null or a j that is not an object gives the fallback, so {"price":
// null} means the same as leaving price out. A value that is there but cannot convert throws a
// ScenarioError naming the key.
template <class T>
T get_or(const json& j, const char* key, T fallback) {
    if (!j.is_object() || !j.contains(key) || j.at(key).is_null()) return fallback;
    try {
        return j.at(key).get<T>();
    } catch (const json::exception&) {
        throw ScenarioError(std::string("scenario: '") + key + "' has the wrong type");
    }
}

// Strips the dashes and leaves validation to parse_yyyymmdd, so "2026-12-25" arrives there as
// "20261225". The result is empty when that parser refuses the digits; the caller decides on the
// error.
std::optional<Date> parse_iso_date(const std::string& text) {
    std::string digits;
    for (char c : text)
        if (c != '-') digits += c;
    return parse_yyyymmdd(digits);
}

// Each key falls back to what a fresh Limits holds, so a scenario names just the limits it
// changes. Zero passes the check, a negative number does not.
Limits parse_limits(const json& j) {
    if (!j.is_object()) throw ScenarioError("scenario: 'limits' must be an object");
    Limits l;
    l.maxLines = get_or<int>(j, "maxLines", l.maxLines);
    l.maxOpenHistorical = get_or<int>(j, "maxOpenHistorical", l.maxOpenHistorical);
    l.pacing = get_or<bool>(j, "pacing", l.pacing);
    if (l.maxLines < 0 || l.maxOpenHistorical < 0)
        throw ScenarioError("scenario: limits must be 0 or more");
    return l;
}

// "holidays": ["2026-12-25"], "earlyCloses": {"2026-11-27": "13:00"}.
void parse_hours(const json& doc, TradingHours& hours) {
    if (doc.contains("holidays")) {
        const json& list = doc.at("holidays");
        if (!list.is_array()) throw ScenarioError("scenario: 'holidays' must be a list of dates");
        for (const json& day : list) {
            // An entry that is not a string becomes an empty optional instead of being read, so it
            // takes the same error path as a date that does not parse.
            const auto d = day.is_string() ? parse_iso_date(day.get<std::string>()) : std::nullopt;
            if (!d) throw ScenarioError("scenario: bad holiday " + day.dump());
            hours.add_holiday(*d);
        }
    }
    if (doc.contains("earlyCloses")) {
        const json& map = doc.at("earlyCloses");
        if (!map.is_object())
            throw ScenarioError("scenario: 'earlyCloses' must map dates to \"HH:MM\"");
        for (const auto& [day, close] : map.items()) {
            const auto d = parse_iso_date(day);
            // A close that is not a string becomes empty text, which then fails the colon test
            // below.
            const std::string text = close.is_string() ? close.get<std::string>() : "";
            int h = -1, m = -1;
            char colon = 0;
            std::istringstream in(text);
            in >> h >> colon >> m;
            // Five characters are required, so "09:30" passes and "9:30" does not.
            if (!d || colon != ':' || h < 0 || h > 23 || m < 0 || m > 59 || text.size() != 5)
                throw ScenarioError("scenario: bad early close '" + day + "': " + close.dump());
            // Stored as minutes after midnight: "13:00" gives 13 * 60 + 0 = 780.
            hours.add_early_close(*d, h * 60 + m);
        }
    }
}

CalendarSetup parse_calendar(const json& j) {
    CalendarSetup c;
    c.layout = get_or<std::string>(j, "layout", "events");
    if (c.layout != "events" && c.layout != "compact" && c.layout != "none")
        throw ScenarioError("scenario: calendar layout must be events, compact or none");
    c.xml = get_or<std::string>(j, "xml", "");
    // Empty or absent text leaves c.earnings unset. Text that is present has to parse, since
    // otherwise a mistyped date would look the same as no date.
    const std::string e = get_or<std::string>(j, "earnings", "");
    if (!e.empty()) {
        c.earnings = parse_iso_date(e);
        if (!c.earnings) throw ScenarioError("scenario: bad earnings date '" + e + "'");
    }
    return c;
}

// A missing key gives an empty list, which add_stock takes as the signal to fill in defaults. An
// element that is not a string throws the JSON library's exception, which apply_scenario converts.
std::vector<std::string> string_list(const json& j, const char* key) {
    std::vector<std::string> out;
    if (!j.contains(key)) return out;
    for (const auto& v : j.at(key)) out.push_back(v.get<std::string>());
    return out;
}

// Adds the price group first, then the instrument that refers to it by name, then an option chain
// if the entry has 'options'. Only 'symbol' is required; the other keys have defaults.
void add_stock(Core& core, const json& c) {
    const std::string symbol = upper(get_or<std::string>(c, "symbol", ""));
    if (symbol.empty()) throw ScenarioError("scenario: a stock needs a 'symbol'");
    const double price = get_or<double>(c, "price", 100.0);
    const double vol = get_or<double>(c, "vol", 0.25);
    // Implied volatility falls back to 'vol', so an entry with neither gets 0.25 for both.
    core.market.add_group(PriceGroup{symbol, price, vol, get_or<double>(c, "impliedVol", vol)});

    Instrument inst;
    auto& d = inst.details;
    auto& k = d.contract;
    k.symbol = symbol;
    k.secType = "STK";
    k.exchange = "SMART";
    k.primaryExchange = get_or<std::string>(c, "primaryExchange", "NASDAQ");
    k.currency = get_or<std::string>(c, "currency", "USD");
    k.localSymbol = symbol;
    k.tradingClass = get_or<std::string>(c, "tradingClass", "NMS");
    // The "STK:" prefix keeps a stock from deriving its id from the same text as a future, which
    // uses "FUT:". An explicit 'conId' is taken as given.
    k.conId = get_or<ConId>(c, "conId", stable_con_id("STK:" + symbol));
    d.marketName = k.tradingClass;
    d.minTick = get_or<double>(c, "minTick", 0.01);
    d.orderTypes = "LMT,MKT,STP,GTC,OCA";
    d.validExchanges = "SMART," + k.primaryExchange;
    d.longName = get_or<std::string>(c, "longName", symbol);
    d.timeZoneId = "US/Eastern";
    d.stockType = get_or<std::string>(c, "stockType", "COMMON");
    d.suggestedSizeIncrement = 100;
    inst.priceGroup = symbol;
    inst.commissionPerUnit = get_or<double>(c, "commission", 0.005);
    inst.minCommission = get_or<double>(c, "minCommission", 1.0);
    inst.maxCommissionRate = 0.01;
    inst.earningsOffsetDays = get_or<double>(c, "earningsInDays", -1);
    inst.marketDataType = get_or<int>(c, "marketDataType", 1);
    if (c.contains("fillPolicy")) inst.fill = parse_fill_policy(c.at("fillPolicy"));
    core.market.add_instrument(inst);

    if (c.contains("options")) {
        const json& o = c.at("options");
        const Date today = core.market.today();
        OptionChain chain;
        chain.symbol = symbol;
        chain.tradingClass = get_or<std::string>(o, "tradingClass", symbol);
        chain.multiplier = get_or<std::string>(o, "multiplier", "100");
        chain.expirations = string_list(o, "expirations");
        // An explicit list is used as it stands; dates are generated, starting from the market's
        // own today(), just when that list is missing or empty.
        if (chain.expirations.empty()) {
            auto add = [&](const std::vector<std::string>& more) {
                chain.expirations.insert(chain.expirations.end(), more.begin(), more.end());
            };
            add(weekly_expirations(today, get_or<int>(o, "weeklyDays", 42)));
            add(monthly_expirations(today, get_or<int>(o, "months", 6)));
            // The weekly and monthly lists may share dates. std::unique drops only adjacent
            // repeats, so the sort has to come first.
            std::sort(chain.expirations.begin(), chain.expirations.end());
            chain.expirations.erase(std::unique(chain.expirations.begin(), chain.expirations.end()),
                                    chain.expirations.end());
        }
        // Explicit 'strikes' win over 'bands', and 'bands' win over the built-in pair below.
        if (o.contains("strikes")) {
            chain.strikes = o.at("strikes").get<std::vector<double>>();
        } else {
            std::vector<StrikeBand> bands;
            if (o.contains("bands")) {
                for (const auto& b : o.at("bands"))
                    bands.push_back({b.at(0).get<double>(), b.at(1).get<double>()});
            } else {
                // A price of 49 gives the pairs {0.25, 0.5} and {0.6, 1.0}. A price of exactly 50
                // already takes the coarser {0.25, 2.5} and {0.6, 5.0}.
                bands = {{0.25, price < 50 ? 0.5 : 2.5}, {0.6, price < 50 ? 1.0 : 5.0}};
            }
            chain.strikes = strike_ladder(price, bands);
        }
        chain.exchanges = string_list(o, "exchanges");
        if (chain.exchanges.empty()) chain.exchanges = {"SMART", "CBOE", "ISE"};
        // The chain follows its stock's data type unless 'options' names one of its own.
        chain.marketDataType = get_or<int>(o, "marketDataType", inst.marketDataType);
        core.market.add_chain(chain);
    }
}

// Unlike a stock, a future may join a price group that is already there, so contracts added
// earlier in the list can decide its price. The expiry must be a full date, because the contract
// month and the default id are both cut from it.
void add_future(Core& core, const json& c) {
    const std::string local = upper(get_or<std::string>(c, "localSymbol", ""));
    const std::string expiry = get_or<std::string>(c, "lastTradeDateOrContractMonth", "");
    if (local.empty() || !parse_yyyymmdd(expiry))
        throw ScenarioError(
            "scenario: a future needs 'localSymbol' and 'lastTradeDateOrContractMonth' "
            "(YYYYMMDD)");
    Instrument inst;
    auto& d = inst.details;
    auto& k = d.contract;
    // Dropping the last two characters gives the default root: "ESZ6" becomes "ES".
    k.symbol = upper(get_or<std::string>(c, "symbol", local.substr(0, local.size() - 2)));
    k.secType = "FUT";
    k.lastTradeDateOrContractMonth = expiry;
    k.multiplier = get_or<std::string>(c, "multiplier", "1");
    k.exchange = upper(get_or<std::string>(c, "exchange", "CME"));
    k.currency = get_or<std::string>(c, "currency", "USD");
    k.localSymbol = local;
    k.tradingClass = get_or<std::string>(c, "tradingClass", k.symbol);
    k.conId = get_or<ConId>(c, "conId", stable_con_id("FUT:" + local + ":" + expiry));
    d.marketName = k.tradingClass;
    d.minTick = get_or<double>(c, "minTick", 0.01);
    d.orderTypes = "LMT,MKT,STP,GTC,OCA";
    d.validExchanges = k.exchange;
    d.longName = get_or<std::string>(c, "longName", k.symbol);
    // The first six digits are the year and month: "20261218" gives "202612".
    d.contractMonth = expiry.substr(0, 6);
    d.timeZoneId = "US/Central";
    d.realExpirationDate = expiry;
    d.lastTradeTime = get_or<std::string>(c, "lastTradeTime", "");
    d.underSymbol = k.symbol;
    d.underSecType = "IND";
    inst.priceGroup = get_or<std::string>(c, "priceGroup", local);
    inst.basis = get_or<double>(c, "basis", 0.0);
    // An existing group keeps its price and volatility, and this entry's 'price' and 'vol' are
    // then not read. Two expiries can so share one group and differ by 'basis'. A new group takes
    // 'vol' for both of its volatility values.
    if (!core.market.has_group(inst.priceGroup)) {
        const double vol = get_or<double>(c, "vol", 0.2);
        core.market.add_group(
            PriceGroup{inst.priceGroup, get_or<double>(c, "price", 100.0), vol, vol});
    }
    inst.commissionPerUnit = get_or<double>(c, "commission", 2.25);
    inst.minCommission = get_or<double>(c, "minCommission", 0.0);
    inst.maintMarginPerUnit = get_or<double>(c, "margin", 5000.0);
    inst.marketDataType = get_or<int>(c, "marketDataType", 1);
    if (c.contains("fillPolicy")) inst.fill = parse_fill_policy(c.at("fillPolicy"));
    core.market.add_instrument(inst);
}

// Changes one instrument that is already in the market, so it must run after the contracts are
// added. An unknown symbol is an error, which catches a misspelt key.
void apply_override(Core& core, const std::string& key, const json& o) {
    const Instrument* inst = core.market.by_symbol(key);
    if (!inst) throw ScenarioError("scenario: override for unknown symbol '" + key + "'");
    // by_symbol hands out a const pointer, so the writable one is fetched again by contract id.
    Instrument* m = core.market.find_mutable(inst->details.contract.conId);
    if (o.contains("vol") || o.contains("impliedVol")) {
        // Implied volatility belongs to the price group, so this change reaches every instrument
        // that shares the group.
        GroupHistory* h = core.market.history(m->priceGroup);
        if (h && o.contains("impliedVol"))
            h->set_base_implied_vol(o.at("impliedVol").get<double>());
    }
    if (o.contains("price") && !core.market.set_price(*m, o.at("price").get<double>()))
        throw ScenarioError("scenario: cannot set the price of '" + key + "'");
    if (m->isOption()) {
        // Options are changed through the market under their local symbol, not by writing to m. An
        // optional left empty marks a key the override did not give.
        std::optional<FillPolicy> fill;
        std::optional<int> type;
        if (o.contains("fillPolicy")) fill = parse_fill_policy(o.at("fillPolicy"));
        if (o.contains("marketDataType")) type = o.at("marketDataType").get<int>();
        core.market.set_option_override(m->details.contract.localSymbol, fill, type);
    } else {
        if (o.contains("fillPolicy")) m->fill = parse_fill_policy(o.at("fillPolicy"));
        if (o.contains("marketDataType")) m->marketDataType = o.at("marketDataType").get<int>();
    }
    // The current value serves as the fallback, so a missing key changes nothing.
    m->commissionPerUnit = get_or<double>(o, "commission", m->commissionPerUnit);
    m->maintMarginPerUnit = get_or<double>(o, "margin", m->maintMarginPerUnit);
    m->earningsOffsetDays = get_or<double>(o, "earningsInDays", m->earningsOffsetDays);
    if (o.contains("options") && m->isStock()) {
        const json& opts = o.at("options");
        if (OptionChain* chain = core.market.chain_mutable(m->details.contract.symbol)) {
            chain->marketDataType = get_or<int>(opts, "marketDataType", chain->marketDataType);
        }
        if (opts.contains("fillPolicy")) {
            // Options created later take the chain's policy through their own overrides;
            // the ones already listed change now.
            const FillPolicy p = parse_fill_policy(opts.at("fillPolicy"));
            if (OptionChain* chain = core.market.chain_mutable(m->details.contract.symbol))
                chain->fill = p;
            // instruments() yields const pointers, so each listed option of this underlying is
            // looked up again by id before its policy is written.
            for (const Instrument* i : core.market.instruments())
                if (i->isOption() && i->details.contract.symbol == m->details.contract.symbol)
                    core.market.find_mutable(i->details.contract.conId)->fill = p;
        }
    }
}

}  // namespace

// Accepts either a bare mode, such as "partial", or an object, such as {"mode": "partial",
// "chunk": 50}. The bare form keeps FillPolicy's own defaults for the remaining fields. Chunk and
// status are checked for every object, even when its mode makes no use of them.
FillPolicy parse_fill_policy(const json& j) {
    FillPolicy p;
    const std::string mode =
        j.is_string() ? j.get<std::string>() : get_or<std::string>(j, "mode", "immediate");
    if (!parse_fill_mode(mode, p.mode))
        throw ScenarioError("fill policy mode must be immediate, partial, never or reject, not '" +
                            mode + "'");
    if (j.is_object()) {
        p.chunk = get_or<double>(j, "chunk", 1.0);
        p.reason = get_or<std::string>(j, "reason", "");
        p.rejectStatus = get_or<std::string>(j, "status", "Inactive");
        if (p.rejectStatus != "Inactive" && p.rejectStatus != "Cancelled")
            throw ScenarioError("fill policy status must be Inactive or Cancelled");
        if (!(p.chunk > 0)) throw ScenarioError("fill policy chunk must be above 0");
    }
    // Filled in after both forms are read, so a bare "reject" also carries a reason.
    if (p.mode == FillPolicy::Mode::Reject && p.reason.empty())
        p.reason = "Order rejected by the paper gateway's scenario";
    return p;
}

// Writes the keys that parse_fill_policy reads, and leaves out those the mode does not use: chunk
// appears for Partial, reason and status for Reject.
nlohmann::json fill_policy_json(const FillPolicy& p) {
    json j{{"mode", to_string(p.mode)}};
    if (p.mode == FillPolicy::Mode::Partial) j["chunk"] = p.chunk;
    if (p.mode == FillPolicy::Mode::Reject) {
        j["reason"] = p.reason;
        j["status"] = p.rejectStatus;
    }
    return j;
}

// Needs no Core: it checks what can be judged from the document alone. Keys left out keep the
// defaults declared in Scenario, and keys it does not know are ignored.
Scenario parse_scenario(const json& doc) {
    if (!doc.is_object()) throw ScenarioError("scenario: the file must hold a JSON object");
    Scenario s;
    const std::string date = get_or<std::string>(doc, "date", "");
    if (!date.empty()) {
        // Both readings are tried and the full date-time wins, since it carries its own time of
        // day. A bare "2026-12-01" starts at 10:00 New York, which is 15:00 UTC in winter.
        const auto t = tws::parse_datetime(date);
        const auto d = parse_iso_date(date);
        if (t) {
            s.date = SysTime{t->time_since_epoch()};
        } else if (d) {
            // A bare date starts at 10:00 New York, inside regular hours.
            s.date = SysTime{from_eastern(LocalTime{*d, 10, 0, 0}).time_since_epoch()};
        } else {
            throw ScenarioError("scenario: 'date' must be YYYY-MM-DD or 'YYYYMMDD hh:mm:ss zone'");
        }
    }
    s.seed = get_or<std::uint64_t>(doc, "seed", s.seed);
    s.builtin = get_or<bool>(doc, "builtin", true);
    if (doc.contains("accounts")) {
        s.accounts.accounts = doc.at("accounts").get<std::vector<std::string>>();
        // A missing key keeps the default accounts, but a list that is present must name at least
        // one.
        if (s.accounts.accounts.empty()) throw ScenarioError("scenario: 'accounts' is empty");
    }
    s.accounts.startingCash = get_or<double>(doc, "startingCash", s.accounts.startingCash);
    s.accounts.firstOrderId = get_or<int>(doc, "nextOrderId", s.accounts.firstOrderId);
    if (doc.contains("masterClientId") && !doc.at("masterClientId").is_null())
        s.masterClientId = doc.at("masterClientId").get<int>();
    s.timeZone = get_or<std::string>(doc, "timeZone", s.timeZone);
    // Checked here so that apply_scenario can hand the name to set_time_zone knowing that it
    // resolves.
    if (!tws::TimeZone::find(s.timeZone))
        throw ScenarioError("scenario: unknown timeZone '" + s.timeZone + "'");
    if (doc.contains("marketDataType")) {
        s.marketDataType = doc.at("marketDataType").get<int>();
        if (*s.marketDataType < 0 || *s.marketDataType > 4)
            throw ScenarioError("scenario: marketDataType must be 0 to 4");
    }
    if (doc.contains("fillPolicy")) s.fillPolicy = parse_fill_policy(doc.at("fillPolicy"));
    if (doc.contains("contracts")) {
        // Only the outer shape is checked here. The entries are read in apply_scenario, so a bad
        // contract or override shows up there and not at load time.
        s.contracts = doc.at("contracts");
        if (!s.contracts.is_array()) throw ScenarioError("scenario: 'contracts' must be a list");
    }
    if (doc.contains("overrides")) {
        s.overrides = doc.at("overrides");
        if (!s.overrides.is_object())
            throw ScenarioError("scenario: 'overrides' must be an object");
    }
    if (doc.contains("limits")) s.limits = parse_limits(doc.at("limits"));
    if (doc.contains("dataFaults")) s.dataFaults = parse_scheduled_faults(doc.at("dataFaults"));
    if (doc.contains("gateway")) {
        try {
            // Setup errors arrive as plain runtime_error and are thrown again as ScenarioError, so
            // callers need to catch just one type for them.
            s.gateway = parse_gateway_setup(doc.at("gateway"));
        } catch (const std::runtime_error& e) {
            throw ScenarioError(std::string("scenario: ") + e.what());
        }
    }
    // Keys are put in upper case to match the contract symbols they are looked up by. If two keys
    // differ only in case, the one read later replaces the other.
    if (doc.contains("calendar"))
        for (const auto& [sym, cal] : doc.at("calendar").items())
            s.calendars[upper(sym)] = parse_calendar(cal);
    parse_hours(doc, s.hours);
    return s;
}

Scenario load_scenario_file(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw ScenarioError("cannot read scenario file " + path);
    json doc;
    try {
        doc = json::parse(in);
    } catch (const json::exception& e) {
        throw ScenarioError("scenario " + path + " is not valid JSON: " + e.what());
    }
    // parse_scenario reads some values with a bare at().get(), whose failure is a json::exception;
    // it becomes a ScenarioError here, with the path in front. A ScenarioError from parse_scenario
    // passes through unchanged.
    try {
        return parse_scenario(doc);
    } catch (const json::exception& e) {
        throw ScenarioError("scenario " + path + ": " + e.what());
    }
}

Listing scenario_listing(const Scenario& s, Date today) {
    return s.builtin ? builtin_listing(today) : Listing{};
}

// The order of the steps decides which value wins, so keep it. Nothing is rolled back: when an
// entry throws, the settings and contracts applied before it stay in the core.
void apply_scenario(const Scenario& s, Core& core) {
    try {
        core.settings.masterClientId = s.masterClientId;
        core.limits = s.limits;
        core.set_time_zone(s.timeZone);
        core.settings.calendars = s.calendars;
        // A scenario without faults leaves the core's present schedule alone instead of clearing
        // it.
        if (!s.dataFaults.empty()) core.scheduledFaults = s.dataFaults;
        core.gateway = s.gateway;
        core.market.hours() = s.hours;
        for (const auto& c : s.contracts) {
            // An entry that is not an object reads as an empty secType and so ends in the error
            // below.
            const std::string type = upper(get_or<std::string>(c, "secType", ""));
            if (type == "STK")
                add_stock(core, c);
            else if (type == "FUT")
                add_future(core, c);
            else
                throw ScenarioError("scenario: contracts need secType STK or FUT");
        }
        // Runs after the contracts are added, so a scenario-wide data type or fill policy replaces
        // one given inside a contract entry. To make one contract differ, use an override.
        for (const Instrument* i : core.market.instruments()) {
            Instrument* m = core.market.find_mutable(i->details.contract.conId);
            if (s.marketDataType) m->marketDataType = *s.marketDataType;
            if (s.fillPolicy) m->fill = *s.fillPolicy;
        }
        // Chains hold their own data type and policy, apart from the instruments, so they need the
        // same pass.
        for (const auto& chain : core.market.chains()) {
            OptionChain* m = core.market.chain_mutable(chain.symbol);
            if (s.marketDataType) m->marketDataType = *s.marketDataType;
            if (s.fillPolicy) m->fill = *s.fillPolicy;
        }
        // Last, so that an override beats the scenario-wide values written above.
        for (const auto& [key, o] : s.overrides.items()) apply_override(core, key, o);
    } catch (const nlohmann::json::exception& e) {
        throw ScenarioError(std::string("scenario: ") + e.what());
    }
}

}  // namespace paper
