#pragma once
// The app's window: GTK 3 with the page in a WebKitGTK view.

#include "app/js_api.h"

namespace orvane::app {

inline constexpr int WINDOW_WIDTH = 640;
inline constexpr int WINDOW_HEIGHT = 560;
inline constexpr int WINDOW_MIN_WIDTH = 520;
inline constexpr int WINDOW_MIN_HEIGHT = 480;

// Shows the window with the page and the page API, and runs the toolkit on this (the main)
// thread until the window is closed. GTK must have been initialised.
void run_window(JsApi& api);

// How many page calls are still being carried out on their threads.
int calls_in_flight() noexcept;

}  // namespace orvane::app
