#pragma once
// The TWS API codec in one include: message structs, framing, fields, handshake, the text
// message layer, date-time texts and frame traces. No I/O anywhere below.

#include "tws/codec/datetime.h"
#include "tws/codec/fields.h"
#include "tws/codec/frame.h"
#include "tws/codec/handshake.h"
#include "tws/codec/messages.h"
#include "tws/codec/text_codec.h"
#include "tws/codec/trace.h"
