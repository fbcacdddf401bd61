// The one-minute bar upload: the closed bars of every stream go to the service every 20 s, with
// a long backfill on the first upload of the engine's life. A symbol's high-water mark
// (`barsSent`) follows only what the service took, so a refused post loses no minute.

#include <cmath>

#include "bridge/core/bridge.h"
#include "bridge/core/logging.h"
#include "bridge/feeds/bar_upload.h"

namespace orvane {

asio::awaitable<void> Bridge::send_bars(bool force) {
    if (!gateway_connected()) co_return;

    // Nothing here waits on the loop until the rows are copied, so the streams hold still while
    // they are read.
    const auto nowMs = static_cast<std::int64_t>(std::floor(timing_.now() * 1000.0));
    BarUpload upload;
    std::vector<std::string> symbols;  // by handle
    for (const auto& [symbol, stream] : bars) {
        const ContractSpec* spec = nullptr;
        if (auto it = specs.find(symbol); it != specs.end()) {
            spec = &it->second;
        } else if (auto stock = stockSpecs.find(symbol); stock != stockSpecs.end()) {
            spec = &stock->second;
        }
        // An option has neither spec, so its bars stay here.
        if (!spec || !stream || stream->bars.empty()) continue;

        const auto sent = barsSent.find(symbol);
        const std::int64_t mark = sent == barsSent.end() ? 0 : sent->second;
        const bool stock = spec->secType == SecType::Stock;
        const std::size_t handle = upload.add_symbol(nlohmann::ordered_json(spec->conId), symbol,
                                                     nlohmann::ordered_json(spec->product));
        symbols.push_back(symbol);
        upload.collect(handle, stream->bars, bars_looked_at(force, stock), mark, nowMs);
    }

    // Oldest first, and no further once the service refuses one: the marks move only over what
    // it took, so what it refused goes again, from the mark on, at the next upload.
    std::size_t taken = 0;
    std::string body;
    while (taken < upload.batches()) {
        body.clear();
        upload.write_batch(taken, body);
        if (!co_await api.post_taken("/bars", std::move(body))) break;
        ++taken;
    }
    // A forced upload moves no mark unless all of it went: the next one is forced again, so
    // the symbols of a refused batch still get their backfill.
    if (taken == 0 || (force && taken < upload.batches())) co_return;

    // The streams may have changed during the posts; the marks follow the rows that went.
    const auto newest = upload.newest_in(taken);
    for (std::size_t handle = 0; handle < symbols.size(); ++handle) {
        if (!newest[handle]) continue;
        const std::string& symbol = symbols[handle];
        if (!bars.count(symbol)) continue;  // let go of during the posts
        auto& mark = barsSent[symbol];
        if (*newest[handle] > mark) mark = *newest[handle];
        if (const std::size_t lost = upload.given_up(handle)) {
            bridge_log()->warn("{} minutes of {} were owed longer than the upload keeps them", lost,
                               symbol);
        }
    }
}

}  // namespace orvane
