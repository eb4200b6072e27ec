#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/context.hpp"
#include "shell/page_watch.hpp"
#include "shell/window.hpp"

namespace shell::gtk {

// The main window: a GTK window holding the one web view.
class ShellWindow final : public Window {
public:
    using EventSink = std::function<void(ShellWindow&, WindowEvent&)>;
    using PageLoadSink = std::function<void()>;

    ShellWindow(const WindowConfig& config, const ShellMessages& messages,
                GtkApplication* application, WebKitWebContext* web_context,
                WebKitUserContentManager* content, bool controlled_by_automation,
                EventSink on_event, PageLoadSink on_page_load);
    ~ShellWindow() override;

    // Callbacks know the window by its address, so a copy would share the GTK pointers without
    // being the object that GTK calls back.
    ShellWindow(const ShellWindow&) = delete;
    ShellWindow& operator=(const ShellWindow&) = delete;

    [[nodiscard]] const std::string& label() const override { return m_label; }
    // The pointer comes without a new reference; a caller that keeps it must take its own.
    [[nodiscard]] WebKitWebView* web_view() const { return m_web_view; }
    [[nodiscard]] GtkWindow* gtk_window() const { return m_window; }

    void load(const std::string& uri);
    // The picture that the task bar, the window switcher and the window's
    // dialogs show for the program.
    void set_icon(const RgbaImage& image);
    void present_initially(bool focus);

    Result<void> show() override;
    Result<void> hide() override;
    Result<void> set_focus() override;
    Result<void> minimize() override;
    Result<void> unminimize() override;
    Result<void> maximize() override;
    Result<void> toggle_maximize() override;
    Result<void> close() override;
    Result<void> start_dragging() override;
    Result<void> set_resizable(bool resizable) override;

    [[nodiscard]] bool is_visible() const override;
    [[nodiscard]] bool is_minimized() const override;
    [[nodiscard]] bool is_maximized() const override;
    [[nodiscard]] bool is_focused() const override;

    [[nodiscard]] Result<bool> is_resizable() const override;
    [[nodiscard]] Result<bool> is_decorated() const override;
    [[nodiscard]] Result<bool> is_fullscreen() const override;
    [[nodiscard]] Result<double> scale_factor() const override;
    [[nodiscard]] Result<std::string> title() const override;
    [[nodiscard]] Result<Theme> theme() const override;
    [[nodiscard]] Result<PhysicalSize> inner_size() const override;
    [[nodiscard]] Result<PhysicalSize> outer_size() const override;
    [[nodiscard]] Result<PhysicalPosition> outer_position() const override;
    [[nodiscard]] Result<PhysicalPosition> inner_position() const override;

    void show_file_dialog(const FileDialog& dialog, const Responder& responder) override;
    void show_message_dialog(const MessageDialog& dialog, const Responder& responder) override;

private:
    [[nodiscard]] int scale() const;
    // The window's surface, which exists once the window was first shown.
    [[nodiscard]] Result<GdkWindow*> surface(const char* query) const;

    static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_focus_in(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_focus_out(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
    static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void on_web_process_terminated(WebKitWebView* view,
                                          WebKitWebProcessTerminationReason reason, gpointer self);
    static gboolean on_restart_due(gpointer self);
    static gboolean on_watch_tick(gpointer self);
    static void on_watch_answer(GObject* view, GAsyncResult* result, gpointer self);

    std::string m_label;
    const ShellMessages& m_messages;
    GtkWindow* m_window = nullptr;
    WebKitWebView* m_web_view = nullptr;
    EventSink m_on_event;
    PageLoadSink m_on_page_load;
    GdkWindowState m_state = static_cast<GdkWindowState>(0);
    // The last button press in the page, from which a drag of the title bar
    // starts.
    guint m_press_button = 0;
    gint m_press_x = 0;
    gint m_press_y = 0;
    guint32 m_press_time = 0;
    // The page's script thread is asked a question every few seconds; one
    // that never answers is stuck for good, and nothing on the page (no
    // bell's sound, no countdown) runs until its process is replaced.
    PageWatch m_page_watch;
    guint m_watch_timer = 0;
    // Ends the wait of every question still out when the window goes.
    GCancellable* m_watch_cancel = nullptr;
    // The page's start address, where a page whose process ended starts
    // again, after the pause its restarts give.
    std::string m_start_uri;
    PageRestarts m_page_restarts;
    guint m_restart_timer = 0;
};

}  // namespace shell::gtk
