#pragma once
// The connection logs through the spdlog logger "tws" when the program registered one, else
// through spdlog's default logger.

// The library target does not carry spdlog's usage flags, so say here what they say: spdlog
// is the compiled shared library with external fmt, resolved when the program links
// spdlog::spdlog (every program using this library does).
#ifndef SPDLOG_COMPILED_LIB
#define SPDLOG_COMPILED_LIB
#endif
#ifndef SPDLOG_SHARED_LIB
#define SPDLOG_SHARED_LIB
#endif
#include <spdlog/spdlog.h>

#include <memory>

namespace tws {

std::shared_ptr<spdlog::logger> log();

}  // namespace tws
