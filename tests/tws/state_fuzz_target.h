#pragma once
// The direct path's fuzz entry: arbitrary bytes made into gateway frames, each fed to one state
// straight (apply_frame, the general way when declined) and to a twin the general way only; the
// two must stay alike. Shared by the libFuzzer binary and a GoogleTest that replays the committed
// inputs, so the same checks run everywhere.
//
// Input: the first byte picks the server version (MIN_SERVER_VERSION + byte % 3); the rest is
// frames separated by '\n'. A frame beginning with 'p', 's', 'h' or 'o' is the fields after the
// id of a tickPrice, tickSize, historical-data answer or openOrder (the kinds the direct path
// takes, so mutations stay among them); any other frame is a whole payload, id included.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tws::test {

// Empty when every check held; otherwise what went wrong. Crashes are the other failure.
std::string fuzz_state_input(const std::uint8_t* data, std::size_t size);

// An input of these payloads (each one frame without its length prefix) at this server
// version, the direct kinds written in their short form.
std::string state_fuzz_input(int serverVersion, const std::vector<std::string>& payloads);

}  // namespace tws::test
