#include "tws/client/log.h"

namespace tws {

std::shared_ptr<spdlog::logger> log() {
    // Looked up each time: the program may register "tws" after the connection exists.
    if (auto logger = spdlog::get("tws")) return logger;
    return spdlog::default_logger();
}

}  // namespace tws
