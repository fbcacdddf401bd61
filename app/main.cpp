// The desktop app: one window in which the user pastes the bridge token, presses Connect and
// watches the bridge work. It takes no command-line options.

#include <gtk/gtk.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/build_settings.h"
#include "app/js_api.h"
#include "app/log_setup.h"
#include "app/runner.h"
#include "app/settings.h"
#include "app/window.h"

int main() {
    using namespace orvane::app;
    gtk_init(nullptr, nullptr);

    // Working out the settings creates the settings folder.
    const AppSettings settings =
        AppSettings::in_folder(config_dir(), std::string(PROD_API), std::string(STAGING_API));
    auto ring = std::make_shared<RingHandler>();
    setup_app_logging(ring, settings.log_path);

    auto runner = std::make_unique<Runner>(ring);
    auto api = std::make_unique<JsApi>(*runner, settings);
    run_window(*api);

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
