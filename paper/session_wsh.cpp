// Wall Street Horizon's calendar, where today's gateways keep the earnings dates that
// fundamental data no longer gives: answered with the stock's earnings events, or refused for
// an account without the subscription.

#include <spdlog/spdlog.h>

#include "paper/session.h"
#include "tws/codec/datetime.h"

namespace paper {

namespace {

std::optional<Date> bound(const std::string& yyyymmdd) {
    const auto d = tws::parse_date(yyyymmdd);
    if (!d) return std::nullopt;
    return Date{static_cast<int>(d->year()), static_cast<int>(static_cast<unsigned>(d->month())),
                static_cast<int>(static_cast<unsigned>(d->day()))};
}

}  // namespace

void Session::on_wsh_meta(const tws::ReqWshMetaData& m) {
    if (!core_.gateway.wshSubscribed) {
        notice(m.reqId, kNoWshSubscriptionCode, kNoWshSubscriptionText);
        return;
    }
    send(tws::WshMetaData{m.reqId, wsh_metadata_json()});
}

void Session::on_wsh_events(const tws::ReqWshEventData& m) {
    if (!core_.gateway.wshSubscribed) {
        notice(m.reqId, kNoWshSubscriptionCode, kNoWshSubscriptionText);
        return;
    }
    const Instrument* inst = m.conId == tws::UNSET_INT ? nullptr : core_.market.find(m.conId);
    if (!inst || !inst->isStock()) {
        notice(m.reqId, 200, "No security definition has been found for the request");
        return;
    }
    CalendarSetup setup;
    if (auto it = core_.settings.calendars.find(inst->details.contract.symbol);
        it != core_.settings.calendars.end())
        setup = it->second;
    send(tws::WshEventData{m.reqId, wsh_earnings_json(*inst, core_.market.today(), setup,
                                                      bound(m.startDate), bound(m.endDate))});
}

}  // namespace paper
