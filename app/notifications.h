#pragma once
// Desktop notifications of the bridge's trades: a fill, a close, a refused order.

#include <gio/gio.h>

#include <string>

#include "bridge/reporting/trade_words.h"

namespace orvane::app {

// What one notification shows, and its id: a later notice of the same order replaces an
// earlier one on desktops that keep them.
struct DesktopNotice {
    std::string id;
    std::string title;
    std::string body;
};

// The title is the trade in short ("Bought 2 MESZ6 at 6012.25"), the body the rest of the log
// line ("Entry; commission 1.24"); the id tells one trade from the next.
DesktopNotice desktop_notice(const TradeNote& note);

// Shows `notice` through `app` (GNotification: the desktop's freedesktop notifications, or its
// portal). Callable from any thread: the notice is handed to the main loop.
void send_notice(GApplication* app, DesktopNotice notice, bool urgent);

}  // namespace orvane::app
