// The desktop app: one window in which the user pastes the bridge token, presses Connect and
// watches the bridge work. It takes no command-line options but --help and --version.

#include <gtk/gtk.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "app/build_settings.h"
#include "app/js_api.h"
#include "app/log_setup.h"
#include "app/notifications.h"
#include "app/runner.h"
#include "app/settings.h"
#include "app/window.h"
#include "bridge/platform/no_core_dumps.h"
#include "orvane/version.h"

namespace {

// The desktop entry's name and the D-Bus name of the running instance.
constexpr const char* APP_ID = "com.orvane.Bridge";

constexpr const char* USAGE =
    "Usage: orvane-bridge-app [--help | --version]\n"
    "\n"
    "Orvane Bridge's desktop window: paste the bridge token, press Connect and watch the bridge\n"
    "carry out the Orvane service's trades through IB Gateway or TWS. The settings and the log\n"
    "are kept in ~/.config/Orvane Bridge/. See orvane-bridge-app(1).\n";

// The window takes no options; --help and --version answer on the terminal and end the program.
// Anything else is refused, so that a mistyped option is never silently ignored.
std::optional<int> answer_command_line(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    const std::string_view arg = argv[1];
    if (argc == 2 && (arg == "--help" || arg == "-h")) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc == 2 && arg == "--version") {
        std::printf("orvane-bridge-app %s\n", ORVANE_VERSION);
        return 0;
    }
    std::fprintf(stderr, "orvane-bridge-app: unknown option '%s'\n\n%s", argv[1], USAGE);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace orvane::app;
    orvane::platform::forbid_core_dumps();
    if (const auto status = answer_command_line(argc, argv)) return *status;
    // The window's class (X11) and app id (Wayland) name the menu entry, com.orvane.Bridge.desktop,
    // so the desktop shows the entry's name and icon for the running window.
    g_set_prgname("com.orvane.Bridge");
    // One instance per user: a second start raises the first window and ends. Without a
    // session bus the app runs on its own, as before.
    GtkApplication* app = gtk_application_new(APP_ID, G_APPLICATION_FLAGS_NONE);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(app), nullptr, &error)) {
        std::fprintf(stderr, "orvane-bridge-app: %s\n", error ? error->message : "cannot start");
        if (error) g_error_free(error);
        g_object_unref(app);
        return 1;
    }
    if (g_application_get_is_remote(G_APPLICATION(app))) {
        g_application_activate(G_APPLICATION(app));
        g_object_unref(app);
        return 0;
    }

    // Working out the settings creates the settings folder.
    const AppSettings settings =
        AppSettings::in_folder(config_dir(), std::string(PROD_API), std::string(STAGING_API));
    auto ring = std::make_shared<RingHandler>();
    setup_app_logging(ring, settings.log_path);

    auto runner = std::make_unique<Runner>(ring);
    auto api = std::make_unique<JsApi>(*runner, settings);
    JsApi* page_api = api.get();
    runner->set_trade_listener([app, page_api](const orvane::TradeNote& note) {
        if (!page_api->notifications_wanted()) return;
        send_notice(G_APPLICATION(app), desktop_notice(note),
                    note.kind == orvane::TradeNote::Kind::refusal);
    });
    g_signal_connect(app, "activate", G_CALLBACK(+[](GtkApplication* a, gpointer data) {
                         activate_window(a, *static_cast<JsApi*>(data));
                     }),
                     page_api);
    g_application_run(G_APPLICATION(app), 0, nullptr);

    // The window is gone; stop the bridge. The whole stop takes at most 5 s, also when a
    // Connect holds the runner, so the trader is never left with a process that lingers.
    const bool stopped = runner->stop_for_exit();

    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
    // A call under way may hold the runner; it is asked first so the last test never waits.
    if (!stopped || calls_in_flight() > 0 || runner->thread_running()) {
        // A bridge thread still finishing its pass, or a page call still under way, would
        // outlive what it uses; the process ends here without waiting for them.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}
