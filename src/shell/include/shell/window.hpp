#pragma once

#include <string>

#include "shell/result.hpp"

namespace shell {

// A top-level window of the shell. Every request is made on the main thread.
class Window {
public:
    virtual ~Window() = default;

    [[nodiscard]] virtual const std::string& label() const = 0;

    virtual Result<void> show() = 0;
    virtual Result<void> hide() = 0;
    virtual Result<void> set_focus() = 0;
    virtual Result<void> minimize() = 0;
    virtual Result<void> unminimize() = 0;
    virtual Result<void> maximize() = 0;
    virtual Result<void> toggle_maximize() = 0;
    // A close request: the window-event handler decides whether it closes.
    virtual Result<void> close() = 0;
    // Starts a move of the window by the pointer, from a press in the page.
    virtual Result<void> start_dragging() = 0;

    [[nodiscard]] virtual bool is_visible() const = 0;
    [[nodiscard]] virtual bool is_minimized() const = 0;
    [[nodiscard]] virtual bool is_maximized() const = 0;
    [[nodiscard]] virtual bool is_focused() const = 0;
};

enum class WindowEventKind { close_requested, focused, unfocused, other };

// A window event as the handler sees it. A handler that calls prevent_close()
// on a close request keeps the window open.
struct WindowEvent {
    WindowEventKind kind = WindowEventKind::other;
    bool close_prevented = false;

    void prevent_close() { close_prevented = true; }
};

}  // namespace shell
