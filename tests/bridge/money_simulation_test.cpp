// Seeded random sequences of what a trading week brings to the money path: two bots trading
// brackets on shared symbols, the trader's own hand, a market that moves through the orders,
// partial fills and rejections, a lost link, a restart, a service that refuses close reports,
// commands handed out twice and commissions that come late; and, in the wider draw that new seeds
// use, the trader's cancel-all and edits in TWS, other clients' working orders that fill when the
// market reaches them, and fills in parts. After every step the broker's books
// must keep the money rules (tests/bridge/support/money_rules.h); at the end every execution must
// have been reported exactly once. A failing seed prints its whole trace.
//
// ORVANE_SIM_SEEDS=FIRST:COUNT runs that range in MoneySimulation.SeedRange (see
// scripts/simulate-money), one line per seed.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <random>
#include <sstream>

#include "bridge/reporting/tracked.h"
#include "tests/bridge/support/money_rules.h"
#include "tests/bridge/support/trading.h"

namespace orvane {
namespace {

namespace mr = money_rules;
using test_support::Json;
using namespace std::chrono_literals;

constexpr int kClientId = 17;  // Config::clientId's default
// Sweeps at the end at most: enough for every refused report to go again several times.
constexpr int FINISH_SWEEPS = 30;
const char* const kSymbols[] = {"MESZ6", "ESZ6"};
const char* const kBots[] = {"botA", "botB"};

// The engine's waits, short enough for about a second a sequence; their order as in
// production: the pause after a fill outlasts the commission, the close report outlasts both.
Timing simulation_timing() {
    Timing t = test_support::quick_trading_timing();
    t.fill_wait = Seconds{0.5};
    t.fill_check_every = Seconds{0.02};
    t.after_fill_pause = Seconds{0.1};
    t.exits_cancel_pause = Seconds{0.05};
    t.exits_check_pause = Seconds{0.1};
    t.close_report_delay = Seconds{0.2};
    // Shorter than the settle's quiet rounds, so a settled step has seen its reconciling.
    t.reconcile_settle = Seconds{0.02};
    t.reconcile_stale_limit = Seconds{0.3};
    return t;
}

struct Bracket {
    std::string bot;
    std::string symbol;
    std::int64_t entry = 0;
    std::optional<std::int64_t> stop;
    std::optional<std::int64_t> target;
};

struct Sent {
    std::string id;
    std::string name;
    Json params;
};

// The draw new sequences are made from: the trader's own cancel-all, other clients' working
// orders, edits in TWS, fills in parts and late commissions beside the first draw's steps.
constexpr int kWideSources = 2;

struct Outcome {
    std::uint64_t seed = 0;
    bool ok = true;
    std::string rule;    // the first rule broken, for the summary line
    std::string report;  // everything needed to read the failure without a re-run
};

class SeedRun : public test_support::TradingTest {
  public:
    // `sources`: which draw the sequence is made from. Each widening of the draw is a new
    // number, so a seed kept by name goes on meaning the sequence it once failed.
    SeedRun(std::uint64_t seed, int sources) : seed_(seed), sources_(sources), rng_(seed) {
        // One sequence in four gets its commissions after the close report has gone.
        lateCommissions_ = draw(4) == 0;
        steps_ = 15 + static_cast<int>(draw(26));
    }

    Outcome run() {
        Outcome out;
        out.seed = seed_;
        SetUp();
        // A state folder of this seed's own: several seeds share one test's name.
        bridge.reset();
        std::filesystem::remove_all(dir);
        dir = std::filesystem::temp_directory_path() /
              ("orvane-sim-" + std::to_string(::getpid()) + "-" + std::to_string(seed_));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        make_bridge();
        try {
            sequence();
        } catch (const std::exception& e) {
            violate("harness", std::string("a step threw: ") + e.what());
        }
        if (!failures_.empty()) {
            out.ok = false;
            out.rule = failures_.front().first;
            std::ostringstream text;
            text << "seed " << seed_ << " (" << steps_ << " steps"
                 << (lateCommissions_ ? ", late commissions" : "") << ")\n";
            for (const auto& [rule, why] : failures_)
                text << "BROKEN " << rule << ": " << why << "\n";
            text << "---- trace\n";
            for (const std::string& line : trace_) text << line << "\n";
            text << "---- gateway at the end\n"
                 << books_text(books()) << "---- bridge's records\n"
                 << (bridge ? tracked_file_text(bridge->tracked) : "(none)") << "\n";
            out.report = text.str();
        }
        TearDown();
        return out;
    }

    void TestBody() override {}

  protected:
    Timing timing() const override { return simulation_timing(); }
    paper::Timing paper_timing() const override {
        paper::Timing t;
        t.tick = 20ms;  // also how often the gateway releases commissions and partial fills
        t.commissionDelay = lateCommissions_ ? 400ms : 20ms;
        t.partialFillInterval = 50ms;
        return t;
    }

  private:
    // ---- randomness ---------------------------------------------------------------------
    std::uint64_t draw(std::uint64_t n) {
        return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_);
    }
    bool chance(int percent) { return static_cast<int>(draw(100)) < percent; }
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[draw(N)];
    }
    // Whole points and quarters, as the futures tick.
    double offset(double low, double high) {
        const double span = (high - low) * 4;
        return low + static_cast<double>(draw(static_cast<std::uint64_t>(span) + 1)) / 4;
    }

    // ---- the broker's books ---------------------------------------------------------------
    mr::Snapshot books() {
        return gw->call([](paper::Core& c) {
            mr::Snapshot s;
            const auto symbol = [&](const paper::Contract& k) {
                const paper::Instrument* i = c.market.find(k.conId);
                return i ? i->contract().localSymbol : k.localSymbol;
            };
            for (const paper::OrderRecord* r : c.engine.orders()) {
                mr::OrderView o;
                o.orderId = r->order.orderId;
                o.clientId = r->order.clientId;
                o.permId = r->order.permId;
                o.symbol = symbol(r->contract);
                o.action = r->order.action;
                o.orderType = r->order.orderType;
                o.ocaGroup = r->order.ocaGroup;
                o.parentId = r->order.parentId;
                o.status = r->status;
                o.quantity = r->order.totalQuantity;
                o.filled = r->filled;
                const double px = o.orderType == "STP" ? r->order.auxPrice : r->order.lmtPrice;
                o.price = px == paper::kUnsetDouble ? 0.0 : px;
                s.orders.push_back(o);
            }
            for (const paper::Position& p : c.engine.positions()) {
                if (p.position != 0) s.positions[symbol(p.contract)] += p.position;
            }
            for (const paper::ExecutionRecord& x : c.engine.executions()) {
                mr::ExecutionView e;
                e.orderId = x.execution.orderId;
                e.clientId = x.execution.clientId;
                e.permId = x.execution.permId;
                e.symbol = symbol(x.execution.contract);
                e.side = x.execution.side;
                e.shares = x.execution.shares;
                e.cumQty = x.execution.cumQty;
                e.price = x.execution.price;
                e.commission = x.commission.commission;
                s.executions.push_back(e);
            }
            return s;
        });
    }

    static std::string books_text(const mr::Snapshot& s) {
        std::ostringstream out;
        for (const auto& [symbol, size] : s.positions)
            out << "  position " << symbol << " " << size << "\n";
        for (const mr::OrderView& o : s.orders) {
            out << "  order " << o.orderId << " client " << o.clientId << " perm " << o.permId
                << " " << o.symbol << " " << o.orderType << " " << o.action << " " << o.quantity;
            if (o.price) out << " @" << o.price;
            out << " filled " << o.filled << " " << (o.status.empty() ? "held" : o.status);
            if (!o.ocaGroup.empty()) out << " " << o.ocaGroup;
            if (o.parentId) out << " parent " << o.parentId;
            out << "\n";
        }
        for (const mr::ExecutionView& e : s.executions) {
            out << "  exec order " << e.orderId << " client " << e.clientId << " " << e.symbol
                << " " << e.side << " " << e.shares << " (cum " << e.cumQty << ") @" << e.price
                << " commission " << e.commission << "\n";
        }
        return out.str();
    }

    double last(const std::string& symbol) { return last_price(symbol); }

    // The step is over once neither the books nor the bridge's waiting reports change for
    // three rounds in a row (a partial fill, a late commission, a close report in its delay).
    void settle() {
        const auto fingerprint = [&] {
            const mr::Snapshot s = books();
            std::ostringstream f;
            for (const auto& o : s.orders)
                f << o.permId << o.status << o.filled << o.quantity << o.price << ";";
            for (const auto& [sym, size] : s.positions) f << sym << size << ";";
            for (const auto& e : s.executions) f << e.commission << ";";
            f << accepted("/close-report").size() << accepted("/fill").size();
            return f.str();
        };
        std::string before = fingerprint();
        int quiet = 0;
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (quiet < 3 && std::chrono::steady_clock::now() < until) {
            test_support::pump(*bridge, 30ms);
            const std::string now = fingerprint();
            if (now == before && bridge->_reporting.empty() && bridge->fillReporting_.empty() &&
                !bridge->reconcile_due()) {
                ++quiet;
            } else {
                quiet = 0;
                before = now;
            }
        }
    }

    // ---- the harness's model ----------------------------------------------------------------
    // After a settled step: what the bridge's filled entries hold and were given stops for, the
    // position's moves taken into account.
    void follow_books(const mr::Snapshot& s) {
        std::vector<std::pair<const mr::OrderView*, double>> entryFills, exitFills;
        for (const mr::OrderView& o : s.orders) {
            if (o.clientId != kClientId) continue;
            // An entry the trader made larger in TWS: what it fills beyond the size the bridge
            // placed it with is the trader's.
            const double placed = entries_.contains(o.orderId)
                                      ? placedSize_.try_emplace(o.permId, o.quantity).first->second
                                      : o.quantity;
            const double counted = std::min(seenFilled_[o.permId], placed);
            seenFilled_[o.permId] = o.filled;
            const double grown = std::min(o.filled, placed) - counted;
            if (grown <= 0) continue;
            const double signedGrowth = o.action == "BUY" ? grown : -grown;
            (entries_.contains(o.orderId) ? entryFills : exitFills).emplace_back(&o, signedGrowth);
        }
        // Entries first: an entry and its own stop may both have filled within the step.
        for (const auto& [o, signedGrowth] : entryFills) {
            bridgeHeld_[o->symbol].add(signedGrowth);
            const auto stop = std::find_if(s.orders.begin(), s.orders.end(), [&](const auto& c) {
                return c.clientId == kClientId && c.parentId == o->orderId &&
                       c.orderType == "STP" && !removedStops_.contains(c.permId) &&
                       c.status != "Inactive";
            });
            if (stop == s.orders.end()) continue;
            // What the stop was given for: an entry the trader made larger in TWS holds more,
            // and that part is the trader's.
            double& given = stopGiven_[stop->permId];
            const double add = std::min(std::abs(signedGrowth), stop->quantity - given);
            if (add <= 0) continue;
            given += add;
            protection_[o->symbol].add(signedGrowth > 0 ? add : -add);
        }
        // The bridge's own exits took this much of what it held, and of what its stops owe.
        for (const auto& [o, signedGrowth] : exitFills) {
            bridgeHeld_[o->symbol].remove(-signedGrowth);
            protection_[o->symbol].remove(-signedGrowth);
        }
        follow_other_clients(s, entryFills, exitFills);
        for (const char* symbol : kSymbols) {
            protection_[symbol].follow(s.position(symbol));
            bridgeHeld_[symbol].follow(s.position(symbol));
            heldBefore_[symbol] = s.position(symbol);
        }
    }

    // Another client's working order that filled within the step is a trade by hand: against
    // what the bridge holds it closes one of its entries. Counted as the trader's trade at the
    // keyboard is, when nothing of the bridge's moved on that symbol in the same step; else the
    // order of the fills is unknown and only what the bridge holds is taken down.
    void follow_other_clients(
        const mr::Snapshot& s,
        const std::vector<std::pair<const mr::OrderView*, double>>& entryFills,
        const std::vector<std::pair<const mr::OrderView*, double>>& exitFills) {
        std::set<std::string> oursMoved;
        for (const auto& fills : {entryFills, exitFills})
            for (const auto& [o, growth] : fills) oursMoved.insert(o->symbol);
        for (const mr::OrderView& o : s.orders) {
            if (o.clientId == kClientId || !othersWorking_.contains(o.permId)) continue;
            const double grown = o.filled - seenFilled_[o.permId];
            seenFilled_[o.permId] = o.filled;
            if (o.done()) othersWorking_.erase(o.permId);
            if (grown <= 0) continue;
            const double held = heldBefore_[o.symbol];
            mr::Protection& ours = bridgeHeld_[o.symbol];
            const bool closesOurs = (held > 0 && o.action == "SELL" && ours.longQty > 0) ||
                                    (held < 0 && o.action == "BUY" && ours.shortQty > 0);
            if (!closesOurs) continue;
            if (!oursMoved.contains(o.symbol)) ++expectedManual_[o.symbol];
            ours.remove(held > 0 ? std::min(grown, ours.longQty) : -std::min(grown, ours.shortQty));
            trace_.push_back("    (client " + std::to_string(o.clientId) + "'s order " +
                             std::to_string(o.permId) + " filled against the bridge's)");
        }
    }

    // Named stops that a command or the trader takes away: no longer owed to the position.
    void stops_removed(const mr::Snapshot& s, const std::set<std::int64_t>& orderIds,
                       int clientId = kClientId) {
        for (const mr::OrderView& o : s.orders) {
            if (o.clientId != clientId || !orderIds.contains(o.orderId) || o.orderType != "STP" ||
                o.done())
                continue;
            removedStops_.insert(o.permId);
            protection_[o.symbol].remove(o.action == "SELL" ? o.remaining() : -o.remaining());
        }
    }

    void violate(const std::string& rule, const std::string& why) {
        failures_.emplace_back(rule, why);
        trace_.push_back("  !! " + rule + ": " + why);
    }

    void check_step_rules() {
        const mr::Snapshot s = books();
        for (const std::string& why : mr::exits_within_positions(s, kClientId))
            violate("ExitLargerThanPosition", why);
        for (const std::string& why : mr::positions_keep_their_stops(s, kClientId, protection_))
            violate("PositionWithoutItsStops", why);
    }

    // ---- talking to the bridge ------------------------------------------------------------
    Json send(const std::string& id, const std::string& name, Json params, bool remember = true) {
        if (remember) sent_.push_back(Sent{id, name, params});
        const std::size_t before = accepted("/report").size();
        test_support::run_op(
            *bridge, bridge->execute(Json{{"_id", id}, {"command", name}, {"params", params}}));
        const auto reports = accepted("/report");
        if (reports.size() != before + 1) {
            violate("CommandAnsweredOnce", "command " + id + " " + name + " got " +
                                               std::to_string(reports.size() - before) +
                                               " answers");
        }
        Json result = reports.size() > before ? reports.back()["result"] : Json();
        trace_.push_back("    -> " + result.dump());
        return result;
    }

    std::string next_id(const std::string& bot) { return bot + "-" + std::to_string(++commands_); }

    void reconnect() {
        const bool up = test_support::run_op(*bridge, bridge->ensure_connected());
        trace_.push_back(std::string("    connected: ") + (up ? "yes" : "no"));
    }

    std::vector<Bracket*> brackets_of(const std::string& bot) {
        std::vector<Bracket*> out;
        for (Bracket& b : brackets_)
            if (b.bot == bot) out.push_back(&b);
        return out;
    }

    const mr::OrderView* live(const mr::Snapshot& s, std::optional<std::int64_t> id) {
        if (!id) return nullptr;
        const mr::OrderView* o = s.order(kClientId, static_cast<int>(*id));
        return o && !o->done() ? o : nullptr;
    }

    // ---- the steps --------------------------------------------------------------------------
    void step_open(const std::string& bot) {
        const std::string symbol = pick(kSymbols);
        const bool buy = chance(50);
        const double px = last(symbol);
        const int qty = 1 + static_cast<int>(draw(3));
        const double dir = buy ? 1 : -1;
        Json params{{"symbol", symbol}, {"side", buy ? "BUY" : "SELL"}, {"quantity", qty}};
        const int shape = static_cast<int>(draw(3));
        double base = px;
        if (shape == 2) {  // a limit away from the market: stays working
            base = px - dir * offset(5, 15);
            params["orderType"] = "LMT";
            params["limitPrice"] = base;
        }
        params["stopPrice"] = base - dir * offset(8, 30);
        if (shape != 1) params["targetPrice"] = base + dir * offset(8, 30);
        const std::string id = next_id(bot);
        trace_.push_back("    OPEN " + id + " " + params.dump());
        const mr::Snapshot before = books();
        const Json result = send(id, "OPEN", params);
        for (const mr::OrderView& o : books().orders) {
            if (o.clientId == kClientId && o.parentId == 0 && o.ocaGroup.empty() &&
                !before.order(kClientId, o.orderId)) {
                entries_.insert(o.orderId);
            }
        }
        if (result.contains("orderId")) {
            Bracket b{bot, symbol, result["orderId"].get<std::int64_t>(), std::nullopt,
                      std::nullopt};
            if (result.contains("stopOrderId")) b.stop = result["stopOrderId"].get<std::int64_t>();
            if (result.contains("targetOrderId"))
                b.target = result["targetOrderId"].get<std::int64_t>();
            brackets_.push_back(b);
            openCommands_.insert(id);
        }
    }

    void step_close(const std::string& bot) {
        auto mine = brackets_of(bot);
        Json params;
        if (!mine.empty() && chance(70)) {
            const Bracket& b = *mine[draw(mine.size())];
            params = Json{{"symbol", b.symbol}, {"parentOrderId", b.entry}};
            if (b.stop) params["stopOrderId"] = *b.stop;
            if (b.target) params["targetOrderId"] = *b.target;
        } else {
            params = Json{{"symbol", pick(kSymbols)}};
        }
        trace_.push_back("    CLOSE " + params.dump());
        protection_[params["symbol"].get<std::string>()] = {};
        send(next_id(bot), "CLOSE", params);
    }

    void step_flatten(const std::string& bot) {
        trace_.push_back("    FLATTEN_ALL");
        protection_.clear();
        send(next_id(bot), "FLATTEN_ALL", Json::object());
    }

    void step_cancel(const std::string& bot) {
        auto mine = brackets_of(bot);
        if (mine.empty()) return step_open(bot);
        const Bracket& b = *mine[draw(mine.size())];
        Json params = Json::object();
        const int which = static_cast<int>(draw(3));  // entry only, exits only, all three
        std::set<std::int64_t> exits;
        if (which != 1) params["parentOrderId"] = b.entry;
        if (which != 0) {
            if (b.stop) {
                params["stopOrderId"] = *b.stop;
                exits.insert(*b.stop);
            }
            if (b.target) {
                params["targetOrderId"] = *b.target;
                exits.insert(*b.target);
            }
        }
        trace_.push_back("    CANCEL_ORDER " + params.dump());
        stops_removed(books(), exits);
        send(next_id(bot), "CANCEL_ORDER", params);
    }

    void step_place_exits(const std::string& bot) {
        const std::string symbol = pick(kSymbols);
        const mr::Snapshot s = books();
        const double held = s.position(symbol);
        const double dir = held < 0 ? -1 : 1;
        const double px = last(symbol);
        Json params{{"symbol", symbol}, {"stopPrice", px - dir * offset(8, 30)}};
        if (chance(70)) params["targetPrice"] = px + dir * offset(8, 30);
        // The bot replaces what it gave this symbol before, as the service does.
        std::set<std::int64_t> old;
        for (Bracket* b : brackets_of(bot)) {
            if (b->symbol != symbol) continue;
            for (auto id : {b->stop, b->target})
                if (live(s, id)) old.insert(*id);
        }
        if (!old.empty() && chance(85))
            params["cancelOrderIds"] = Json(std::vector<std::int64_t>(old.begin(), old.end()));
        else
            old.clear();
        trace_.push_back("    PLACE_EXITS " + params.dump());
        stops_removed(s, old);
        const Json result = send(next_id(bot), "PLACE_EXITS", params);
        if (result.value("status", "") != "placed") return;
        Bracket b{bot, symbol, 0, std::nullopt, std::nullopt};
        if (result.contains("stopOrderId")) b.stop = result["stopOrderId"].get<std::int64_t>();
        if (result.contains("targetOrderId"))
            b.target = result["targetOrderId"].get<std::int64_t>();
        // The new stop is owed to the position from now on.
        test_support::pump(*bridge, 20ms);
        // Kept for as long as the view into it is read.
        const mr::Snapshot now = books();
        if (const mr::OrderView* stop = live(now, b.stop)) {
            protection_[symbol].add(stop->action == "SELL" ? stop->remaining()
                                                           : -stop->remaining());
        }
        brackets_.push_back(b);
    }

    void step_modify(const std::string& bot) {
        const mr::Snapshot s = books();
        for (Bracket* b : brackets_of(bot)) {
            const mr::OrderView* stop = live(s, b->stop);
            const mr::OrderView* target = live(s, b->target);
            if (!stop && !target) continue;
            Json params = Json::object();
            const double px = last(b->symbol);
            if (stop) {
                const double dir = stop->action == "SELL" ? 1 : -1;
                params["stopOrderId"] = *b->stop;
                params["newStopPrice"] = px - dir * offset(5, 25);
            }
            if (target && chance(60)) {
                const double dir = target->action == "SELL" ? 1 : -1;
                params["targetOrderId"] = *b->target;
                params["newTargetPrice"] = px + dir * offset(5, 25);
            }
            trace_.push_back("    MODIFY_SLTP " + params.dump());
            send(next_id(bot), "MODIFY_SLTP", params);
            return;
        }
        step_place_exits(bot);
    }

    void step_manual_trade() {
        const std::string symbol = pick(kSymbols);
        const mr::Snapshot s = books();
        const double held = s.position(symbol);
        std::string action = chance(50) ? "BUY" : "SELL";
        double qty = 1 + static_cast<double>(draw(3));
        if (held != 0) {
            const int kind = static_cast<int>(draw(4));  // part, all, add, reverse
            const std::string closing = held > 0 ? "SELL" : "BUY";
            const double size = std::abs(held);
            if (kind == 0) action = closing, qty = std::max(1.0, size - 1);
            if (kind == 1) action = closing, qty = size;
            if (kind == 2) action = closing == "SELL" ? "BUY" : "SELL";
            if (kind == 3) action = closing, qty = size + qty;
        }
        // A trade against what the bridge holds closes one of its entries: one manual report.
        mr::Protection& ours = bridgeHeld_[symbol];
        const bool closesOurs = (held > 0 && action == "SELL" && ours.longQty > 0) ||
                                (held < 0 && action == "BUY" && ours.shortQty > 0);
        if (closesOurs) {
            ++expectedManual_[symbol];
            // Set against the bridge's entries first, as the engine does: what the trader holds
            // beside them is what is left.
            ours.remove(held > 0 ? std::min(qty, ours.longQty) : -std::min(qty, ours.shortQty));
        }
        std::ostringstream line;
        line << "    trader " << action << " " << qty << " " << symbol << " by hand (held " << held
             << (closesOurs ? ", closes the bridge's" : "") << ")";
        trace_.push_back(line.str());
        gw->manual_trade(symbol, action, qty);
    }

    void step_trader_cancels() {
        const mr::Snapshot s = books();
        std::vector<const mr::OrderView*> working;
        for (const mr::OrderView& o : s.orders)
            if (o.clientId == kClientId && !o.done()) working.push_back(&o);
        if (working.empty()) return step_manual_trade();
        const mr::OrderView& o = *working[draw(working.size())];
        trace_.push_back("    trader cancels order " + std::to_string(o.orderId) + " (" +
                         o.orderType + " " + o.action + ")");
        // What the trader's hand takes away is not the bridge's to keep, children included.
        std::set<std::int64_t> gone{o.orderId};
        for (const mr::OrderView& c : s.orders)
            if (c.clientId == kClientId && c.parentId == o.orderId) gone.insert(c.orderId);
        stops_removed(s, gone);
        gw->cancel_order(o.permId);
    }

    void step_move() {
        const mr::Snapshot s = books();
        std::vector<const mr::OrderView*> priced;
        for (const mr::OrderView& o : s.orders)
            if (o.clientId == kClientId && !o.done() && o.price > 0) priced.push_back(&o);
        std::string symbol;
        double to = 0;
        if (!priced.empty() && chance(75)) {
            const mr::OrderView& o = *priced[draw(priced.size())];
            // Through it: a SELL stop or a BUY limit from above, the others from below.
            const bool down = (o.orderType == "STP") == (o.action == "SELL");
            symbol = o.symbol;
            to = o.price + (down ? -1 : 1) * offset(0.25, 2);
            trace_.push_back("    market through order " + std::to_string(o.orderId) + ": " +
                             symbol + " to " + std::to_string(to));
        } else {
            symbol = pick(kSymbols);
            to = last(symbol) + offset(-4, 4);
            trace_.push_back("    market drifts: " + symbol + " to " + std::to_string(to));
        }
        gw->move_price(symbol, to);
    }

    void step_fill_policy() {
        const std::string symbol = pick(kSymbols);
        paper::FillPolicy policy = test_support::fill_policy(
            chance(60) ? paper::FillPolicy::Mode::Partial : paper::FillPolicy::Mode::Immediate);
        policy.chunk = 1;
        trace_.push_back(std::string("    fills of ") + symbol + " now " +
                         paper::to_string(policy.mode));
        gw->set_fill_policy(symbol, policy);
    }

    void step_repeat() {
        if (sent_.empty()) return step_open(pick(kBots));
        const Sent again = sent_[draw(sent_.size())];
        trace_.push_back("    handed out again: " + again.id + " " + again.name);
        send(again.id, again.name, again.params, false);
    }

    // ---- the wider draw's sources -------------------------------------------------------------
    void step_more_sources(int which) {
        if (which < 3) return step_trader_cancels_all();
        if (which < 6) return step_other_client_order();
        if (which < 8) return step_trader_edits();
        if (which < 10) {
            trace_.push_back("    the next order fills one at a time");
            gw->fill_in_parts(std::nullopt, 1, 40ms);
            return;
        }
        const int n = 1 + static_cast<int>(draw(3));
        trace_.push_back("    the next " + std::to_string(n) + " commissions come late");
        gw->delay_commissions(n, 300ms);
    }

    // "Cancel all" in TWS: every working order of the account, the bridge's exits among them;
    // what the trader's hand takes away is not the bridge's to keep.
    void step_trader_cancels_all() {
        const mr::Snapshot s = books();
        std::set<std::int64_t> ours;
        for (const mr::OrderView& o : s.orders)
            if (o.clientId == kClientId && !o.done()) ours.insert(o.orderId);
        stops_removed(s, ours);
        othersWorking_.clear();
        trace_.push_back("    trader cancels every order in TWS");
        gw->global_cancel();
    }

    // A working order of TWS itself or of another API client, away from the market, that a
    // later move may fill: a trade by hand that comes when the bridge is not looking.
    void step_other_client_order() {
        const std::string symbol = pick(kSymbols);
        paper::WorkingOrder w;
        w.symbol = symbol;
        w.action = chance(50) ? "BUY" : "SELL";
        w.quantity = 1 + static_cast<double>(draw(2));
        w.orderType = chance(50) ? "LMT" : "STP";
        // Below the market for a BUY limit or a SELL stop, above it for the others.
        const bool below = (w.orderType == "LMT") == (w.action == "BUY");
        w.price = last(symbol) + (below ? -1 : 1) * offset(1, 4);
        w.clientId = chance(50) ? 0 : 23;
        const auto placed = gw->place_working_order(w);
        std::ostringstream line;
        line << "    client " << w.clientId << " works " << w.orderType << " " << w.action << " "
             << w.quantity << " " << symbol << " @" << w.price;
        if (placed) {
            othersWorking_.insert(placed->permId);
            line << " (perm " << placed->permId << ")";
        } else {
            line << " (refused)";
        }
        trace_.push_back(line.str());
    }

    // The trader edits one of the bridge's working orders in TWS: its size, its price or both.
    void step_trader_edits() {
        const mr::Snapshot s = books();
        std::vector<const mr::OrderView*> priced;
        for (const mr::OrderView& o : s.orders)
            if (o.clientId == kClientId && !o.done() && o.price > 0) priced.push_back(&o);
        if (priced.empty()) return step_other_client_order();
        const mr::OrderView& o = *priced[draw(priced.size())];
        std::optional<double> quantity;
        std::optional<double> price;
        const int what = static_cast<int>(draw(3));  // size, price, both
        if (what != 1) quantity = std::max(o.filled + 1, o.quantity + (chance(50) ? 1 : -1));
        if (what != 0) price = o.price + (chance(50) ? 1 : -1) * offset(0.25, 2);
        std::ostringstream line;
        line << "    trader edits order " << o.orderId << " (" << o.orderType << " " << o.action
             << " " << o.quantity << " @" << o.price << ") to";
        if (quantity) line << " size " << *quantity;
        if (price) line << " price " << *price;
        trace_.push_back(line.str());
        // A stop the trader made smaller owes the position only what is left of it.
        if (quantity && *quantity < o.quantity && o.orderType == "STP") {
            const double cut = o.quantity - *quantity;
            protection_[o.symbol].remove(o.action == "SELL" ? cut : -cut);
        }
        gw->modify_order(o.permId, quantity, price);
    }

    void one_step(int n) {
        const std::string bot = pick(kBots);
        const int roll = static_cast<int>(draw(sources_ >= kWideSources ? 112 : 100));
        trace_.push_back("step " + std::to_string(n) + " (" + bot + ")");
        if (roll < 22) return step_open(bot);
        if (roll < 28) return step_close(bot);
        if (roll < 31) return step_flatten(bot);
        if (roll < 37) return step_cancel(bot);
        if (roll < 43) return step_place_exits(bot);
        if (roll < 48) return step_modify(bot);
        if (roll < 57) return step_manual_trade();
        if (roll < 61) return step_trader_cancels();
        if (roll < 75) return step_move();
        if (roll < 79) return step_fill_policy();
        if (roll < 82) {
            trace_.push_back("    the next order is rejected");
            return gw->reject_next_order("Available Funds are insufficient", "Inactive");
        }
        if (roll < 86) {
            trace_.push_back("    link blip");
            gw->drop_connections();
            test_support::pump(*bridge, 20ms);
            return reconnect();
        }
        if (roll < 89) {
            trace_.push_back("    bridge restart");
            make_bridge();
            return reconnect();
        }
        if (roll < 93) {
            const int n = 1 + static_cast<int>(draw(3));
            trace_.push_back("    the service refuses the next " + std::to_string(n) +
                             " close reports");
            return fail_next("/close-report", n);
        }
        if (roll < 97) return step_repeat();
        if (roll >= 100) return step_more_sources(roll - 100);
        trace_.push_back("    heartbeat");
        test_support::run_op(*bridge, bridge->heartbeat());
    }

    // ---- a whole sequence --------------------------------------------------------------------
    void sequence() {
        reconnect();
        gw->move_price("MESZ6", 6900.0);
        for (int n = 1; n <= steps_ && failures_.empty(); ++n) {
            const auto began = std::chrono::steady_clock::now();
            one_step(n);
            const auto acted = std::chrono::steady_clock::now();
            settle();
            const auto ms = [](auto d) {
                return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
            };
            const mr::Snapshot s = books();
            follow_books(s);
            std::ostringstream held;
            for (const char* symbol : kSymbols) held << " " << symbol << " " << s.position(symbol);
            held << " (" << ms(acted - began) << " ms, settled in "
                 << ms(std::chrono::steady_clock::now() - acted) << " ms)";
            trace_.push_back("    held:" + held.str());
            check_step_rules();
        }
        finish();
    }

    // Sweeps once the waits are over, until the end rules hold or the sweeps run out. A refused
    // report goes again one a sweep, and on a loaded machine a report's waits can outlast a
    // settle or two, so the rules are what end the sweeping, not a count of quiet sweeps.
    void finish() {
        trace_.push_back("end: sweeps");
        if (!bridge->gateway_connected()) reconnect();
        // At least a few sweeps, the last two with nothing new taken, so that a report sent
        // twice has its chance to show.
        std::vector<std::pair<std::string, std::string>> broken;
        std::size_t told = 0;
        int still = 0;
        for (int i = 0; i < FINISH_SWEEPS; ++i) {
            test_support::run_op(*bridge, bridge->heartbeat());
            settle();
            const std::size_t now = accepted("/close-report").size() + accepted("/fill").size();
            still = now == told ? still + 1 : 0;
            told = now;
            broken = end_rules_broken();
            if (i >= 4 && still >= 2 && broken.empty() && bridge->_reporting.empty() &&
                bridge->fillReporting_.empty()) {
                break;
            }
        }
        for (const Json& c : accepted("/close-report"))
            trace_.push_back("  close report " + c.dump());
        for (const Json& f : accepted("/fill")) trace_.push_back("  fill report " + f.dump());
        for (const auto& [rule, why] : broken) violate(rule, why);
    }

    std::vector<std::pair<std::string, std::string>> end_rules_broken() {
        const mr::Snapshot s = books();
        std::vector<mr::CloseReportView> closes;
        for (const Json& c : accepted("/close-report")) {
            closes.push_back(mr::CloseReportView{c["orderId"].get<std::int64_t>(), c["symbol"],
                                                 c["quantity"], c["exitPrice"],
                                                 c["commissionCents"], c["reason"]});
        }
        mr::EntryNews news;
        for (const Json& f : accepted("/fill")) {
            mr::EntryTold told{f["orderId"].get<std::int64_t>(), f["filledQuantity"].get<double>()};
            if (f.contains("commissionCents")) told.commissionCents = f["commissionCents"];
            news.fillReports.push_back(told);
        }
        std::set<std::string> answered;
        for (const Json& r : accepted("/report")) {
            const std::string id = r["commandId"];
            if (!openCommands_.contains(id) || !answered.insert(id).second) continue;
            if (r["result"].value("status", "") == "Filled")
                news.filledAnswers.push_back({r["result"]["orderId"].get<std::int64_t>(),
                                              r["result"]["filledQuantity"].get<double>(),
                                              std::nullopt});
        }
        std::vector<std::pair<std::string, std::string>> broken;
        const auto add = [&](const char* rule, const std::vector<std::string>& whys) {
            for (const std::string& why : whys) broken.emplace_back(rule, why);
        };
        add("ExitReportedOnce", mr::exits_reported_once(s, kClientId, entries_, closes));
        add("EntryReportedOnce", mr::entries_reported_once(s, kClientId, entries_, news));
        add("ReportWithoutExecution", mr::no_report_without_execution(s, kClientId, news, closes));
        add("ManualCloseOnce", mr::manual_closes_once(s, kClientId, expectedManual_, closes));
        return broken;
    }

    std::uint64_t seed_;
    int sources_ = 1;
    std::mt19937_64 rng_;
    bool lateCommissions_ = false;
    int steps_ = 0;
    int commands_ = 0;
    std::vector<std::string> trace_;
    std::vector<std::pair<std::string, std::string>> failures_;
    std::vector<Bracket> brackets_;
    std::vector<Sent> sent_;
    std::set<std::int64_t> entries_;
    std::set<std::string> openCommands_;
    std::map<std::int64_t, double> seenFilled_;
    std::set<std::int64_t> removedStops_;
    std::map<std::int64_t, double> stopGiven_;   // by the stop's permId
    std::map<std::int64_t, double> placedSize_;  // entries' sizes as first seen, by permId
    std::map<std::string, mr::Protection> protection_;
    std::map<std::string, mr::Protection> bridgeHeld_;
    std::map<std::string, int> expectedManual_;
    // Working orders of other clients (TWS itself among them), by permId, and the position of
    // each symbol at the last settled step.
    std::set<std::int64_t> othersWorking_;
    std::map<std::string, double> heldBefore_;
};

Outcome run_seed(std::uint64_t seed, int sources = kWideSources) {
    return SeedRun(seed, sources).run();
}

// ---- the fixed set CI runs, in parallel batches ---------------------------------------------

// Small batches: each stays far inside the integration tier's time limit on a loaded machine.
constexpr int kBatchSize = 5;
constexpr int kBatches = 40;

class MoneySimulationBatch : public ::testing::TestWithParam<int> {};

TEST_P(MoneySimulationBatch, KeepsTheMoneyRules) {
    const int first = GetParam() * kBatchSize;
    for (int seed = first; seed < first + kBatchSize; ++seed) {
        const Outcome o = run_seed(static_cast<std::uint64_t>(seed));
        if (!o.ok) ADD_FAILURE() << o.report;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixed, MoneySimulationBatch, ::testing::Range(0, kBatches),
                         [](const auto& info) {
                             const int first = info.param * kBatchSize;
                             return "Seeds" + std::to_string(first) + "To" +
                                    std::to_string(first + kBatchSize - 1);
                         });

// ---- seeds that once failed, each kept under what it broke ----------------------------------

struct FoundSeed {
    std::uint64_t seed;
    const char* name;
    int sources = 1;  // the draw it failed with
};

const FoundSeed kFound[] = {
    {3, "OpposingBracketsLeaveExitsOnAFlatSymbol"},
    {7, "BracketStopAddsToALongHeldByHand"},
    {37, "StaleEntryTakesALaterHandTradeAsManualClose"},
    {42, "RefusedStopReportLostToTheFlattensReport"},
    {89, "CloseCancelsTheChildrenButLeavesTheEntryWorking"},
    {110, "LateCommissionMissingFromTheCloseReport"},
    {136, "FlatSymbolStripsTheExitsOfAWorkingEntry"},
    {163, "PartlyFilledFlattenReportedShort"},
    {5, "StopLeftWorkingOnceAHandTradeMadeTheSymbolFlat"},
    {13, "HandTradeAgainstAnEntryNettedAwayByTheTrader"},
    {108, "ManualCloseLostWhenACloseReportTookItsEntry"},
    {9, "SecondHandTradeAgainstAPartlyClosedEntry"},
    {76, "TwoHandTradesAgainstOneEntryWhileReportsAreRefused"},
    {362, "HandTradesSetAgainstTheBridgesEntriesFirst"},
    {4512, "FillReportWithoutTheCommissionOnceItsBracketLeft"},
    {8027, "CloseNamingAnEntryCancelledInTWSLostWithIt"},
    {6981, "ExitsCutWhileNettedShortNotBackOnceLongAgain"},
    {8112, "ExitsCutWhileFlatNotBackOnceLongAgain"},
    {7359, "RefusedFlattenLeavesThePositionWithoutItsExits"},
    {3331, "RestoredExitLostItsRecordToACloseReport"},
    {6115, "SweepsEndedBeforeAThriceRefusedCloseReportWentAgain"},
    {14, "TraderMadeAChildLargerThanItsWorkingEntry", kWideSources},
    {125, "OneHandOrderFilledInPartsReportedPartByPart", kWideSources},
    {1266, "EntryLeftWithItsStopCutInTWSThenClosedByHand", kWideSources},
    {1406, "SmallerManualReportTookALargerOrdersMatch", kWideSources},
    {1043, "EntryMadeLargerInTWSOwesOnlyItsStopsSize", kWideSources},
    {3593, "StopCutWhileNettedByAnotherEntryCameBackShort", kWideSources},
    {2393, "FillReportLostItsWaitWhenTheBracketLeftTheStore", kWideSources},
    {5091, "EntryMadeLargerInTWSTheExtraIsTheTradersOwn", kWideSources},
    {6389, "HandTradeAgainstAnEntryMadeLargerInTWS", kWideSources},
};

class MoneySimulationSeed : public ::testing::TestWithParam<FoundSeed> {};

TEST_P(MoneySimulationSeed, KeepsTheMoneyRules) {
    const Outcome o = run_seed(GetParam().seed, GetParam().sources);
    EXPECT_TRUE(o.ok) << o.report;
}

INSTANTIATE_TEST_SUITE_P(Found, MoneySimulationSeed, ::testing::ValuesIn(kFound),
                         [](const auto& info) {
                             return "Seed" + std::to_string(info.param.seed) + "_" +
                                    info.param.name;
                         });

// ---- a range chosen at run time (scripts/simulate-money) ------------------------------------

TEST(MoneySimulation, SeedRange) {
    const char* range = std::getenv("ORVANE_SIM_SEEDS");
    if (!range) GTEST_SKIP() << "ORVANE_SIM_SEEDS=FIRST:COUNT names the seeds to run";
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    char colon = 0;
    std::istringstream in(range);
    ASSERT_TRUE(in >> first >> colon >> count && colon == ':') << range;
    for (std::uint64_t seed = first; seed < first + count; ++seed) {
        const auto started = std::chrono::steady_clock::now();
        const Outcome o = run_seed(seed);
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("seed %llu: %s %.2fs\n", static_cast<unsigned long long>(seed),
                    o.ok ? "pass" : ("FAIL " + o.rule).c_str(), took);
        std::fflush(stdout);
        if (!o.ok) ADD_FAILURE() << o.report;
    }
}

}  // namespace
}  // namespace orvane
