#include "shell_window.hpp"

#include "dialogs.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <chrono>
#include <string_view>

#include "platform/console.hpp"
#include "platform/guarded.hpp"
#include "shell/schemes.hpp"

namespace shell::gtk {
namespace {

// The page may navigate only within the shell's own origin; every other
// address (remote sites, files) is refused so that no foreign page ever runs
// with access to the command channel.
bool navigation_allowed(std::string_view uri) {
    return is_page_address(uri) || uri == "about:blank";
}

// WebKit holds the timers of a hidden page to one run a second. The window
// spends most of the day closed to the notification area, and the page's
// volume fades step every 50 ms: held back, a fade of six seconds takes two
// minutes, and an entry bell that first fades the break music out rings that
// much late. The countdown and the sound of a bell must run as they do on
// screen, so the page keeps its timers while hidden; drawing is still
// skipped.
void keep_timers_running_while_hidden(WebKitSettings* settings) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (std::string_view(webkit_feature_get_identifier(feature)) ==
            "HiddenPageDOMTimerThrottling") {
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
        }
    }
    webkit_feature_list_unref(features);
}

// Whether a shadow that the toolkit draws around the window would show: the
// display composites, and on X11 the window manager takes the toolkit's
// frame extents as the window's edge. Elsewhere the toolkit's frame would be
// a flat border in the theme's colour, so the window stays undecorated.
bool desktop_draws_client_shadow(GtkWindow* window) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
    if ((gdk_screen_is_composited(screen) == 0) || gdk_screen_get_rgba_visual(screen) == nullptr) {
        return false;
    }
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_SCREEN(screen)) {
        return gdk_x11_screen_supports_net_wm_hint(
                   screen, gdk_atom_intern_static_string("_GTK_FRAME_EXTENTS")) != FALSE;
    }
#endif
    return true;
}

// How often the page is asked whether its script thread still runs, and
// how long it may leave a question unanswered. A page busy with a large
// file or a slow start answers within seconds; one that has not answered
// for half a minute is not coming back.
constexpr guint page_question_seconds = 5;
constexpr auto page_answer_limit = std::chrono::seconds(30);

// The pauses before a page whose process ended is loaded again: the first is
// short, so that a single crash costs a second; a page that ends at every
// load is tried less and less often, at least once a minute, so that it
// comes back soon after its cause goes; a page that then ran for a few
// minutes starts from the short pause again.
constexpr auto first_restart_pause = std::chrono::seconds(1);
constexpr auto longest_restart_pause = std::chrono::minutes(1);
constexpr auto settled_page_run = std::chrono::minutes(3);

const char* termination_reason(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "exceeded memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            return "restarted";
    }
    return "unknown";
}

}  // namespace

ShellWindow::ShellWindow(const WindowConfig& config, const ShellMessages& messages,
                         GtkApplication* application, WebKitWebContext* web_context,
                         WebKitUserContentManager* content, bool controlled_by_automation,
                         EventSink on_event, PageLoadSink on_page_load)
    : m_label(config.label),
      m_messages(messages),
      m_on_event(std::move(on_event)),
      m_on_page_load(std::move(on_page_load)),
      m_page_watch(std::chrono::seconds(page_question_seconds), page_answer_limit),
      m_watch_cancel(g_cancellable_new()),
      m_page_restarts(first_restart_pause, longest_restart_pause, settled_page_run) {
    m_window = GTK_WINDOW(gtk_application_window_new(application));
    g_object_ref_sink(m_window);
    gtk_window_set_title(m_window, config.title.c_str());
    gtk_window_set_default_size(m_window, config.width, config.height);
    if (config.min_width > 0 || config.min_height > 0) {
        GdkGeometry hints{};
        hints.min_width = config.min_width;
        hints.min_height = config.min_height;
        gtk_window_set_geometry_hints(m_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (!config.decorations && config.shadow && desktop_draws_client_shadow(m_window)) {
        // The toolkit's own frame around an empty title bar that is never
        // shown: the desktop gets the system's drop shadow (and resize
        // edges) around the page, and no title bar.
        gtk_window_set_titlebar(m_window, gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    } else {
        gtk_window_set_decorated(m_window, config.decorations ? TRUE : FALSE);
    }
    if (config.maximized) {
        gtk_window_maximize(m_window);
    }
    if (config.fullscreen) {
        gtk_window_fullscreen(m_window);
    }
    gtk_window_set_resizable(m_window, config.resizable ? TRUE : FALSE);
    gtk_window_set_deletable(m_window, config.closable ? TRUE : FALSE);
    gtk_window_set_skip_taskbar_hint(m_window, config.skip_taskbar ? TRUE : FALSE);
    gtk_window_set_keep_above(m_window, config.always_on_top ? TRUE : FALSE);
    if (config.center) {
        gtk_window_set_position(m_window, GTK_WIN_POS_CENTER);
    }
    if (config.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(m_window));
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
            gtk_widget_set_visual(GTK_WIDGET(m_window), visual);
        }
        gtk_widget_set_app_paintable(GTK_WIDGET(m_window), TRUE);
    }

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(
        settings, config.autoplay_without_gesture ? FALSE : TRUE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    keep_timers_running_while_hidden(settings);
    // The page's scheme counts as local so that the media backend may play
    // files from disk; a local page is otherwise cut off from every other
    // local address and its origin no longer matches its own answers (the
    // local-file scheme's fetches then fail their CORS check).
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    // The page is drawn on the processor and only the parts of it that change
    // are painted again. With accelerated compositing every frame of an
    // animation, however small, recomposites the whole window, and on a PC
    // without working graphics acceleration that is done in software: a
    // turning clock hand then costs more than a core. Drawn directly, the
    // same animation costs a few per cent and the web process holds far less
    // memory.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Autoplay without a gesture needs the policy given at construction.
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies(
        "autoplay", config.autoplay_without_gesture ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_DENY,
        nullptr);
    m_web_view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content,
        "settings", settings, "website-policies", policies, "is-controlled-by-automation",
        controlled_by_automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(policies);
    if (config.transparent) {
        const GdkRGBA clear{0.0, 0.0, 0.0, 0.0};
        webkit_web_view_set_background_color(m_web_view, &clear);
    }

    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_web_view));
    g_signal_connect(m_window, "delete-event",
                     G_CALLBACK((platform::guarded_callback<"window close", on_delete, TRUE>)),
                     this);
    g_signal_connect(m_window, "focus-in-event",
                     G_CALLBACK((platform::guarded_callback<"window focus", on_focus_in>)), this);
    g_signal_connect(m_window, "focus-out-event",
                     G_CALLBACK((platform::guarded_callback<"window focus", on_focus_out>)), this);
    g_signal_connect(m_window, "window-state-event",
                     G_CALLBACK((platform::guarded_callback<"window state", on_window_state>)),
                     this);
    g_signal_connect(m_web_view, "button-press-event",
                     G_CALLBACK((platform::guarded_callback<"window button", on_button_press>)),
                     this);
    g_signal_connect(m_web_view, "decide-policy",
                     G_CALLBACK((platform::guarded_callback<"navigation", on_decide_policy>)),
                     this);
    g_signal_connect(m_web_view, "load-changed",
                     G_CALLBACK((platform::guarded_callback<"page load", on_load_changed>)), this);
    g_signal_connect(
        m_web_view, "web-process-terminated",
        G_CALLBACK((platform::guarded_callback<"page process", on_web_process_terminated>)), this);
    m_watch_timer = g_timeout_add_seconds(
        page_question_seconds,
        platform::guarded_callback<"page watch", on_watch_tick, G_SOURCE_CONTINUE>, this);
    gtk_widget_show(GTK_WIDGET(m_web_view));
}

ShellWindow::~ShellWindow() {
    if (m_watch_timer != 0) {
        g_source_remove(m_watch_timer);
    }
    if (m_restart_timer != 0) {
        g_source_remove(m_restart_timer);
    }
    g_cancellable_cancel(m_watch_cancel);
    g_object_unref(m_watch_cancel);
    if (m_window != nullptr) {
        g_signal_handlers_disconnect_by_data(m_window, this);
        g_signal_handlers_disconnect_by_data(m_web_view, this);
        gtk_widget_destroy(GTK_WIDGET(m_window));
        g_object_unref(m_window);
    }
}

void ShellWindow::load(const std::string& uri) {
    m_start_uri = uri;
    m_page_restarts.loaded(PageRestarts::Clock::now());
    webkit_web_view_load_uri(m_web_view, uri.c_str());
}

void ShellWindow::set_icon(const RgbaImage& image) {
    if (image.width == 0 || image.height == 0 ||
        image.rgba.size() != std::size_t{image.width} * image.height * 4) {
        return;
    }
    g_autoptr(GBytes) bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(image.width * 4));
    gtk_window_set_icon(m_window, pixbuf);
    // Dialogs the page opens (the file chooser) have no icon of their own.
    gtk_window_set_default_icon(pixbuf);
}

void ShellWindow::present_initially(bool focus) {
    gtk_widget_show(GTK_WIDGET(m_window));
    if (focus) {
        gtk_window_present(m_window);
    }
}

Result<void> ShellWindow::show() {
    gtk_widget_show(GTK_WIDGET(m_window));
    return {};
}

Result<void> ShellWindow::hide() {
    gtk_widget_hide(GTK_WIDGET(m_window));
    return {};
}

Result<void> ShellWindow::set_focus() {
    gtk_window_present_with_time(m_window, GDK_CURRENT_TIME);
    return {};
}

Result<void> ShellWindow::minimize() {
    gtk_window_iconify(m_window);
    return {};
}

Result<void> ShellWindow::unminimize() {
    gtk_window_deiconify(m_window);
    return {};
}

Result<void> ShellWindow::maximize() {
    gtk_window_maximize(m_window);
    return {};
}

Result<void> ShellWindow::toggle_maximize() {
    if (is_maximized()) {
        gtk_window_unmaximize(m_window);
    } else {
        gtk_window_maximize(m_window);
    }
    return {};
}

Result<void> ShellWindow::close() {
    WindowEvent event{WindowEventKind::close_requested};
    m_on_event(*this, event);
    if (!event.close_prevented) {
        gtk_widget_hide(GTK_WIDGET(m_window));
        gtk_window_close(m_window);
    }
    return {};
}

Result<void> ShellWindow::start_dragging() {
    if (m_press_button == 0) {
        return fail("no pointer press to drag from");
    }
    gtk_window_begin_move_drag(m_window, static_cast<gint>(m_press_button), m_press_x, m_press_y,
                               m_press_time);
    return {};
}

bool ShellWindow::is_visible() const {
    return gtk_widget_get_visible(GTK_WIDGET(m_window)) != 0;
}

bool ShellWindow::is_minimized() const {
    return (m_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

bool ShellWindow::is_maximized() const {
    return gtk_window_is_maximized(m_window) != 0;
}

bool ShellWindow::is_focused() const {
    return gtk_window_has_toplevel_focus(m_window) != 0;
}

Result<void> ShellWindow::set_resizable(bool resizable) {
    gtk_window_set_resizable(m_window, resizable ? TRUE : FALSE);
    return {};
}

Result<bool> ShellWindow::is_resizable() const {
    return gtk_window_get_resizable(m_window) != FALSE;
}

Result<bool> ShellWindow::is_decorated() const {
    return gtk_window_get_decorated(m_window) != FALSE;
}

Result<bool> ShellWindow::is_fullscreen() const {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_window));
    return window != nullptr && (gdk_window_get_state(window) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

int ShellWindow::scale() const {
    return gtk_widget_get_scale_factor(GTK_WIDGET(m_window));
}

Result<double> ShellWindow::scale_factor() const {
    return static_cast<double>(scale());
}

Result<std::string> ShellWindow::title() const {
    const char* title = gtk_window_get_title(m_window);
    return std::string(title != nullptr ? title : "");
}

Result<Theme> ShellWindow::theme() const {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark != FALSE ? Theme::dark : Theme::light;
}

Result<PhysicalSize> ShellWindow::inner_size() const {
    int width = 0;
    int height = 0;
    gtk_window_get_size(m_window, &width, &height);
    return PhysicalSize{width * scale(), height * scale()};
}

Result<GdkWindow*> ShellWindow::surface(const char* query) const {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_window));
    if (window == nullptr) {
        return fail(std::string("not supported: ") + query + " before the window is shown");
    }
    return window;
}

Result<PhysicalSize> ShellWindow::outer_size() const {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(TRY(surface("outer_size")), &frame);
    return PhysicalSize{frame.width * scale(), frame.height * scale()};
}

Result<PhysicalPosition> ShellWindow::outer_position() const {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(TRY(surface("outer_position")), &frame);
    return PhysicalPosition{frame.x * scale(), frame.y * scale()};
}

Result<PhysicalPosition> ShellWindow::inner_position() const {
    int x = 0;
    int y = 0;
    gdk_window_get_origin(TRY(surface("inner_position")), &x, &y);
    return PhysicalPosition{x * scale(), y * scale()};
}

void ShellWindow::show_file_dialog(const FileDialog& dialog, const Responder& responder) {
    gtk::show_file_dialog(m_window, dialog, responder);
}

void ShellWindow::show_message_dialog(const MessageDialog& dialog, const Responder& responder) {
    gtk::show_message_dialog(m_window, dialog, responder);
}

gboolean ShellWindow::on_delete(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer self) {
    auto* window = static_cast<ShellWindow*>(self);
    WindowEvent event{WindowEventKind::close_requested};
    window->m_on_event(*window, event);
    return event.close_prevented ? TRUE : FALSE;
}

gboolean ShellWindow::on_focus_in(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer self) {
    auto* window = static_cast<ShellWindow*>(self);
    WindowEvent event{WindowEventKind::focused};
    window->m_on_event(*window, event);
    return FALSE;
}

gboolean ShellWindow::on_focus_out(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer self) {
    auto* window = static_cast<ShellWindow*>(self);
    WindowEvent event{WindowEventKind::unfocused};
    window->m_on_event(*window, event);
    return FALSE;
}

gboolean ShellWindow::on_button_press(GtkWidget* /*widget*/, GdkEventButton* event, gpointer self) {
    auto* window = static_cast<ShellWindow*>(self);
    if (event->type == GDK_BUTTON_PRESS) {
        window->m_press_button = event->button;
        window->m_press_x = static_cast<gint>(event->x_root);
        window->m_press_y = static_cast<gint>(event->y_root);
        window->m_press_time = event->time;
    }
    return FALSE;
}

gboolean ShellWindow::on_window_state(GtkWidget* /*widget*/, GdkEventWindowState* event,
                                      gpointer self) {
    static_cast<ShellWindow*>(self)->m_state = event->new_window_state;
    return FALSE;
}

gboolean ShellWindow::on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer /*self*/) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
        !navigation_allowed((uri != nullptr) ? uri : "")) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

gboolean ShellWindow::on_watch_tick(gpointer self) {
    auto* window = static_cast<ShellWindow*>(self);
    // While the page waits for its next load there is no process to ask, and
    // a question could start one.
    if (window->m_restart_timer != 0) {
        return G_SOURCE_CONTINUE;
    }
    const auto now = PageWatch::Clock::now();
    if (window->m_page_watch.hung(now)) {
        platform::log_error(window->m_messages.page_hung);
        // The web view reports the end of the process, and that handler
        // loads the page in a new one.
        webkit_web_view_terminate_web_process(window->m_web_view);
        return G_SOURCE_CONTINUE;
    }
    window->m_page_watch.asked(now);
    webkit_web_view_evaluate_javascript(window->m_web_view, "0", -1, nullptr, nullptr,
                                        window->m_watch_cancel, on_watch_answer, self);
    return G_SOURCE_CONTINUE;
}

void ShellWindow::on_watch_answer(GObject* view, GAsyncResult* result, gpointer self) {
    g_autoptr(GError) error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value != nullptr) {
        g_object_unref(value);
    }
    // Cancelled only when the window is gone.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) != FALSE) {
        return;
    }
    // Any answer, an error too (no document yet, a process that ended), says
    // that nothing waits on a stuck script thread.
    static_cast<ShellWindow*>(self)->m_page_watch.answered();
}

void ShellWindow::on_web_process_terminated(WebKitWebView* /*view*/,
                                            WebKitWebProcessTerminationReason reason,
                                            gpointer self) {
    auto* window = static_cast<ShellWindow*>(self);
    window->m_page_watch.answered();
    // Already waiting for its next load: that load comes in its time.
    if (window->m_restart_timer != 0) {
        return;
    }
    // The page holds the bells' sounds and their countdown: without it no
    // bell sounds, so it is loaded again in a new process, after a pause
    // that grows while it keeps ending.
    const auto pause = window->m_page_restarts.ended(PageRestarts::Clock::now());
    const auto pause_ms = std::chrono::duration_cast<std::chrono::milliseconds>(pause).count();
    platform::log_error(window->m_messages.page_reloaded + ": " + termination_reason(reason) +
                        ", " + std::to_string((pause_ms + 999) / 1000) + " " +
                        window->m_messages.page_reload_later);
    window->m_restart_timer = g_timeout_add(
        static_cast<guint>(pause_ms),
        platform::guarded_callback<"page restart", on_restart_due, G_SOURCE_REMOVE>, self);
}

gboolean ShellWindow::on_restart_due(gpointer self) {
    auto* window = static_cast<ShellWindow*>(self);
    window->m_restart_timer = 0;
    // The start address, not a reload: what was half loaded when the process
    // ended may be what ends it.
    window->load(window->m_start_uri);
    return G_SOURCE_REMOVE;
}

void ShellWindow::on_load_changed(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer self) {
    // A new document has none of the old page's listeners.
    if (event == WEBKIT_LOAD_COMMITTED) {
        static_cast<ShellWindow*>(self)->m_on_page_load();
    }
}

}  // namespace shell::gtk
