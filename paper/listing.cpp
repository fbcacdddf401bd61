/*
 * Builds the starting market for a given day from constant tables of products, stocks and price
 * levels. builtin_listing() drives the work: it lists the price groups, then expands each futures
 * product into its next quarterly months and each stock into one instrument and one option chain.
 * The public calendar and strike functions hold the rules for expirations and strikes, and the
 * make_ helpers turn table rows into contracts with them. Nothing is kept between calls, so a
 * result depends on the date passed in and on the tables.
 */
#include "paper/listing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace paper {

namespace {

// Ordered January to December, and the position is the meaning: index 2 is H for March, index 11
// is Z for December.
constexpr char kMonthCodes[] = "FGHJKMNQUVXZ";

struct FutureProduct {
    const char* symbol;
    const char* exchange;
    const char* group;
    const char* multiplier;
    double minTick;
    const char* longName;
    const char* underSymbol;
    double commission;
    double margin;
    int months;
    double basisPerQuarter;  // fraction of the level added per quarter further out
    const char* lastTradeTime;
    const char* marketRule;
};

// Multipliers, ticks and exchanges as CME Group lists them; commissions and margins are typical
// figures for a retail account, close enough for P&L and buying-power checks.
constexpr FutureProduct kFutures[] = {
    {"ES", "CME", "ES", "50", 0.25, "E-mini S&P 500", "ES", 2.25, 22000, 5, 0.009, "08:30", "67"},
    {"MES", "CME", "ES", "5", 0.25, "Micro E-Mini S&P 500 Stock Price Index", "MES", 0.62, 2200, 5,
     0.009, "08:30", "67"},
    {"NQ", "CME", "NQ", "20", 0.25, "E-mini NASDAQ 100", "NQ", 2.25, 31000, 5, 0.009, "08:30",
     "67"},
    {"MNQ", "CME", "NQ", "2", 0.25, "Micro E-Mini Nasdaq-100 Index", "MNQ", 0.62, 3100, 5, 0.009,
     "08:30", "67"},
    {"YM", "CBOT", "YM", "5", 1.0, "Mini Sized Dow Jones Industrial Average $5", "YM", 2.25, 14500,
     5, 0.009, "08:30", "2047"},
    {"M2K", "CME", "RTY", "5", 0.1, "Micro E-Mini Russell 2000 Index", "M2K", 0.62, 1000, 5, 0.009,
     "08:30", "1093"},
    {"ZN", "CBOT", "ZN", "1000", 0.015625, "10 Year US Treasury Note", "ZN", 1.72, 2600, 3, -0.002,
     "12:01", "1178"},
    {"ZB", "CBOT", "ZB", "1000", 0.03125, "30 Year US Treasury Bond", "ZB", 1.87, 4700, 3, -0.002,
     "12:01", "1179"},
};

// vol and iv become the price group's annual and implied volatility; price is both the group's
// starting level and the centre of the option strikes.
struct StockListing {
    const char* symbol;
    const char* primary;
    const char* longName;
    const char* stockType;
    const char* industry;
    const char* category;
    const char* subcategory;
    double price;
    double vol;
    double iv;
    int earningsInDays;  // -1: none (funds)
};

constexpr StockListing kStocks[] = {
    {"SPY", "ARCA", "SPDR S&P 500 ETF TRUST", "ETF", "", "", "", 682.0, 0.16, 0.15, -1},
    {"QQQ", "NASDAQ", "INVESCO QQQ TRUST SERIES 1", "ETF", "", "", "", 612.0, 0.20, 0.19, -1},
    {"AAPL", "NASDAQ", "APPLE INC", "COMMON", "Technology", "Computers", "Computers", 255.0, 0.26,
     0.27, 37},
    {"MSFT", "NASDAQ", "MICROSOFT CORP", "COMMON", "Technology", "Software",
     "Applications Software", 512.0, 0.24, 0.25, 44},
    {"VXX", "BATS", "IPATH SERIES B S&P 500 VIX SHORT-TERM FUTURES ETN", "ETN", "", "", "", 38.0,
     0.70, 0.75, -1},
};

// A futures product finds its level by comparing its group text with this name, so both tables
// must spell it alike. Products naming the same group, such as ES and MES, share one level.
struct GroupDef {
    const char* name;
    double level;
    double vol;
};

constexpr GroupDef kFutureGroups[] = {
    {"ES", 6850.0, 0.16},  {"NQ", 25200.0, 0.20}, {"YM", 47500.0, 0.15},
    {"RTY", 2450.0, 0.22}, {"ZN", 112.5, 0.06},   {"ZB", 116.5, 0.11},
};

const char kFutureOrderTypes[] =
    "ACTIVETIM,AD,ADJUST,ALERT,ALGO,ALLOC,AVGCOST,BASKET,COND,CONDORDER,DAY,DEACT,DEACTDIS,"
    "DEACTEOD,GAT,GTC,GTD,GTT,HID,ICE,IOC,LIT,LMT,LTH,MIT,MKT,MTL,NGCOMB,NONALGO,OCA,PEGBENCH,"
    "SCALE,SCALERST,SNAPMID,SNAPMKT,SNAPREL,STP,STPLMT,TRAIL,TRAILLIT,TRAILLMT,TRAILMIT,WHATIF";
const char kStockOrderTypes[] =
    "ACTIVETIM,AD,ADJUST,ALERT,ALGO,ALLOC,AON,AVGCOST,BASKET,BENCHPX,CASHQTY,COND,CONDORDER,"
    "DARKONLY,"
    "DARKPOLL,DAY,DEACT,DEACTDIS,DEACTEOD,DIS,DUR,GAT,GTC,GTD,GTT,HID,IBKRATS,ICE,IMB,IOC,LIT,LMT,"
    "LOC,MIDPX,MIT,MKT,MOC,MTL,NGCOMB,NODARK,NONALGO,OCA,OPG,OPGREROUT,PEGBENCH,PEGMID,POSTATS,"
    "POSTONLY,PREOPGRTH,PRICECHK,REL,REL2MID,RELPCTOFS,RPI,RTH,SCALE,SCALEODD,SCALERST,SIZECHK,"
    "SNAPMID,SNAPMKT,SNAPREL,STP,STPLMT,SWEEP,TRAIL,TRAILLIT,TRAILLMT,TRAILMIT,WHATIF";
const char kOptionOrderTypes[] =
    "ACTIVETIM,AD,ADJUST,ALERT,ALLOC,AVGCOST,BASKET,COND,CONDORDER,DAY,DEACT,DEACTDIS,DEACTEOD,"
    "DIS,GAT,GTC,GTD,GTT,HID,ICE,IOC,LIT,LMT,MIT,MKT,MTL,NGCOMB,NONALGO,OCA,OPENCLOSE,PEGMIDVOL,"
    "PEGMKTVOL,PEGPRMVOL,PEGSRFVOL,POSTONLY,PRICECHK,REL,RELPCTOFS,RELSTK,SCALE,SCALERST,SIZECHK,"
    "SNAPMID,SNAPMKT,SNAPREL,STP,STPLMT,TRAIL,TRAILLIT,TRAILLMT,TRAILMIT,VOLAT,WHATIF";
const char kStockExchanges[] =
    "SMART,AMEX,NYSE,CBOE,PHLX,ISE,CHX,ARCA,NASDAQ,DRCTEDGE,BEX,BATS,EDGEA,BYX,IEX,EDGX,FOXRIVER,"
    "PEARL,NYSENAT,LTSE,MEMX,IBEOS,OVERNIGHT,TPLUS0,PSX";

// Session strings in the gateway's form, a week around today.
std::string session_hours(Date today, const char* open, const char* close, bool overnight) {
    // Covers seven calendar days, yesterday included. An overnight session is named by the day it
    // closes and opens the calendar day before, so Monday 14 December 2026 gives
    // "20261213:1700-20261214:1600" and the Sunday itself is still listed as CLOSED.
    std::string out;
    for (int i = -1; i < 6; ++i) {
        const Date d = add_days(today, i);
        if (!out.empty()) out += ';';
        const std::string day = yyyymmdd(d);
        if (!is_business_day(d)) {
            out += day + ":CLOSED";
            continue;
        }
        const std::string start_day = overnight ? yyyymmdd(add_days(d, -1)) : day;
        out += start_day + ":" + open + "-" + day + ":" + close;
    }
    return out;
}

// Only the last digit of the year is kept, so the name repeats every ten years: December 2026 and
// December 2036 are both ESZ6.
std::string quarterly_local_symbol(const std::string& product, int year, int month) {
    return product + month_code(month) + std::to_string(year % 10);
}

}  // namespace

// The month must be 1 to 12, as it indexes the code table directly.
char month_code(int month) {
    return kMonthCodes[month - 1];
}

// The inverse of month_code(). Upper-case codes only; any other character gives 0, which is no
// month.
int month_from_code(char code) {
    for (int i = 0; i < 12; ++i)
        if (kMonthCodes[i] == code) return i + 1;
    return 0;
}

Date future_last_trade_date(const std::string& product, int year, int month) {
    if (product == "ZN" || product == "ZB") {
        // Treasury futures stop trading seven business days before the month's last one.
        return business_days_before(last_business_day(year, month), 7);
    }
    // Equity index futures: the third Friday, or the business day before it.
    return business_day_on_or_before(third_friday(year, month));
}

std::vector<ContractMonth> listed_quarterlies(const std::string& product, Date today, int count) {
    std::vector<ContractMonth> out;
    int year = today.year;
    // Rounds up to the last month of the running quarter: November gives (10 / 3) * 3 + 3 = 12,
    // and March stays 3.
    int month = ((today.month - 1) / 3) * 3 + 3;
    while (static_cast<int>(out.size()) < count) {
        // A contract still counts on its last trading day. After that the quarter is passed over
        // and the loop goes on, so the result has `count` months however late in the quarter today
        // falls.
        if (future_last_trade_date(product, year, month) >= today) out.push_back({year, month});
        month += 3;
        if (month > 12) {
            month -= 12;
            ++year;
        }
    }
    return out;
}

// Both ends are included: 21 calendar days looks at 22 dates, today among them.
std::vector<std::string> daily_expirations(Date today, int calendar_days) {
    std::vector<std::string> out;
    for (int i = 0; i <= calendar_days; ++i) {
        const Date d = add_days(today, i);
        if (is_business_day(d)) out.push_back(yyyymmdd(d));
    }
    return out;
}

std::vector<std::string> weekly_expirations(Date today, int calendar_days) {
    std::vector<std::string> out;
    // Looks a week past the range because a holiday Friday just outside it can expire on a
    // business day inside it. The test on the moved date below drops whatever remains too far out.
    for (int i = 0; i <= calendar_days + 7; ++i) {
        const Date d = add_days(today, i);
        if (weekday(d) != 5) continue;
        // A Friday holiday moves the expiration to the business day before.
        const Date e = business_day_on_or_before(d);
        // When today is itself a holiday Friday, the moved expiration is already past and must be
        // left out.
        if (e >= today && days_between(today, e) <= calendar_days) out.push_back(yyyymmdd(e));
    }
    return out;
}

std::vector<std::string> monthly_expirations(Date today, int months) {
    std::vector<std::string> out;
    int y = today.year, m = today.month;
    // Counts expirations, not months visited: once this month's third Friday has passed, the
    // search runs one month further to fill the list.
    while (static_cast<int>(out.size()) < months) {
        const Date e = business_day_on_or_before(third_friday(y, m));
        if (e >= today) out.push_back(yyyymmdd(e));
        if (++m > 12) {
            m = 1;
            ++y;
        }
    }
    return out;
}

// Gives January and December of each following year, already in date order. No check against today
// is needed, since a third Friday is never before the 15th and so stays in its later year.
std::vector<std::string> leap_expirations(Date today, int years) {
    std::vector<std::string> out;
    for (int k = 1; k <= years; ++k) {
        out.push_back(yyyymmdd(business_day_on_or_before(third_friday(today.year + k, 1))));
        out.push_back(yyyymmdd(business_day_on_or_before(third_friday(today.year + k, 12))));
    }
    return out;
}

std::vector<double> strike_ladder(double price, const std::vector<StrikeBand>& bands) {
    // Strikes are held as whole thousandths so that a strike reached from two bands is one entry.
    // As doubles, the products of different increments could differ in the last bit and appear
    // twice.
    std::set<long long> milli;
    for (const auto& band : bands) {
        // Starting no lower than one increment keeps zero and negative strikes out, even for a
        // band wider than the price.
        const double lo = std::max(band.increment, price * (1.0 - band.within));
        const double hi = price * (1.0 + band.within);
        // Works in whole multiples of the increment. For price 255 and a band of 0.25 by 2.5, the
        // limits 191.25 and 318.75 give multiples 77 to 127, so strikes 192.5 to 317.5. The 1e-9
        // keeps a boundary strike whose quotient came out a hair off a whole number.
        const long long first = static_cast<long long>(std::ceil(lo / band.increment - 1e-9));
        const long long last = static_cast<long long>(std::floor(hi / band.increment + 1e-9));
        for (long long k = first; k <= last; ++k)
            milli.insert(std::llround(static_cast<double>(k) * band.increment * 1000.0));
    }
    std::vector<double> out;
    out.reserve(milli.size());
    for (long long v : milli) out.push_back(static_cast<double>(v) / 1000.0);
    return out;
}

namespace {

// The lists overlap, as a Friday can be daily, weekly and monthly at once; the set keeps one of
// each. Text order is date order for YYYYMMDD.
std::vector<std::string> merge_sorted(std::vector<std::vector<std::string>> lists) {
    std::set<std::string> all;
    for (auto& l : lists) all.insert(l.begin(), l.end());
    return {all.begin(), all.end()};
}

// `index` is the contract's place among the listed months, 0 for the front one, and `level` is the
// starting level of its price group.
Instrument make_future(const FutureProduct& p, const ContractMonth& cm, int index, Date today,
                       double level) {
    Instrument inst;
    auto& d = inst.details;
    auto& c = d.contract;
    const Date last = future_last_trade_date(p.symbol, cm.year, cm.month);
    c.symbol = p.symbol;
    c.secType = "FUT";
    c.lastTradeDateOrContractMonth = yyyymmdd(last);
    c.multiplier = p.multiplier;
    c.exchange = p.exchange;
    c.currency = "USD";
    c.localSymbol = quarterly_local_symbol(p.symbol, cm.year, cm.month);
    c.tradingClass = p.symbol;
    // The expiry date is part of the hashed text because the local symbol alone comes round again
    // after ten years.
    c.conId = stable_con_id("FUT:" + c.localSymbol + ":" + c.lastTradeDateOrContractMonth);
    d.marketName = p.symbol;
    d.minTick = p.minTick;
    d.orderTypes = kFutureOrderTypes;
    d.validExchanges = std::string(p.exchange) + ",QBALGO";
    d.underConId = stable_con_id(std::string("IND:") + p.underSymbol);
    d.longName = p.longName;
    char month[8];
    std::snprintf(month, sizeof month, "%04d%02d", cm.year, cm.month);
    d.contractMonth = month;
    d.timeZoneId = "US/Central";
    // Trading hours open the evening before, liquid hours open and close on the same day; both are
    // Chicago times, to agree with timeZoneId.
    d.tradingHours = session_hours(today, "1700", "1600", true);
    d.liquidHours = session_hours(today, "0830", "1500", false);
    d.underSymbol = p.underSymbol;
    d.underSecType = "IND";
    d.marketRuleIds = std::string(p.marketRule) + "," + p.marketRule + "," + p.marketRule;
    d.realExpirationDate = yyyymmdd(last);
    d.lastTradeTime = p.lastTradeTime;
    inst.priceGroup = p.group;
    // The front month trades at the group level and later ones at a fixed distance from it: the
    // second ES month lies 6850 * 0.009 * 1 = 61.65 above, while the second ZN month lies 0.225
    // below. The distance is set here once and does not follow the level.
    inst.basis = level * p.basisPerQuarter * index;
    inst.commissionPerUnit = p.commission;
    inst.minCommission = 0.0;
    inst.maintMarginPerUnit = p.margin;
    return inst;
}

Instrument make_stock(const StockListing& s, Date today) {
    Instrument inst;
    auto& d = inst.details;
    auto& c = d.contract;
    c.symbol = s.symbol;
    c.secType = "STK";
    c.exchange = "SMART";
    c.primaryExchange = s.primary;
    c.currency = "USD";
    c.localSymbol = s.symbol;
    // Together with the next line: common stock outside ARCA gets the class NMS, and funds and
    // notes use their own symbol wherever they are listed. AAPL becomes NMS, QQQ stays QQQ
    // although its primary exchange is NASDAQ.
    c.tradingClass = s.primary == std::string("ARCA") ? s.symbol : "NMS";
    if (std::string(s.stockType) != "COMMON") c.tradingClass = s.symbol;
    c.conId = stable_con_id(std::string("STK:") + s.symbol);
    d.marketName = c.tradingClass;
    d.minTick = 0.01;
    d.orderTypes = kStockOrderTypes;
    d.validExchanges = kStockExchanges;
    d.longName = s.longName;
    d.industry = s.industry;
    d.category = s.category;
    d.subcategory = s.subcategory;
    d.timeZoneId = "US/Eastern";
    d.tradingHours = session_hours(today, "0400", "2000", false);
    d.liquidHours = session_hours(today, "0930", "1600", false);
    // The TWS API pairs these ids with validExchanges by position, so a change to kStockExchanges
    // needs the matching change here.
    d.marketRuleIds = "26,26,26,26,26,26,26,26,26,26,26,26,26,26,26,26,26,26,26,26,26,26,26,26,26";
    d.stockType = s.stockType;
    d.minSize = 1;
    d.sizeIncrement = 1;
    d.suggestedSizeIncrement = 100;
    inst.priceGroup = s.symbol;
    inst.commissionPerUnit = 0.005;
    inst.minCommission = 1.0;
    inst.maxCommissionRate = 0.01;
    inst.earningsOffsetDays = s.earningsInDays;
    return inst;
}

// The strikes are laid around the price given here and stay put when the market moves later.
OptionChain make_chain(const std::string& symbol, double price, Date today) {
    OptionChain chain;
    chain.symbol = symbol;
    chain.tradingClass = symbol;
    chain.exchanges = {"SMART", "AMEX", "BOX", "CBOE", "ISE", "MIAX", "PHLX"};
    if (symbol == "SPY" || symbol == "QQQ") {
        chain.expirations =
            merge_sorted({daily_expirations(today, 21), weekly_expirations(today, 70),
                          monthly_expirations(today, 12), leap_expirations(today, 2)});
        // A fine band near the price and a coarse one further out: for SPY at 682, every dollar
        // from 546 to 818 and every five dollars from 345 to 1020.
        chain.strikes = strike_ladder(price, {{0.20, 1.0}, {0.50, 5.0}});
    } else if (symbol == "VXX") {
        chain.expirations =
            merge_sorted({weekly_expirations(today, 35), monthly_expirations(today, 6)});
        chain.strikes = strike_ladder(price, {{0.30, 0.5}, {0.90, 1.0}});
    } else {
        chain.expirations =
            merge_sorted({weekly_expirations(today, 56), monthly_expirations(today, 9),
                          leap_expirations(today, 2)});
        chain.strikes = strike_ladder(price, {{0.25, 2.5}, {0.60, 5.0}});
    }
    return chain;
}

}  // namespace

Listing builtin_listing(Date today) {
    Listing out;
    // The futures table has one volatility, so the implied one is put five percent above it: 0.16
    // for ES gives 0.168. Stocks state both.
    for (const auto& g : kFutureGroups)
        out.groups.push_back(PriceGroup{g.name, g.level, g.vol, g.vol * 1.05});
    for (const auto& s : kStocks) out.groups.push_back(PriceGroup{s.symbol, s.price, s.vol, s.iv});

    for (const auto& p : kFutures) {
        double level = 0;
        for (const auto& g : kFutureGroups)
            if (std::string(g.name) == p.group) level = g.level;
        // Months come nearest first, which is what lets the position in this list serve as the
        // number of quarters for the basis.
        const auto months = listed_quarterlies(p.symbol, today, p.months);
        for (std::size_t i = 0; i < months.size(); ++i)
            out.instruments.push_back(make_future(p, months[i], static_cast<int>(i), today, level));
    }
    for (const auto& s : kStocks) {
        out.instruments.push_back(make_stock(s, today));
        out.chains.push_back(make_chain(s.symbol, s.price, today));
    }
    return out;
}

}  // namespace paper
