/*
 * Simulates the market: price groups, the contracts that hang on them, and the quotes, models and
 * bars computed from both. Each group has one level, moved by step() or set_price() and recorded
 * in its history; an instrument's price is worked out from that level when asked for, as level
 * plus basis or by Black-Scholes for options. instruments_ owns the contracts, by_local_ indexes
 * them by name, and options are created only when a query reaches them. No method here takes a
 * lock, and even lookups such as match() can add contracts, so calls must not overlap.
 */
#include "paper/market.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "paper/rng.h"

namespace paper {

namespace {

// Calendar seconds, closed hours included. Price steps and option life are measured against the
// same year.
constexpr double kSecondsPerYear = 365.25 * 86400.0;
// A request naming only an option's symbol matches every listed option; beyond this many the
// answer is cut, to bound the memory one request can take.
constexpr std::size_t kMaxMatches = 5000;
const char kOptionExchanges[] =
    "SMART,AMEX,BATS,BOX,CBOE,CBOE2,EDGX,EMERALD,GEMINI,IBUSOPT,ISE,MERCURY,MIAX,NASDAQOM,PEARL,"
    "PHLX,PSE";
const char kOptionOrderTypes[] =
    "ACTIVETIM,AD,ADJUST,ALERT,ALLOC,AVGCOST,BASKET,COND,CONDORDER,DAY,DEACT,DEACTDIS,DEACTEOD,"
    "DIS,GAT,GTC,GTD,GTT,HID,ICE,IOC,LIT,LMT,MIT,MKT,MTL,NGCOMB,NONALGO,OCA,OPENCLOSE,PEGMIDVOL,"
    "PEGMKTVOL,PEGPRMVOL,PEGSRFVOL,POSTONLY,PRICECHK,REL,RELPCTOFS,RELSTK,SCALE,SCALERST,SIZECHK,"
    "SNAPMID,SNAPMKT,SNAPREL,STP,STPLMT,TRAIL,TRAILLIT,TRAILLMT,TRAILMIT,VOLAT,WHATIF";

std::string upper(std::string s) {
    // The cast matters: toupper is undefined for a negative char, which any non-ASCII byte may be.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Bars shorter than a minute are cut from the minute bars, so they agree with the minute
// bars of the same moment: within its minute the price runs in a straight line from the
// minute's open to its close (the open minute: to its latest price, over the seconds gone so
// far), the minute's high and low are reached in its middle piece, and its volume and trade
// count are shared evenly between the pieces.
std::vector<Bar> split_minute(const Bar& m, int barSeconds, std::int64_t seconds) {
    std::vector<Bar> out;
    // Rounds up so that a started piece counts: 42 seconds gone in 15-second bars make three
    // pieces, the last one 12 seconds long. `seconds` must be at least 1, or there would be no
    // piece to divide the volume by; bars() clamps it.
    const int pieces = static_cast<int>((seconds + barSeconds - 1) / barSeconds);
    const int middle = (pieces - 1) / 2;
    auto price_at = [&](std::int64_t s) {
        // Returns the close itself at the end, so the last piece ends on the minute's exact close
        // without rounding error.
        if (s >= seconds) return m.close;
        return m.open + (m.close - m.open) * static_cast<double>(s) / static_cast<double>(seconds);
    };
    for (int k = 0; k < pieces; ++k) {
        Bar b;
        b.time = m.time + static_cast<std::int64_t>(k) * barSeconds;
        b.open = price_at(static_cast<std::int64_t>(k) * barSeconds);
        b.close = price_at(
            std::min<std::int64_t>(static_cast<std::int64_t>(k + 1) * barSeconds, seconds));
        // Only the middle piece carries the minute's extremes; the others span just their own open
        // and close. Joining the pieces therefore gives back the minute's high and low.
        b.high = k == middle ? m.high : std::max(b.open, b.close);
        b.low = k == middle ? m.low : std::min(b.open, b.close);
        b.volume = m.volume / pieces;
        // The remainder goes to the first pieces, so the counts add up to the minute's: 10 trades
        // over 4 pieces are 3, 3, 2, 2.
        b.count = m.count / pieces + (k < m.count % pieces ? 1 : 0);
        out.push_back(b);
    }
    return out;
}

// The exchanges' old names still arrive from older client code.
std::string canonical_exchange(const std::string& ex) {
    const std::string u = upper(ex);
    if (u == "GLOBEX") return "CME";
    if (u == "ECBOT") return "CBOT";
    return u;
}

// Compares whole entries, so CBOE2 in the list does not make CBOE match by itself, as a plain
// substring search would.
bool list_contains(const std::string& csv, const std::string& item) {
    std::size_t pos = 0;
    while (pos <= csv.size()) {
        const std::size_t comma = csv.find(',', pos);
        const std::string part =
            csv.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        if (part == item) return true;
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return false;
}

// The date part of lastTradeDateOrContractMonth: clients may send "20261218", "202612", or a
// text with a trailing time.
std::string date_part(const std::string& text) {
    // Trimming comes first; a leading blank would otherwise be taken for the separator and leave
    // an empty date, which matches every expiry.
    std::string t = trim(text);
    const std::size_t cut = t.find_first_of(" -");
    return cut == std::string::npos ? t : t.substr(0, cut);
}

bool expiry_matches(const std::string& wanted, const std::string& have,
                    const std::string& contractMonth) {
    const std::string w = date_part(wanted);
    if (w.empty()) return true;
    // Six digits name a month. Either the last trading day's month or the contract month may
    // match, as the two need not be the same.
    if (w.size() == 6) return have.compare(0, 6, w) == 0 || contractMonth == w;
    return have == w;
}

bool right_matches(const std::string& wanted, const std::string& have) {
    const std::string w = upper(trim(wanted));
    // Blank, "?" and "0" all mean that the client did not choose a side. Text that is neither
    // these nor a call or put matches nothing.
    if (w.empty() || w == "?" || w == "0") return true;
    if (w == "C" || w == "CALL") return have == "C";
    if (w == "P" || w == "PUT") return have == "P";
    return false;
}

bool multiplier_matches(const std::string& wanted, const std::string& have) {
    if (trim(wanted).empty()) return true;
    // Compared as numbers so that "100" and "100.0" are equal.
    return std::abs(std::strtod(wanted.c_str(), nullptr) - std::strtod(have.c_str(), nullptr)) <
           1e-9;
}

std::int64_t eastern_at(Date d, int hour, int minute) {
    return from_eastern(LocalTime{d, hour, minute, 0}).time_since_epoch().count();
}

// The tick must not be zero. At tick 0.25, 6850.37 is 27401.48 ticks, rounds to 27401 and gives
// 6850.25.
double round_to(double price, double tick) {
    return std::round(price / tick) * tick;
}

}  // namespace

Market::Market(Listing listing, std::uint64_t seed, std::shared_ptr<const Clock> clock)
    : clock_(std::move(clock)), seed_(seed), rng_(seed) {
    // Groups go in before instruments because add_instrument() makes a default group at level 100
    // for a name it does not find. add_group() reads the time, so clock_ must be set by now.
    for (const auto& g : listing.groups) add_group(g);
    for (auto& inst : listing.instruments) add_instrument(std::move(inst));
    for (auto& chain : listing.chains) add_chain(std::move(chain));
}

std::int64_t Market::now_seconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
}

// The New York date serves futures too, so their day also turns at midnight Eastern and not when
// the evening session opens.
Date Market::today() const {
    return eastern_date(SysSeconds{std::chrono::seconds{now_seconds()}});
}

// Defining a group again replaces its state with a new history and new day figures. The old
// history is destroyed, so a pointer from history() must not be kept across this call.
void Market::add_group(const PriceGroup& group) {
    GroupState st;
    st.def = group;
    st.history = std::make_unique<GroupHistory>(seed_, group.name, group.level, group.annualVol,
                                                group.impliedVol, now_seconds());
    st.dayOpen = st.dayHigh = st.dayLow = group.level;
    // A group defined again keeps the calendar its contracts gave it.
    if (auto it = groups_.find(group.name); it != groups_.end()) st.venue = it->second.venue;
    // Follows the venue lookup above, so that the new history gets the calendar the group ends up
    // with.
    st.history->set_session(hours_, st.venue);
    groups_.insert_or_assign(group.name, std::move(st));
}

// Keys are upper case, so lookups must convert the name first. The pointers are borrowed from
// instruments_, and several contracts may share a name.
void Market::index(Instrument* inst) {
    by_local_.emplace(upper(inst->details.contract.localSymbol), inst);
}

void Market::add_instrument(Instrument inst) {
    auto& c = inst.details.contract;
    if (c.conId == 0)
        c.conId =
            stable_con_id(c.secType + ":" + c.localSymbol + ":" + c.lastTradeDateOrContractMonth);
    // A contract without a group gets one of its own, named after its local symbol, and so moves
    // independently of the others.
    if (inst.priceGroup.empty()) inst.priceGroup = c.localSymbol;
    if (!has_group(inst.priceGroup)) add_group(PriceGroup{inst.priceGroup, 100.0, 0.2, 0.25});
    // One future puts the whole group on the Globex calendar, with everything else priced from it.
    // The history is told as well because it decides when the group is open.
    if (inst.isFuture()) {
        GroupState& g = groups_.at(inst.priceGroup);
        g.venue = Venue::Globex;
        g.history->set_session(hours_, g.venue);
    }
    if (auto it = instruments_.find(c.conId); it != instruments_.end()) {
        // Replacing a listed contract: drop its old index entries.
        for (auto b = by_local_.begin(); b != by_local_.end();)
            b = (b->second == it->second.get()) ? by_local_.erase(b) : std::next(b);
    }
    auto owned = std::make_unique<Instrument>(std::move(inst));
    Instrument* raw = owned.get();
    // For a contract listed before, this destroys the old object, which is why its index entries
    // had to go first. Pointers that callers hold to it are invalid from here on.
    instruments_[raw->details.contract.conId] = std::move(owned);
    index(raw);
}

void Market::add_chain(OptionChain chain) {
    // match() walks both lists as they stand, so sorting here is what makes its options come out
    // by expiry and then strike.
    std::sort(chain.expirations.begin(), chain.expirations.end());
    std::sort(chain.strikes.begin(), chain.strikes.end());
    if (chain.tradingClass.empty()) chain.tradingClass = chain.symbol;
    if (chain.exchanges.empty()) chain.exchanges = {"SMART"};
    // Symbol and trading class together identify a chain. Replacing one does not touch options
    // already created from it; they keep their settings.
    for (auto& c : chains_)
        if (c.symbol == chain.symbol && c.tradingClass == chain.tradingClass) {
            c = std::move(chain);
            return;
        }
    chains_.push_back(std::move(chain));
}

void Market::set_option_override(const std::string& localSymbol, std::optional<FillPolicy> fill,
                                 std::optional<int> marketDataType) {
    // Each part is stored only when given, so separate calls can set the fill policy and the data
    // type. The key is the text as passed, and materialize_option() looks it up under the name
    // built by occ_symbol(), so it must be spelled that way.
    auto& entry = option_overrides_[localSymbol];
    if (fill) entry.first = fill;
    if (marketDataType) entry.second = marketDataType;
    // An option already created takes the change at once.
    auto range = by_local_.equal_range(upper(localSymbol));
    for (auto it = range.first; it != range.second; ++it) {
        if (fill) it->second->fill = *fill;
        if (marketDataType) it->second->marketDataType = *marketDataType;
    }
}

const Instrument* Market::find(ConId conId) const {
    auto it = instruments_.find(conId);
    return it == instruments_.end() ? nullptr : it->second.get();
}

Instrument* Market::find_mutable(ConId conId) {
    auto it = instruments_.find(conId);
    return it == instruments_.end() ? nullptr : it->second.get();
}

// Options appear here only once a query has created them; the rest of a chain does not show.
std::vector<const Instrument*> Market::instruments() const {
    std::vector<const Instrument*> out;
    for (const auto& [id, inst] : instruments_) out.push_back(inst.get());
    return out;
}

// A symbol may have several chains. The one whose trading class equals the symbol is preferred,
// otherwise the first one added is taken.
const OptionChain* Market::chain(const std::string& symbol) const {
    for (const auto& c : chains_)
        if (c.symbol == upper(symbol) && c.tradingClass == c.symbol) return &c;
    for (const auto& c : chains_)
        if (c.symbol == upper(symbol)) return &c;
    return nullptr;
}

OptionChain* Market::chain_mutable(const std::string& symbol) {
    // Sound because this object is not const here; it reuses the lookup above instead of repeating
    // its order of preference.
    return const_cast<OptionChain*>(static_cast<const Market*>(this)->chain(symbol));
}

const Instrument* Market::materialize_option(const OptionChain& chain,
                                             const std::string& expiration, char right,
                                             double strike) {
    // The OCC name identifies the option and its id is derived from it, so a second request finds
    // the same object, including any change made to it since.
    const std::string local = occ_symbol(chain.tradingClass, expiration, right, strike);
    const ConId id = stable_con_id("OPT:" + local);
    if (const Instrument* existing = find(id)) return existing;

    const Instrument* under = stock_of(chain.symbol);

    Instrument inst;
    auto& d = inst.details;
    auto& c = d.contract;
    c.conId = id;
    c.symbol = chain.symbol;
    c.secType = "OPT";
    c.lastTradeDateOrContractMonth = expiration;
    c.strike = strike;
    c.right = std::string(1, right);
    c.multiplier = chain.multiplier;
    c.exchange = "SMART";
    c.currency = "USD";
    c.localSymbol = local;
    c.tradingClass = chain.tradingClass;
    d.marketName = chain.tradingClass;
    d.minTick = 0.01;
    d.orderTypes = kOptionOrderTypes;
    d.validExchanges = kOptionExchanges;
    // Without a listed stock, the id is hashed from the same text that make_stock() uses, so it
    // equals the id that function would give the stock.
    d.underConId = under ? under->details.contract.conId : stable_con_id("STK:" + chain.symbol);
    d.longName = under ? under->details.longName : chain.symbol;
    d.contractMonth = expiration.substr(0, 6);
    d.timeZoneId = "US/Eastern";
    if (under) {
        // Options trade only in the stock's regular hours, hence liquidHours for both. Without a
        // stock the hours are left unset.
        d.tradingHours = under->details.liquidHours;
        d.liquidHours = under->details.liquidHours;
    }
    d.underSymbol = chain.symbol;
    d.underSecType = "STK";
    d.marketRuleIds = "32,109,109,109,109,109,109,109,32,109,32,109,109,109,109,109,109";
    d.realExpirationDate = expiration;
    d.lastTradeTime = "16:00";
    // Sharing the stock's group is what makes the option follow the stock's price.
    inst.priceGroup = under ? under->priceGroup : chain.symbol;
    inst.commissionPerUnit = chain.commissionPerUnit;
    inst.minCommission = chain.minCommission;
    inst.marketDataType = chain.marketDataType;
    inst.fill = chain.fill;
    // Applied after the chain's own values, so a setting for one option wins over the chain's.
    if (auto it = option_overrides_.find(local); it != option_overrides_.end()) {
        if (it->second.first) inst.fill = *it->second.first;
        if (it->second.second) inst.marketDataType = *it->second.second;
    }
    // With no level known for the symbol, the group starts at the strike, which puts the first
    // option created at the money.
    if (!has_group(inst.priceGroup)) add_group(PriceGroup{inst.priceGroup, strike, 0.3, 0.3});
    add_instrument(std::move(inst));
    // The local object has been moved from, so the stored one must be looked up again.
    return find(id);
}

std::vector<const Instrument*> Market::match(const Contract& q) {
    std::vector<const Instrument*> out;
    // An id settles the query by itself: the other fields are not compared, and an unknown id
    // gives an empty result.
    if (q.conId != 0) {
        if (const Instrument* inst = find(q.conId)) out.push_back(inst);
        return out;
    }
    const std::string secType = upper(trim(q.secType));
    const std::string symbol = upper(trim(q.symbol));
    const std::string local = trim(q.localSymbol);
    const std::string exchange = canonical_exchange(trim(q.exchange));
    const std::string currency = upper(trim(q.currency));
    const std::string tclass = upper(trim(q.tradingClass));

    // Options are sought in the chains, not in instruments_, because most may not exist yet. A
    // local symbol selects chains by trading class and fixes expiry, strike and side; without one,
    // the symbol selects them and each blank field widens the result.
    if (secType == "OPT") {
        OccParts occ;
        std::vector<const OptionChain*> chains;
        if (!local.empty()) {
            // A local symbol that does not parse ends the search; `occ` is read further down only
            // when this succeeded.
            if (!parse_occ_symbol(upper(local), occ)) return out;
            for (const auto& c : chains_)
                if (c.tradingClass == occ.root) chains.push_back(&c);
        } else {
            for (const auto& c : chains_)
                if (c.symbol == symbol) chains.push_back(&c);
        }
        for (const OptionChain* c : chains) {
            if (!symbol.empty() && c->symbol != symbol) continue;
            if (!tclass.empty() && c->tradingClass != tclass) continue;
            if (!currency.empty() && currency != "USD") continue;
            if (!multiplier_matches(q.multiplier, c->multiplier)) continue;
            if (!exchange.empty() && !list_contains(kOptionExchanges, exchange)) continue;
            for (const auto& exp : c->expirations) {
                if (!local.empty() && exp != occ.expiration) continue;
                if (!expiry_matches(q.lastTradeDateOrContractMonth, exp, exp.substr(0, 6)))
                    continue;
                for (double k : c->strikes) {
                    if (!local.empty() && std::abs(k - occ.strike) > 1e-6) continue;
                    // Zero means no strike given, and so does a huge value: the TWS API marks an
                    // unset double with the largest one.
                    if (q.strike != 0.0 && q.strike < 1e300 && std::abs(k - q.strike) > 1e-6)
                        continue;
                    for (char r : {'C', 'P'}) {
                        if (!local.empty() && r != occ.right) continue;
                        if (!right_matches(q.right, std::string(1, r))) continue;
                        // Tested before the option is created, since each created option remains
                        // in instruments_ after the answer is sent.
                        if (out.size() >= kMaxMatches) return out;
                        out.push_back(materialize_option(*c, exp, r, k));
                    }
                }
            }
        }
        return out;
    }

    // A future whose last trading day has passed is no longer listed: the clock may carry the
    // gateway past an expiry while it runs, as a month does past a roll.
    const std::string today = yyyymmdd(this->today());
    for (const auto& [id, owned] : instruments_) {
        const Instrument& inst = *owned;
        const Contract& c = inst.details.contract;
        // A query without a security type therefore never returns options, even ones created
        // earlier.
        if (c.secType == "OPT") continue;
        // Eight-digit dates compare as text in date order. The strict comparison keeps a future
        // through its last trading day, and a date of another length is not judged.
        if (inst.isFuture() && c.lastTradeDateOrContractMonth.size() == 8 &&
            c.lastTradeDateOrContractMonth < today)
            continue;
        if (!secType.empty() && c.secType != secType) continue;
        if (!symbol.empty() && c.symbol != symbol) continue;
        if (!local.empty() && upper(c.localSymbol) != upper(local)) continue;
        if (!currency.empty() && c.currency != currency) continue;
        if (!tclass.empty() && upper(c.tradingClass) != tclass) continue;
        if (!multiplier_matches(q.multiplier, c.multiplier)) continue;
        // A stock may be asked for at any exchange on its list, SMART included, and its primary
        // exchange can narrow the search. Other contracts must name their own exchange and may be
        // narrowed by expiry.
        if (c.secType == "STK") {
            if (!exchange.empty() && !list_contains(inst.details.validExchanges, exchange))
                continue;
            const std::string primary = canonical_exchange(trim(q.primaryExchange));
            if (!primary.empty() && primary != c.primaryExchange) continue;
        } else {
            if (!exchange.empty() && exchange != c.exchange) continue;
            if (!expiry_matches(q.lastTradeDateOrContractMonth, c.lastTradeDateOrContractMonth,
                                inst.details.contractMonth))
                continue;
        }
        out.push_back(&inst);
    }
    // Nearest expiry first, as the gateway lists futures months.
    std::stable_sort(out.begin(), out.end(), [](const Instrument* a, const Instrument* b) {
        return a->details.contract.lastTradeDateOrContractMonth <
               b->details.contract.lastTradeDateOrContractMonth;
    });
    return out;
}

const Instrument* Market::resolve(const Contract& query) {
    if (query.conId != 0) {
        const Instrument* inst = find(query.conId);
        return inst;
    }
    auto found = match(query);
    // An ambiguous query counts as unresolved: ES without a month matches several futures and
    // gives null, as no match does.
    if (found.size() != 1) return nullptr;
    return found.front();
}

const Instrument* Market::by_symbol(const std::string& name) {
    const std::string u = upper(trim(name));
    OccParts occ;
    // An option's name goes through match(), which creates the option if needed; looking only in
    // the index would miss those not yet asked for.
    if (parse_occ_symbol(u, occ)) {
        Contract q;
        q.secType = "OPT";
        q.localSymbol = u;
        auto found = match(q);
        return found.empty() ? nullptr : found.front();
    }
    auto range = by_local_.equal_range(u);
    // Returns the first entry under the name when several contracts share it.
    for (auto it = range.first; it != range.second; ++it) return it->second;
    return nullptr;
}

ContractDetails Market::describe(const Instrument& inst, const Contract& query) const {
    // Works on a copy, so the exchange the client asked for is echoed in its answer without
    // changing the listed contract. Futures keep their own exchange.
    ContractDetails d = inst.details;
    if (inst.isStock() || inst.isOption()) {
        const std::string ex = canonical_exchange(trim(query.exchange));
        d.contract.exchange = ex.empty() ? "SMART" : ex;
    }
    return d;
}

const Instrument* Market::stock_of(const std::string& symbol) const {
    auto range = by_local_.equal_range(upper(symbol));
    // A future could be indexed under the same name, so the type is checked as well.
    for (auto it = range.first; it != range.second; ++it)
        if (it->second->isStock()) return it->second;
    return nullptr;
}

const Instrument* Market::underlying_of(const Instrument& option) {
    return stock_of(option.details.contract.symbol);
}

Market::GroupState* Market::group_of(const Instrument& inst) {
    auto it = groups_.find(inst.priceGroup);
    return it == groups_.end() ? nullptr : &it->second;
}

// Looks at the calendar only: a halted instrument still counts as trading within its session.
bool Market::trading(const Instrument& inst) const {
    auto it = groups_.find(inst.priceGroup);
    return it != groups_.end() && it->second.history->open_at(now_seconds());
}

GroupHistory* Market::history(const std::string& group) {
    auto it = groups_.find(group);
    return it == groups_.end() ? nullptr : it->second.history.get();
}

double Market::round_to_tick(const Instrument& inst, double price) const {
    const double tick = inst.details.minTick > 0 ? inst.details.minTick : 0.01;
    // Round through integer ticks so 6850.25 stays exactly 6850.25.
    return round_to(price, tick);
}

double Market::years_to_expiry(const Instrument& option, std::int64_t at) const {
    // Only the first eight characters are read, to allow for a trailing time. An unreadable date
    // and a past expiry both give 0. Expiry is 16:00 New York, so a full day before it is 1 /
    // 365.25, about 0.0027 years.
    const auto d =
        parse_yyyymmdd(option.details.contract.lastTradeDateOrContractMonth.substr(0, 8));
    if (!d) return 0.0;
    const std::int64_t expiry = eastern_at(*d, 16, 0);
    return std::max(0.0, static_cast<double>(expiry - at) / kSecondsPerYear);
}

double Market::theoretical(const Instrument& inst, double level, std::int64_t at) {
    // With the ES group at 6850 and a basis of 61.65, the second month is worth 6911.65.
    if (!inst.isOption()) return level + inst.basis;
    GroupState* g = group_of(inst);
    // The volatility is that of the day of `at`, and the remaining life is counted from `at` too,
    // so a past bar is priced as the option stood then.
    const double atm =
        g ? g->history->implied_vol_on(eastern_date(SysSeconds{std::chrono::seconds{at}})) : 0.3;
    const double k = inst.details.contract.strike;
    const double vol = smile_vol(atm, level, k);
    return black_scholes(inst.details.contract.right == "C", level, k, years_to_expiry(inst, at),
                         kRiskFreeRate, vol)
        .price;
}

double Market::volume_scale(const Instrument& inst) const {
    // Contracts per unit of activity, where one unit is roughly a typical minute's trading.
    // Smaller multipliers trade in greater numbers: MES at 5 uses 2500, ES at 50 uses 900.
    if (inst.isFuture()) return inst.multiplier() >= 20 ? 900.0 : 2500.0;
    if (inst.isStock()) return 25000.0;
    return 12.0;
}

// Draws nothing from rng_, so quoting never disturbs the price path, and repeated quotes within
// one step agree except for an option's loss of time value.
Quote Market::quote(const Instrument& inst) {
    Quote q;
    GroupState* g = group_of(inst);
    if (!g) return q;
    const std::int64_t now = now_seconds();
    const double level = g->history->level();
    const double theo = theoretical(inst, level, now);
    const double tick = inst.details.minTick > 0 ? inst.details.minTick : 0.01;
    double spread_ticks = inst.spreadTicks;
    // An option's spread is about one percent of its value, held between 1 and 20 ticks: at tick
    // 0.01, a value of 4.37 gives 4 ticks and 50.00 gives 20.
    if (inst.isOption()) spread_ticks = std::clamp(std::round(theo * 0.01 / tick), 1.0, 20.0);
    // Places the bid on the tick at or below half a spread under the value. The 1e-9 stops a
    // quotient such as 24.9999999999 from losing a whole tick.
    double bid = std::floor((theo - spread_ticks * tick / 2) / tick + 1e-9) * tick;
    if (inst.isOption()) bid = std::max(bid, 0.0);
    const double ask = bid + spread_ticks * tick;
    q.bid = round_to(bid, tick);
    q.ask = round_to(ask, tick);
    // Rounding can push the last price just outside the spread, so it is held within bid and ask.
    // An option near zero is then lifted to one tick, as a trade at zero makes no sense.
    q.last = std::clamp(round_to(theo, tick), q.bid, q.ask);
    if (inst.isOption() && q.last <= 0) q.last = tick;

    // Each contract has its own stream, and each step uses three numbers of it (step 5 takes 15,
    // 16 and 17), so sizes change with every step and can be repeated from the seed.
    const std::uint64_t stream = hash_name(inst.details.contract.localSymbol);
    const double u1 = uniform01(seed_, stream, g->steps * 3);
    const double u2 = uniform01(seed_, stream, g->steps * 3 + 1);
    const double u3 = uniform01(seed_, stream, g->steps * 3 + 2);
    if (inst.isStock()) {
        q.bidSize = 100.0 * (1 + std::floor(u1 * 12));
        q.askSize = 100.0 * (1 + std::floor(u2 * 12));
        q.lastSize = 100.0 * (1 + std::floor(u3 * 3));
    } else if (inst.isOption()) {
        q.bidSize = 1 + std::floor(u1 * 60);
        q.askSize = 1 + std::floor(u2 * 60);
        q.lastSize = 1 + std::floor(u3 * 5);
    } else {
        q.bidSize = 1 + std::floor(u1 * 40);
        q.askSize = 1 + std::floor(u2 * 40);
        q.lastSize = 1 + std::floor(u3 * 4);
    }
    q.volume = std::floor(g->activity * volume_scale(inst));
    const double prev = g->history->previous_close();
    // Close, open, high and low are kept as group levels only. For an option they are priced with
    // the time left now, so they are not the prices it had at those moments.
    q.close = round_to_tick(inst, theoretical(inst, prev, now));
    q.open = round_to_tick(inst, theoretical(inst, g->dayOpen, now));
    double hi = theoretical(inst, g->dayHigh, now), lo = theoretical(inst, g->dayLow, now);
    if (hi < lo) std::swap(hi, lo);  // puts fall as the underlying rises
    // Taking in the last price keeps it within the day's range after rounding.
    q.high = round_to_tick(inst, std::max(hi, q.last));
    q.low = round_to_tick(inst, std::min(lo, q.last));
    q.halted = g->halted;
    return q;
}

std::optional<OptionModel> Market::option_model(const Instrument& inst) {
    if (!inst.isOption()) return std::nullopt;
    GroupState* g = group_of(inst);
    if (!g) return std::nullopt;
    const std::int64_t now = now_seconds();
    const double spot = g->history->level();
    const double atm = g->history->implied_vol_on(today());
    OptionModel m;
    // Uses the same smile, rate and remaining life as theoretical(), so the model agrees with the
    // value behind the quote.
    m.impliedVol = smile_vol(atm, spot, inst.details.contract.strike);
    m.greeks = black_scholes(inst.details.contract.right == "C", spot, inst.details.contract.strike,
                             years_to_expiry(inst, now), kRiskFreeRate, m.impliedVol);
    m.underlyingPrice = spot;
    (void)now;
    return m;
}

double Market::mark(const Instrument& inst) {
    const Quote q = quote(inst);
    // A worthless option has no bid, and half its ask would overstate nothing but the spread; the
    // last price stands in for the middle.
    if (q.bid > 0 && q.ask > 0) return (q.bid + q.ask) / 2;
    return q.last;
}

bool Market::set_price(const Instrument& inst, double price) {
    // Options are refused because their price follows from the underlying. The negated comparison
    // also turns away NaN.
    if (inst.isOption() || !(price > 0)) return false;
    GroupState* g = group_of(inst);
    if (!g) return false;
    // Taking off the basis puts the named contract at the price and carries its whole group along:
    // 7000 for a month with basis 61.65 sets the level to 6938.35.
    const double level = price - inst.basis;
    if (!(level > 0)) return false;
    g->history->record(now_seconds(), level, 0.05);
    g->dayHigh = std::max(g->dayHigh, level);
    g->dayLow = std::min(g->dayLow, level);
    // A new step number gives the next quote fresh sizes. The change applies even when the group
    // is halted or closed.
    ++g->steps;
    return true;
}

bool Market::set_halted(const Instrument& inst, bool halted) {
    GroupState* g = group_of(inst);
    if (!g) return false;
    // The halt covers every contract of the group: halting ES also halts MES, and a stock's
    // options with it.
    g->halted = halted;
    return true;
}

void Market::step(double seconds) {
    std::normal_distribution<double> z;
    const std::int64_t now = now_seconds();
    for (auto& [name, g] : groups_) {
        // Both numbers are drawn before the group may be skipped, so halting or closing one group
        // does not alter the random path of the others.
        const double shock = z(rng_);
        const double busy = std::exp(0.3 * z(rng_));
        if (g.halted || !g.history->open_at(now)) continue;
        // Volatility grows with the square root of time: 0.16 a year over one second is about
        // 0.0000285, or some 0.2 points on a level of 6850.
        const double sigma = g.def.annualVol * std::sqrt(seconds / kSecondsPerYear);
        // Subtracting half the variance cancels the upward drift of the exponential, so the
        // expected level stays where it is. The exponential also keeps the level positive.
        const double level = g.history->level() * std::exp(sigma * shock - 0.5 * sigma * sigma);
        const double activity = seconds / 60.0 * busy;
        g.history->record(now, level, activity);
        g.activity += activity;
        g.dayHigh = std::max(g.dayHigh, level);
        g.dayLow = std::min(g.dayLow, level);
        ++g.steps;
    }
}

std::int64_t Market::intraday_from(const Instrument& inst, std::int64_t end, std::int64_t span) {
    GroupState* g = group_of(inst);
    // A span of whole days counts trading sessions, so two days asked for on a Monday are not
    // spent on the weekend. Any other span is plain seconds back from the end.
    if (!g || span < 86400 || span % 86400 != 0) return end - span;
    return hours_->sessions_start(g->venue, end, static_cast<int>(span / 86400));
}

// Works in stages: fetch day or minute bars of the group level, drop those outside regular hours
// if asked, join or split them to the requested size, and only then turn levels into this
// instrument's prices or volatilities.
std::vector<Bar> Market::bars(const Instrument& inst, const BarQuery& query) {
    std::vector<Bar> out;
    GroupState* g = group_of(inst);
    if (!g) return out;
    GroupHistory& h = *g->history;
    const std::string what = upper(query.whatToShow);
    const bool iv = what == "OPTION_IMPLIED_VOLATILITY";
    const bool hv = what == "HISTORICAL_VOLATILITY";
    const double tick = inst.details.minTick > 0 ? inst.details.minTick : 0.01;
    const double half_spread = inst.spreadTicks * tick / 2;

    std::vector<Bar> raw;
    // The end is exclusive, so a query ending at midnight belongs to the day just finished.
    const Date end_day = eastern_date(SysSeconds{std::chrono::seconds{query.end - 1}});
    if (query.barSeconds >= 86400) {
        // Counts calendar days with the end day included: 5 days start four days earlier. Zero or
        // less is taken as one day.
        const Date from = add_days(end_day, -std::max(query.days, 1) + 1);
        raw = h.days(from, end_day, today());
    } else {
        const std::int64_t from = intraday_from(inst, query.end, query.span);
        // A bar shorter than a minute may start inside a minute: fetch that whole minute.
        raw =
            h.minutes(query.barSeconds < 60 ? from - ((from % 60) + 60) % 60 : from, query.end - 1);
        if (query.useRth) {
            // Regular hours: 09:30-16:00 New York for stocks and options, 08:30-15:15 Chicago
            // for futures.
            const int close_minute = inst.isFuture() ? 16 * 60 + 15 : 16 * 60;
            std::erase_if(raw, [&](const Bar& b) {
                const LocalTime t = to_eastern(SysSeconds{std::chrono::seconds{b.time}});
                // Bars are judged by their start, so the 15:59 stock bar stays and the 16:00 one
                // goes. The futures close of 15:15 Chicago is 16:15 here.
                const int mins = t.hour * 60 + t.minute;
                return !is_business_day(t.date) || mins < 9 * 60 + 30 || mins >= close_minute;
            });
        }
    }

    // Aggregate minutes into the requested bar size.
    std::vector<Bar> sized;
    if (query.barSeconds > 60 && query.barSeconds < 86400) {
        for (const Bar& b : raw) {
            // Slots are aligned to the epoch, not to the start of the query: with 300-second bars,
            // time 1000 falls in slot 900. The second remainder keeps the result right for
            // negative times.
            const std::int64_t slot =
                b.time - ((b.time % query.barSeconds) + query.barSeconds) % query.barSeconds;
            // Comparing with the last bar is enough as long as the minutes arrive in time order.
            // The first minute of a slot supplies the open, each later one replaces the close.
            if (sized.empty() || sized.back().time != slot) {
                Bar s = b;
                s.time = slot;
                sized.push_back(s);
            } else {
                Bar& s = sized.back();
                s.high = std::max(s.high, b.high);
                s.low = std::min(s.low, b.low);
                s.close = b.close;
                s.volume += b.volume;
                s.count += b.count;
            }
        }
    } else if (query.barSeconds < 60) {
        const std::int64_t now = now_seconds();
        for (const Bar& b : raw) {
            // The seconds gone in the minute, counting the current one: 41 seconds after its start
            // gives 42. A finished minute is capped at 60.
            const std::int64_t seconds = std::clamp<std::int64_t>(now + 1 - b.time, 1, 60);
            for (const Bar& piece : split_minute(b, query.barSeconds, seconds))
                if (piece.time >= query.end - query.span && piece.time < query.end)
                    sized.push_back(piece);
        }
    } else {
        sized = std::move(raw);
    }

    const double scale = volume_scale(inst);
    for (const Bar& b : sized) {
        Bar o;
        o.time = b.time;
        // The bar's last second, at which an option in it is valued; a day bar is treated as 86400
        // seconds long.
        const std::int64_t at = b.time + std::min(query.barSeconds, 86400) - 1;
        if (iv || hv) {
            const Date d = eastern_date(SysSeconds{std::chrono::seconds{b.time}});
            const double base = iv ? h.implied_vol_on(d) : h.historical_vol_on(d);
            // Volatility bars close on the day's figure, and their open leans with the bar's own
            // price move. With a base of 0.20 and an open one percent above the close, the open is
            // 0.20 + 0.002 * 0.01 * 50 = 0.201.
            const double wiggle = 0.01 * base;
            o.open = base + wiggle * (b.open / b.close - 1.0) * 50;
            o.close = base;
            o.high = std::max(o.open, o.close) + wiggle * 0.5;
            o.low = std::min(o.open, o.close) - wiggle * 0.5;
            o.volume = 0;
            o.count = 0;
        } else {
            double open = theoretical(inst, b.open, at), close = theoretical(inst, b.close, at);
            double high = theoretical(inst, b.high, at), low = theoretical(inst, b.low, at);
            // A put is worth most at the underlying's low, so its two extremes come out reversed.
            if (high < low) std::swap(high, low);
            double shift = 0.0;
            if (what == "BID") shift = -half_spread;
            if (what == "ASK") shift = half_spread;
            o.open = round_to_tick(inst, open + shift);
            o.close = round_to_tick(inst, close + shift);
            // Each price is rounded on its own, so high and low are widened where needed to
            // enclose open and close.
            o.high = std::max({round_to_tick(inst, high + shift), o.open, o.close});
            o.low = std::min({round_to_tick(inst, low + shift), o.open, o.close});
            const bool trades = what == "TRADES";
            // Only TRADES bars carry volume and count; the other kinds report -1 for both. A
            // TRADES bar shows at least one trade, even where splitting a minute left a piece with
            // none.
            o.volume = trades ? std::floor(b.volume * scale) : -1;
            o.count = trades ? std::max(1, b.count) : -1;
        }
        out.push_back(o);
    }
    return out;
}

}  // namespace paper
