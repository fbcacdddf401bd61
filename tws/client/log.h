#pragma once
// The connection logs through the spdlog logger "tws" when the program registered one, else
// through spdlog's default logger.

#include <spdlog/spdlog.h>

#include <memory>

namespace tws {

std::shared_ptr<spdlog::logger> log();

}  // namespace tws
