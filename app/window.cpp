#include "app/window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "app/page_html.h"

namespace orvane::app {
namespace {

// The name under which the page reaches the app: window.webkit.messageHandlers.orvane.
constexpr const char* kHandler = "orvane";

std::atomic<int> in_flight{0};

struct WindowContext {
    JsApi* api;
    WebKitWebView* view;
    bool closed = false;
};

// One answer on its way back to the page, handed to the window's thread.
struct Reply {
    WindowContext* ctx;
    std::string script;
};

std::string json_text(const nlohmann::ordered_json& value) {
    // ASCII only, so the text is a safe JavaScript literal whatever the characters; bytes that
    // are not UTF-8 (a gateway's error text, say) become U+FFFD instead of failing the reply.
    return value.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

gboolean deliver_reply(gpointer data) {
    std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
    if (!reply->ctx->closed) {
        webkit_web_view_evaluate_javascript(reply->ctx->view, reply->script.c_str(), -1, nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }
    return G_SOURCE_REMOVE;
}

// Carries out one call away from the window's thread (a Disconnect may wait 5 s), then hands
// its answer back to the window's thread, which alone may touch the view.
void carry_out(WindowContext* ctx, long long id, std::string method, nlohmann::json args) {
    bool ok = true;
    nlohmann::ordered_json value;
    try {
        value = ctx->api->call(method, args);
    } catch (const std::exception& e) {
        ok = false;
        value = e.what();
    } catch (...) {
        ok = false;
        value = "unknown error";
    }
    auto* reply = new Reply{ctx, "window.orvaneReply(" + std::to_string(id) + ", " +
                                     (ok ? "true" : "false") + ", " + json_text(value) + ");"};
    g_idle_add(deliver_reply, reply);
    in_flight.fetch_sub(1);
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* ctx = static_cast<WindowContext*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    const auto message = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    g_free(text);
    if (!message.is_object() || !message.contains("id") || !message["id"].is_number_integer() ||
        !message.contains("method") || !message["method"].is_string()) {
        return;  // not a call of our page
    }
    const long long id = message["id"].get<long long>();
    std::string method = message["method"].get<std::string>();
    nlohmann::json args = message.value("args", nlohmann::json::array());
    in_flight.fetch_add(1);
    std::thread(carry_out, ctx, id, std::move(method), std::move(args)).detach();
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    // The page starts once it knows its calls can be made.
    webkit_web_view_evaluate_javascript(view, "window.dispatchEvent(new Event('orvaneready'));", -1,
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The page is the whole interface: it never navigates anywhere and opens no other window.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const gchar* uri = webkit_uri_request_get_uri(request);
        // The page itself loads as about:blank; a fragment link (#) stays on it.
        if (uri && (g_str_has_prefix(uri, "about:blank"))) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// No "Reload" or "Back" that would restart the page behind the app's back.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
    return TRUE;
}

// The page names the kind of account in its title (a live account says "live"); the window's
// title, which the trader sees in the task bar, follows it.
void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer window) {
    const gchar* title = webkit_web_view_get_title(view);
    if (title && *title) gtk_window_set_title(GTK_WINDOW(window), title);
}

// Closing stops the bridge: while it works, the trader is asked first and told what stops.
gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer data) {
    auto* ctx = static_cast<WindowContext*>(data);
    if (!ctx->api->close_stops_a_bridge()) return FALSE;
    GtkWidget* dialog =
        gtk_message_dialog_new(GTK_WINDOW(window), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                               GTK_BUTTONS_NONE, "%s", CLOSE_QUESTION);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", CLOSE_DETAIL);
    gtk_window_set_title(GTK_WINDOW(dialog), CLOSE_QUESTION);
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), CLOSE_KEEP, GTK_RESPONSE_CANCEL, CLOSE_STOP,
                           GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    const int answer = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return answer == GTK_RESPONSE_ACCEPT ? FALSE : TRUE;
}

// The application ends with its last window.
void on_destroy(GtkWidget*, gpointer data) {
    static_cast<WindowContext*>(data)->closed = true;
}

GtkWidget* the_window = nullptr;

}  // namespace

int calls_in_flight() noexcept {
    return in_flight.load();
}

void activate_window(GtkApplication* app, JsApi& api) {
    if (the_window != nullptr) {
        // Another start of the program: the trader sees the running window, and no second
        // bridge competes for the client id.
        gtk_window_present(GTK_WINDOW(the_window));
        return;
    }
    GtkWidget* window = gtk_application_window_new(app);
    the_window = window;
    gtk_window_set_title(GTK_WINDOW(window), "Orvane Bridge");
    gtk_window_set_default_size(GTK_WINDOW(window), WINDOW_WIDTH, WINDOW_HEIGHT);
    gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
    GdkGeometry hints{};
    hints.min_width = WINDOW_MIN_WIDTH;
    hints.min_height = WINDOW_MIN_HEIGHT;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
    g_object_unref(content);     // the view holds it now
    static WindowContext ctx{};  // outlives every idle reply: lives until the process ends
    ctx = WindowContext{&api, view, false};

    g_signal_connect(content, "script-message-received::orvane", G_CALLBACK(on_script_message),
                     &ctx);
    webkit_user_content_manager_register_script_message_handler(content, kHandler);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &ctx);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), &ctx);
    g_signal_connect(view, "notify::title", G_CALLBACK(on_title_changed), window);

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    const std::string html(HTML);
    webkit_web_view_load_html(view, html.c_str(), "about:blank");
    gtk_widget_show_all(window);
}

}  // namespace orvane::app
