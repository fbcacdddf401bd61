#pragma once
// The app's window: GTK 3 with the page in a WebKitGTK view.

#include <gtk/gtk.h>

#include "app/js_api.h"

namespace orvane::app {

inline constexpr int WINDOW_WIDTH = 640;
inline constexpr int WINDOW_HEIGHT = 560;
inline constexpr int WINDOW_MIN_WIDTH = 520;
inline constexpr int WINDOW_MIN_HEIGHT = 480;

// The app's one window with the page and the page API, made on the first activation of `app`
// and raised on each later one (a second start of the program activates the first).
void activate_window(GtkApplication* app, JsApi& api);

// What the window asks before it closes on a running bridge: the question, then what stops and
// what does not.
inline constexpr const char* CLOSE_QUESTION = "Stop the bridge and close?";
inline constexpr const char* CLOSE_DETAIL =
    "Closing the window stops the bridge: the bots' commands are no longer carried out, and no "
    "reports or heartbeats go to Orvane, which then shows the bridge offline.\n\nOrders already "
    "at IB stay there and can still fill, stops and targets included.";
inline constexpr const char* CLOSE_STOP = "Stop and close";
inline constexpr const char* CLOSE_KEEP = "Keep running";

// How many page calls are still being carried out on their threads.
int calls_in_flight() noexcept;

}  // namespace orvane::app
