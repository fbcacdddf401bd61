// Fuzz target: bridge.json text of any shape. Loading must end in a Config or a ConfigError,
// never a crash or an exception, and a Config must keep the loading rules.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "bridge/core/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto result = orvane::parse_config(text, "/fuzz/bridge.json");
    if (const auto* cfg = std::get_if<orvane::Config>(&result)) {
        const auto blank = [](char c) {
            return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
        };
        if (!cfg->apiBase.empty() && cfg->apiBase.back() == '/') std::abort();
        if (!cfg->token.empty() && (blank(cfg->token.front()) || blank(cfg->token.back()))) {
            std::abort();
        }
        if (cfg->port < 0 || cfg->port > 65535) std::abort();
        // As paths: Windows writes the folder as "\fuzz".
        if (std::filesystem::path(cfg->stateDir) != std::filesystem::path("/fuzz")) std::abort();
    } else if (std::get<orvane::ConfigError>(result).exit_status == 0) {
        std::abort();
    }
    return 0;
}
