# The heavy library headers are parsed once per target instead of once per source file: parsing
# them is about 40% of a source file's compile time, and a clean build on two cores is long.
# Each target names the kinds of headers its sources use, so none is made to parse a library it
# does not touch.
option(ORVANE_PRECOMPILE "Precompile the heavy library headers" ON)

set(_orvane_pch_std <algorithm> <chrono> <functional> <map> <memory> <optional> <string>
                    <string_view> <vector>)
set(_orvane_pch_asio <asio/awaitable.hpp> <asio/co_spawn.hpp> <asio/detached.hpp>
                     <asio/io_context.hpp> <asio/ip/tcp.hpp> <asio/redirect_error.hpp>
                     <asio/steady_timer.hpp> <asio/use_awaitable.hpp> <asio/write.hpp>
                     <asio/experimental/awaitable_operators.hpp>)
set(_orvane_pch_json <nlohmann/json.hpp>)
set(_orvane_pch_log <fmt/format.h> <spdlog/spdlog.h>)
set(_orvane_pch_httplib <httplib.h>)
set(_orvane_pch_gtest <gtest/gtest.h>)
set(_orvane_pch_gmock <gmock/gmock.h>)

# orvane_precompile(target kind...) with kinds from: asio json log httplib gtest gmock.
function(orvane_precompile target)
  if(NOT ORVANE_PRECOMPILE)
    return()
  endif()
  set(headers ${_orvane_pch_std})
  foreach(kind IN LISTS ARGN)
    if(NOT DEFINED _orvane_pch_${kind})
      message(FATAL_ERROR "orvane_precompile: unknown kind '${kind}'")
    endif()
    list(APPEND headers ${_orvane_pch_${kind}})
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
