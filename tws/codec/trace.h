#pragma once
// Readable form of a frame for DEBUG logs: "PLACE_ORDER(3) 12|0|AAPL|STK|..." (the fields
// after the id). Empty fields show as nothing between bars; bytes outside printable ASCII,
// "|" and "\\" as \xNN.

#include <string>
#include <string_view>

#include "tws/codec/fields.h"

namespace tws {

// writer says which id space to name the message from (client: requests).
std::string trace_frame(std::string_view payload, Writer writer);

}  // namespace tws
