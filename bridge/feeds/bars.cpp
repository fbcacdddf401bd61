// The one-minute bar upload: the closed bars of every stream go to the service every 20 s, with
// a long backfill on the first upload of the engine's life.

#include <cmath>

#include "bridge/core/bridge.h"
#include "bridge/feeds/bar_upload.h"

namespace orvane {

asio::awaitable<void> Bridge::send_bars(bool force) {
    if (!gateway_connected()) co_return;

    // Nothing here waits on the loop until the rows are copied, so the streams hold still while
    // they are read.
    const auto nowMs = static_cast<std::int64_t>(std::floor(timing_.now() * 1000.0));
    BarUpload upload;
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
        const auto newest =
            upload.collect(handle, stream->bars, bars_looked_at(force, stock), mark, nowMs);
        // Raised before the post and whatever its outcome: a refused batch is not sent again.
        if (newest && *newest > mark) barsSent[symbol] = *newest;
    }

    std::string body;
    for (std::size_t i = 0; i < upload.batches(); ++i) {
        body.clear();
        upload.write_batch(i, body);
        co_await api.post_text("/bars", std::move(body));
    }
}

}  // namespace orvane
