/*
 * Turns a trade note into a notice that is sent from the GLib main loop: send_notice queues a
 * heap-allocated Pending, and show later sends it and frees it.
 */
#include "app/notifications.h"

#include <memory>

namespace orvane::app {
namespace {

const char* kind_name(TradeNote::Kind kind) {
    switch (kind) {
        case TradeNote::Kind::fill:
            return "fill";
        case TradeNote::Kind::close:
            return "close";
        case TradeNote::Kind::refusal:
            return "refusal";
    }
    return "trade";
}

struct Pending {
    GApplication* app;
    DesktopNotice notice;
    bool urgent;
};

gboolean show(gpointer data) {
    std::unique_ptr<Pending> p(static_cast<Pending*>(data));
    GNotification* n = g_notification_new(p->notice.title.c_str());
    g_notification_set_body(n, p->notice.body.c_str());
    if (p->urgent) g_notification_set_priority(n, G_NOTIFICATION_PRIORITY_URGENT);
    g_application_send_notification(p->app, p->notice.id.c_str(), n);
    g_object_unref(n);
    g_object_unref(p->app);
    // Runs once: the Pending is freed on return, so a second call would read freed memory.
    return G_SOURCE_REMOVE;
}

}  // namespace

DesktopNotice desktop_notice(const TradeNote& note) {
    // A fill titled "Bought 2 MESZ6" gets the id "orvane-fill-Bought 2 MESZ6".
    return DesktopNotice{std::string("orvane-") + kind_name(note.kind) + "-" + note.title,
                         note.title, note.detail};
}

void send_notice(GApplication* app, DesktopNotice notice, bool urgent) {
    if (app == nullptr) return;
    // Held until show releases it, so the application outlives the wait.
    g_object_ref(app);
    g_idle_add(show, new Pending{app, std::move(notice), urgent});
}

}  // namespace orvane::app
