/*
 * Serves a JSON API over HTTP on the loopback address, through which a test reads the simulated
 * gateway's state, trades on it and switches faults on and off. The constructor registers the
 * routes, start() binds the port and runs the listening loop on its own thread, and stop() ends
 * that loop and joins it. A route reads its JSON body with the small helpers, calls the Gateway
 * and returns JSON; the handler() wrapper makes that a 200 and turns the exceptions it knows into
 * an error body. Work that needs the Core itself goes through Gateway::call, because routes run on
 * the HTTP server's threads.
 */
#include "paper/control_http.h"

#include <httplib.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "paper/gateway.h"
#include "paper/scenario.h"
#include "paper/state_json.h"
#include "standin/local_guard.h"
#include "tws/codec/datetime.h"

namespace paper {

namespace {

using nlohmann::json;

// Any fault longer than this is a typo, not a test.
constexpr double kMaxFaultSeconds = 24 * 3600.0;

// Carries the HTTP status with the message, so a route can leave from any depth with one throw.
// Despite the name it also serves 404 (nothing matches) and 409 (the clock is already past the
// instant asked for).
struct BadRequest : std::runtime_error {
    int status;
    BadRequest(int s, const std::string& what) : std::runtime_error(what), status(s) {}
};

void reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(2) + "\n", "application/json");
}

// An empty body counts as {}, so a route whose fields all have defaults can be posted to with no
// body. Valid JSON that is not an object, such as [1], is refused here, which lets callers look up
// keys without checking the type again.
json body_of(const httplib::Request& req) {
    if (req.body.empty()) return json::object();
    try {
        json j = json::parse(req.body);
        if (!j.is_object()) throw BadRequest(400, "the body must be a JSON object");
        return j;
    } catch (const json::parse_error& e) {
        throw BadRequest(400, std::string("the body is not JSON: ") + e.what());
    }
}

// The tests run in this order because at() throws on a missing key and get() on a wrong type;
// short-circuiting gives all three cases the same message.
std::string need_symbol(const json& j) {
    if (!j.contains("symbol") || !j.at("symbol").is_string() ||
        j.at("symbol").get<std::string>().empty())
        throw BadRequest(400, "'symbol' is required");
    return j.at("symbol").get<std::string>();
}

// Takes whole and fractional numbers but not numbers in quotes. Callers that need an int cast the
// result, which drops the fraction.
double need_number(const json& j, const char* key) {
    if (!j.contains(key) || !j.at(key).is_number())
        throw BadRequest(400, std::string("'") + key + "' must be a number");
    return j.at(key).get<double>();
}

// Stricter than need_number: 12.0 is refused, since JSON with a decimal point parses as a
// floating-point value.
std::int64_t need_perm(const json& j) {
    if (!j.contains("permId") || !j.at("permId").is_number_integer())
        throw BadRequest(400, "'permId' must be a whole number");
    return j.at("permId").get<std::int64_t>();
}

// Zero and exactly 86400 both pass. The result is cut to whole milliseconds: 1.5 gives 1500 ms,
// 0.0015 gives 1 ms. The negated comparison would refuse a NaN too.
std::chrono::milliseconds need_seconds(const json& j) {
    const double s = need_number(j, "seconds");
    if (!(s >= 0) || s > kMaxFaultSeconds)
        throw BadRequest(400, "'seconds' must be between 0 and 86400");
    return std::chrono::milliseconds(static_cast<long long>(s * 1000));
}

// Wraps a route function that returns JSON as a handler for the server. The function is copied
// into the closure, since the closure lives on in the server after routes() has returned; what it
// captures must therefore stay valid as long as the server does.
template <class F>
httplib::Server::Handler handler(F f) {
    return [f](const httplib::Request& req, httplib::Response& res) {
        try {
            reply(res, 200, f(req));
        } catch (const BadRequest& e) {
            reply(res, e.status, json{{"error", e.what()}});
        } catch (const ScenarioError& e) {
            // Scenario parsing errors are the caller's bad input here, so they answer 400 like a
            // malformed field.
            reply(res, 400, json{{"error", e.what()}});
        } catch (const json::exception& e) {
            // Catches what the JSON library throws for a missing key in at() or a wrong type in
            // value() or get(). Routes such as /cancel rely on this: a body without permId becomes
            // a 400 with no check of their own.
            reply(res, 400, json{{"error", e.what()}});
        }
    };
}

}  // namespace

// Only prepares the server; start() opens the port. The routes hold a reference to the gateway, so
// it must outlive this object.
ControlServer::ControlServer(Gateway& gateway)
    : gateway_(gateway), server_(std::make_unique<httplib::Server>()) {
    orvane::standin::guard_local_requests(*server_);
    routes();
}

// Destroying a std::thread that is still joinable ends the process, so the listener has to be
// joined first.
ControlServer::~ControlServer() {
    stop();
}

// The lambdas capture g by reference, which binds to the gateway itself and stays valid after this
// method returns. The local ok has to be captured by value, or it would dangle by the first
// request.
void ControlServer::routes() {
    auto& s = *server_;
    Gateway& g = gateway_;
    auto ok = json{{"ok", true}};

    s.Get("/state", handler([&g](const auto&) { return g.state(); }));
    for (const char* part : {"orders", "positions", "executions", "accounts"}) {
        // Each of these paths is one member of the /state document, picked by key, so both views
        // show the same shape. Adding a name to the list works only if state() has a member of
        // that name.
        s.Get(std::string("/") + part,
              handler([&g, key = std::string(part)](const auto&) { return g.state().at(key); }));
    }
    s.Get("/quote", handler([&g](const httplib::Request& req) {
              if (!req.has_param("symbol")) throw BadRequest(400, "'symbol' is required");
              const std::string sym = req.get_param_value("symbol");
              // The lookup and the quote happen in one call on the Core, so the instrument pointer
              // is never carried outside it. An unknown symbol comes back as JSON null, which the
              // route turns into a 404 afterwards.
              auto q = g.call([&](Core& c) -> json {
                  const Instrument* inst = c.market.by_symbol(sym);
                  return inst ? quote_json(c, *inst) : json();
              });
              if (q.is_null()) throw BadRequest(404, "unknown symbol " + sym);
              return q;
          }));
    // The gateway gives one false for several causes, so the message lists them together.
    s.Post("/price", handler([&g, ok](const httplib::Request& req) {
               const json j = body_of(req);
               const std::string sym = need_symbol(j);
               if (!g.move_price(sym, need_number(j, "price")))
                   throw BadRequest(404, "cannot move " + sym +
                                             " (unknown, an option, or not a positive price)");
               return ok;
           }));
    s.Post("/fill-policy", handler([&g, ok](const httplib::Request& req) {
               const json j = body_of(req);
               const std::string sym = need_symbol(j);
               if (!g.set_fill_policy(sym, parse_fill_policy(j)))
                   throw BadRequest(404, "unknown symbol " + sym);
               return ok;
           }));
    s.Post("/market-data-type", handler([&g, ok](const httplib::Request& req) {
               const json j = body_of(req);
               const std::string sym = need_symbol(j);
               if (!g.set_market_data_type(sym, static_cast<int>(need_number(j, "type"))))
                   throw BadRequest(404, "unknown symbol " + sym + " or type outside 0-4");
               return ok;
           }));
    // A missing action becomes empty text and is left for manual_trade to judge. An empty result
    // answers 400; otherwise the reply holds the permId, by which other routes can address the
    // order.
    s.Post("/trade", handler([&g](const httplib::Request& req) {
               const json j = body_of(req);
               const std::string sym = need_symbol(j);
               const std::string action = j.value("action", "");
               const auto perm = g.manual_trade(sym, action, need_number(j, "quantity"),
                                                j.value("clientId", 0), j.value("account", ""));
               if (!perm)
                   throw BadRequest(400, "cannot trade " + sym +
                                             ": unknown symbol, action not BUY/SELL, or quantity "
                                             "not above 0");
               return json{{"permId", *perm}};
           }));
    // Fills a working order named either by permId or by orderId; when both are given, permId wins
    // and orderId is not read. Without a price the gateway receives an empty optional, not zero.
    s.Post("/fill", handler([&g, ok](const httplib::Request& req) {
               const json j = body_of(req);
               std::optional<double> price;
               if (j.contains("price")) price = need_number(j, "price");
               std::int64_t perm = 0;
               if (j.contains("permId")) {
                   perm = j.at("permId").get<std::int64_t>();
               } else {
                   const int orderId = static_cast<int>(need_number(j, "orderId"));
                   // Order ids can repeat between clients, so clientId narrows the search. Left
                   // out, it is -1 and the first order with that id that is not done is taken,
                   // whichever client placed it.
                   const int clientId = j.value("clientId", -1);
                   perm = g.call([&](Core& c) -> std::int64_t {
                       for (const OrderRecord* r : c.engine.orders())
                           if (r->order.orderId == orderId &&
                               (clientId < 0 || r->order.clientId == clientId) && !r->done())
                               return r->order.permId;
                       // Zero stands for "not found" and is tested before fill_order is called.
                       return 0;
                   });
               }
               // The lookup and the fill are separate calls, so an order found above may be
               // finished by now; the result of fill_order is therefore checked as well.
               if (!perm || !g.fill_order(perm, price))
                   throw BadRequest(404, "no working order matches");
               return ok;
           }));
    s.Post("/cancel", handler([&g, ok](const httplib::Request& req) {
               const json j = body_of(req);
               if (!g.cancel_order(j.at("permId").get<std::int64_t>()))
                   throw BadRequest(404, "no working order with that permId");
               return ok;
           }));
    s.Post("/deactivate", handler([&g, ok](const httplib::Request& req) {
               const json j = body_of(req);
               if (!g.deactivate_order(j.at("permId").get<std::int64_t>()))
                   throw BadRequest(404, "no working order with that permId");
               return ok;
           }));
    // Changes size, price or both in one call. A field left out travels as an empty optional, so
    // {"permId": 5, "quantity": 3} hands over no price at all.
    s.Post("/modify", handler([&g, ok](const httplib::Request& req) {
               const json j = body_of(req);
               std::optional<double> quantity, price;
               if (j.contains("quantity")) quantity = need_number(j, "quantity");
               if (j.contains("price")) price = need_number(j, "price");
               if (!quantity && !price) throw BadRequest(400, "'quantity' or 'price' is required");
               if (!g.modify_order(need_perm(j), quantity, price))
                   throw BadRequest(404,
                                    "no working order with that permId takes that change (a "
                                    "price on a MKT, a size not above what has filled)");
               return ok;
           }));
    s.Post("/global-cancel", handler([&g, ok](const auto&) {
               g.global_cancel();
               return ok;
           }));
    // Only the symbol and the presence of a numeric quantity and price are checked here; their
    // ranges, the action and the order type are left to the gateway, whose empty result becomes
    // the 400 below. The orderId in the reply is read from that result, not echoed from the
    // request.
    s.Post("/order", handler([&g](const httplib::Request& req) {
               const json j = body_of(req);
               WorkingOrder w;
               w.symbol = need_symbol(j);
               w.action = j.value("action", "");
               w.quantity = need_number(j, "quantity");
               w.orderType = j.value("orderType", "LMT");
               w.price = need_number(j, "price");
               w.clientId = j.value("clientId", 0);
               w.orderId = j.value("orderId", 0);
               w.account = j.value("account", "");
               w.orderRef = j.value("orderRef", "");
               const auto placed = g.place_working_order(w);
               if (!placed)
                   throw BadRequest(400, "cannot place on " + w.symbol +
                                             ": unknown symbol, action not BUY/SELL, orderType "
                                             "not LMT/STP, quantity or price not above 0, an "
                                             "order id in use, or refused by the gateway");
               return json{{"permId", placed->permId}, {"orderId", placed->orderId}};
           }));
    // Both chunk and seconds are required: a chunk of 2 with 0.5 seconds passes on 2 and 500 ms.
    // Without permId the gateway receives an empty optional, while a permId of the wrong type is
    // refused instead of being treated as left out.
    s.Post("/fill-in-parts", handler([&g, ok](const httplib::Request& req) {
               const json j = body_of(req);
               std::optional<std::int64_t> perm;
               if (j.contains("permId")) perm = need_perm(j);
               const double chunk = need_number(j, "chunk");
               if (!(chunk > 0)) throw BadRequest(400, "'chunk' must be above 0");
               if (!g.fill_in_parts(perm, chunk, need_seconds(j)))
                   throw BadRequest(404, "no working order with that permId");
               return ok;
           }));
    s.Post("/fault/commissions", handler([&g, ok](const httplib::Request& req) {
               const json j = body_of(req);
               const auto n = j.find("count");
               // The order matters: the iterator is compared with end() before it is used, and the
               // type is checked before the value is read as an int. The other fault routes follow
               // the same pattern.
               if (n == j.end() || !n->is_number_integer() || n->get<int>() < 0)
                   throw BadRequest(400, "'count' must be a whole number, 0 or more");
               const auto lost = j.find("lost");
               if (lost != j.end() && !lost->is_boolean())
                   throw BadRequest(400, "'lost' must be true or false");
               // Lost commissions need no duration, so seconds is read only for a delay: {"count":
               // 3, "lost": true} is complete, while {"count": 3} alone is answered with 400.
               if (lost != j.end() && lost->get<bool>())
                   g.lose_commissions(n->get<int>());
               else
                   g.delay_commissions(n->get<int>(), need_seconds(j));
               return ok;
           }));
    s.Post("/fault/restart-order-ids", handler([&g, ok](const httplib::Request& req) {
               const json j = body_of(req);
               const auto first = j.find("firstId");
               if (first == j.end() || !first->is_number_integer() || first->get<int>() < 1)
                   throw BadRequest(400, "'firstId' must be a whole number above 0");
               g.restart_order_ids(first->get<int>());
               return ok;
           }));
    s.Post("/fault/drop", handler([&g, ok](const auto&) {
               g.drop_connections();
               return ok;
           }));
    s.Post("/fault/refuse", handler([&g, ok](const httplib::Request& req) {
               g.refuse_connections(need_seconds(body_of(req)));
               return ok;
           }));
    s.Post("/fault/restart", handler([&g, ok](const httplib::Request& req) {
               // The duration is checked before anything changes, so a bad request leaves the
               // connections alone. Refusing comes before dropping: the other way round, a client
               // that reconnects at once could slip in between the two calls.
               const auto d = need_seconds(body_of(req));
               g.refuse_connections(d);
               g.drop_connections();
               return ok;
           }));
    s.Post("/fault/stall", handler([&g, ok](const httplib::Request& req) {
               g.stall(need_seconds(body_of(req)));
               return ok;
           }));
    s.Post("/fault/close-on-accept", handler([&g, ok](const httplib::Request& req) {
               g.close_on_accept(need_seconds(body_of(req)));
               return ok;
           }));
    s.Post("/fault/login-screen", handler([&g, ok](const httplib::Request& req) {
               const auto body = body_of(req);
               // Defaults to on, so an empty body raises the screen and {"on": false} is needed to
               // take it away. A value that is not a boolean throws and ends as a 400.
               g.login_screen(body.value("on", true));
               return ok;
           }));
    s.Post("/fault/mute-greeting", handler([&g, ok](const httplib::Request& req) {
               g.mute_greeting(need_seconds(body_of(req)));
               return ok;
           }));
    s.Post("/fault/old-version", handler([&g, ok](const httplib::Request& req) {
               const json j = body_of(req);
               const auto v = j.find("version");
               // A missing version and an explicit null mean the same: the gateway gets an empty
               // optional instead of a number. An empty body therefore takes this path too.
               if (v == j.end() || v->is_null()) {
                   g.speak_old_version(std::nullopt);
                   return ok;
               }
               if (!v->is_number_integer() || v->get<int>() <= 0)
                   throw BadRequest(400, "'version' must be a whole number above 0, or null");
               g.speak_old_version(v->get<int>());
               return ok;
           }));
    s.Post("/fault/read-only", handler([&g, ok](const httplib::Request& req) {
               const json j = body_of(req);
               const auto it = j.find("on");
               if (it != j.end() && !it->is_boolean())
                   throw BadRequest(400, "'on' must be true or false");
               // Without 'on' the fault is switched on. The iterator is dereferenced only when the
               // key exists.
               g.set_read_only(it == j.end() || it->get<bool>());
               return ok;
           }));
    s.Post("/fault/client-id-taken", handler([&g, ok](const httplib::Request& req) {
               const json j = body_of(req);
               const auto id = j.find("clientId");
               if (id == j.end() || !id->is_number_integer())
                   throw BadRequest(400, "'clientId' must be a whole number");
               const auto taken = j.find("taken");
               if (taken != j.end() && !taken->is_boolean())
                   throw BadRequest(400, "'taken' must be true or false");
               // An id is marked as taken unless the body says "taken": false, which releases it.
               g.take_client_id(id->get<int>(), taken == j.end() || taken->get<bool>());
               return ok;
           }));
    s.Post("/fault/deaf-after-order", handler([&g, ok](const httplib::Request& req) {
               const json j = body_of(req);
               const auto n = j.find("orders");
               // Zero is allowed because it is the value that turns this fault off.
               if (n == j.end() || !n->is_number_integer() || n->get<int>() < 0)
                   throw BadRequest(400, "'orders' must be a whole number, 0 or more");
               g.deaf_after_orders(n->get<int>());
               return ok;
           }));
    s.Post("/fault/reject-next", handler([&g, ok](const httplib::Request& req) {
               const json j = body_of(req);
               // The status is checked here, so only these two spellings reach the gateway. The
               // default is Inactive, while /fault/dead-after-fill below defaults to Cancelled.
               const std::string status = j.value("status", "Inactive");
               if (status != "Inactive" && status != "Cancelled")
                   throw BadRequest(400, "'status' must be Inactive or Cancelled");
               g.reject_next_order(j.value("reason", "Order rejected by the paper gateway"),
                                   status);
               return ok;
           }));
    s.Post("/fault/dead-after-fill", handler([&g, ok](const httplib::Request& req) {
               const json j = body_of(req);
               const std::string status = j.value("status", "Cancelled");
               if (status != "Inactive" && status != "Cancelled")
                   throw BadRequest(400, "'status' must be Inactive or Cancelled");
               g.dead_after_fill_next_order(status);
               return ok;
           }));
    s.Post("/fault/freeze-bars", handler([&g, ok](const httplib::Request& req) {
               const json j = body_of(req);
               const std::string sym = need_symbol(j);
               if (!g.freeze_bars(sym, j.value("frozen", true)))
                   throw BadRequest(404, "unknown symbol " + sym);
               return ok;
           }));
    s.Post("/fault/refuse-history", handler([&g, ok](const httplib::Request& req) {
               const json j = body_of(req);
               const std::string sym = need_symbol(j);
               const auto kind = j.find("kind");
               // The key must be present even when its value is null, so a forgotten field is not
               // mistaken for a request with no refusal.
               if (kind == j.end())
                   throw BadRequest(400, "'kind' is required: no-data, no-permission or null");
               std::optional<HistoryRefusal> refusal;
               if (!kind->is_null()) {
                   // A number or an unknown word leaves refusal empty and meets the same 400; only
                   // a JSON null gets past with an empty value.
                   if (kind->is_string()) refusal = parse_history_refusal(kind->get<std::string>());
                   if (!refusal)
                       throw BadRequest(400, "'kind' must be no-data, no-permission or null");
               }
               if (!g.refuse_history(sym, refusal)) throw BadRequest(404, "unknown symbol " + sym);
               return ok;
           }));
    s.Post("/fault/competing-session", handler([&g, ok](const httplib::Request& req) {
               const json j = body_of(req);
               const auto it = j.find("on");
               // Unlike the read-only route, this one has no default: a request without 'on' is
               // refused.
               if (it == j.end() || !it->is_boolean())
                   throw BadRequest(400, "'on' must be true or false");
               g.competing_session(it->get<bool>());
               return ok;
           }));
    s.Post("/fault/farm", handler([&g, ok](const httplib::Request& req) {
               const json j = body_of(req);
               const auto farm = j.find("farm");
               const auto down = j.find("down");
               if (farm == j.end() || !farm->is_string())
                   throw BadRequest(400, "'farm' must be a farm's name");
               if (down == j.end() || !down->is_boolean())
                   throw BadRequest(400, "'down' must be true or false");
               // Both fields are known to be valid here, so a false can be reported as an unknown
               // farm.
               if (!g.farm_outage(farm->get<std::string>(), down->get<bool>()))
                   throw BadRequest(404, "unknown farm " + farm->get<std::string>());
               return ok;
           }));
    s.Post("/flood", handler([&g, ok](const httplib::Request& req) {
               const double rate = need_number(body_of(req), "ticksPerSecond");
               // The range is tested on the double, before the cast, because a value such as 1e12
               // would not fit an int. The cast drops the fraction, so 0.5 becomes 0.
               if (rate < 0 || rate > 1e6)
                   throw BadRequest(400, "'ticksPerSecond' must be 0 to 1000000");
               g.flood(static_cast<int>(rate));
               return ok;
           }));
    s.Post("/clock", handler([&g](const httplib::Request& req) {
               const json j = body_of(req);
               const bool bySpan = j.contains("seconds"), toInstant = j.contains("to");
               // Equal flags mean that both fields were given or neither, and each case is
               // refused.
               if (bySpan == toInstant)
                   throw BadRequest(400, "give 'seconds' to move by or 'to' to move to");
               std::optional<SysTime> now;
               if (bySpan) {
                   const double seconds = need_number(j, "seconds");
                   // The limit is 366 days, 31622400 seconds. Fractions are dropped below, so 1.9
                   // moves the clock by one second.
                   if (seconds < 0 || seconds > 366 * 86400.0)
                       throw BadRequest(400, "'seconds' must be 0 to a year");
                   now = g.advance_clock(std::chrono::seconds{static_cast<std::int64_t>(seconds)});
               } else {
                   const json& to = j.at("to");
                   std::optional<tws::SysSeconds> t;
                   if (to.is_number_integer())
                       t = tws::SysSeconds{std::chrono::seconds{to.get<std::int64_t>()}};
                   if (to.is_string()) t = tws::parse_datetime(to.get<std::string>());
                   // Reached with no value when the text does not parse or 'to' is of another
                   // type, such as 1.5 or true.
                   if (!t)
                       throw BadRequest(400,
                                        "'to' must be epoch seconds or 'yyyymmdd hh:mm:ss zone'");
                   now = g.advance_clock_to(SysTime{t->time_since_epoch()});
                   // The instant is well formed but conflicts with where the clock stands, hence
                   // 409 and not 400.
                   if (!now) throw BadRequest(409, "'to' is already past: the clock only moves on");
               }
               if (!now) throw BadRequest(400, "the clock only moves on");
               // Rounded down to a whole second, and the same second is used for the opening
               // hours, so now, epoch and open in the reply describe one instant.
               const auto secs = std::chrono::floor<std::chrono::seconds>(*now).time_since_epoch();
               const auto [globex, stocks] = g.call([t = secs.count()](Core& c) {
                   return std::pair{c.market.hours().open(Venue::Globex, t),
                                    c.market.hours().open(Venue::Stocks, t)};
               });
               return json{{"ok", true},
                           {"now", tws::format_datetime_utc(tws::SysSeconds{secs})},
                           {"epoch", secs.count()},
                           {"open", {{"futures", globex}, {"stocks", stocks}}}};
           }));
    s.Post("/fault/connectivity", handler([&g, ok](const httplib::Request& req) {
               // The fraction goes before the comparison, so 1100.5 is accepted as 1100.
               const int code = static_cast<int>(need_number(body_of(req), "code"));
               if (code != 1100 && code != 1101 && code != 1102)
                   throw BadRequest(400, "'code' must be 1100, 1101 or 1102");
               g.connectivity(code);
               return ok;
           }));
    s.Post("/fault/malformed", handler([&g, ok](const httplib::Request& req) {
               const json j = body_of(req);
               // A missing kind is parsed as empty text; whatever the parser does not recognise
               // ends in the 400 that lists the accepted words.
               const auto kind = parse_malformed(j.value("kind", ""));
               if (!kind)
                   throw BadRequest(400,
                                    "'kind' must be huge-length, unknown-id, garbage-fields, "
                                    "non-utf8 or truncated");
               g.send_malformed(*kind);
               return ok;
           }));
    // The HTTP library calls this for error answers that routes wrote as well, so only an empty
    // body is filled in. Without that test, "unknown symbol" on a 404 would be replaced by "no
    // such route".
    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) reply(res, res.status, json{{"error", "no such route"}});
    });
}

// Binds on the caller's thread, so a port in use is reported as an exception here and not lost on
// the listener. With port 0 the system picks a free one and port_ records which.
void ControlServer::start(unsigned short port) {
    auto& s = *server_;
    if (port == 0) {
        const int bound = s.bind_to_any_port("127.0.0.1");
        if (bound <= 0) throw std::runtime_error("control API: cannot bind 127.0.0.1");
        port_ = static_cast<unsigned short>(bound);
    } else {
        if (!s.bind_to_port("127.0.0.1", port))
            throw std::runtime_error("control API: cannot bind 127.0.0.1:" + std::to_string(port));
        port_ = port;
    }
    // Must not run again while the thread is joinable: assigning over such a std::thread ends the
    // process.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

// Does nothing if start() never got as far as the thread or the thread is already joined, so
// calling it by hand and again from the destructor works.
void ControlServer::stop() {
    if (!thread_.joinable()) return;
    // Stopping before the server listens would leave the socket open: wait for it first.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The loop has to be told to end before the join, which would otherwise wait for as long as
    // the server listens.
    server_->stop();
    thread_.join();
}

}  // namespace paper
