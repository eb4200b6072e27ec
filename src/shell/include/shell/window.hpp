#pragma once

#include <string>
#include <vector>

#include "shell/command.hpp"
#include "shell/result.hpp"

namespace shell {

// Sizes and positions in physical pixels, as the page's bindings expect.
struct PhysicalSize {
    int width = 0;
    int height = 0;
};

struct PhysicalPosition {
    int x = 0;
    int y = 0;
};

enum class Theme { light, dark };

// One entry of a file dialog's filter list: "Audio" with "mp3", "wav", "ogg".
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

enum class FileDialogKind { open_file, open_folder, save };

// A dialog that chooses files or folders to open, or a file name to save to.
struct FileDialog {
    FileDialogKind kind = FileDialogKind::open_file;
    std::string title;                // the toolkit's own title when empty
    std::vector<FileFilter> filters;  // not offered when choosing folders
    bool multiple = false;            // several entries; the answer is then a list
    // A folder to start in, or a file: its folder, and for saving its name.
    std::string default_path;
};

enum class MessageKind { info, warning, error, question };

// A message box that informs, or asks and offers a cancel button too.
struct MessageDialog {
    std::string message;
    std::string title;
    MessageKind kind = MessageKind::info;
    bool asks = false;
    std::string ok_label;
    std::string cancel_label;
};

// A top-level window of the shell. Every request is made on the main thread.
// The queries answer an error where a window cannot tell.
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
    virtual Result<void> set_resizable(bool resizable) = 0;

    [[nodiscard]] virtual bool is_visible() const = 0;
    [[nodiscard]] virtual bool is_minimized() const = 0;
    [[nodiscard]] virtual bool is_maximized() const = 0;
    [[nodiscard]] virtual bool is_focused() const = 0;

    [[nodiscard]] virtual Result<bool> is_resizable() const = 0;
    [[nodiscard]] virtual Result<bool> is_decorated() const = 0;
    [[nodiscard]] virtual Result<bool> is_fullscreen() const = 0;
    [[nodiscard]] virtual Result<double> scale_factor() const = 0;
    [[nodiscard]] virtual Result<std::string> title() const = 0;
    [[nodiscard]] virtual Result<Theme> theme() const = 0;
    [[nodiscard]] virtual Result<PhysicalSize> inner_size() const = 0;
    // The frame's size and place need the window on screen.
    [[nodiscard]] virtual Result<PhysicalSize> outer_size() const = 0;
    [[nodiscard]] virtual Result<PhysicalPosition> outer_position() const = 0;
    [[nodiscard]] virtual Result<PhysicalPosition> inner_position() const = 0;

    // Dialogs stay above this window, and the call is answered when the
    // user closes them; no nested main loop runs meanwhile. A file dialog
    // answers null when cancelled, otherwise the chosen path, or a list of
    // them with `multiple`. A message box answers null, or whether the user
    // accepted when it asks.
    virtual void show_file_dialog(const FileDialog& dialog, const Responder& responder) = 0;
    virtual void show_message_dialog(const MessageDialog& dialog, const Responder& responder) = 0;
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
