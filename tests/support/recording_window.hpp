#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/window.hpp"

namespace tz_test {

// A window for unit tests that records every request made of it, in order;
// with `failure` set, each request is recorded and then fails with it. It
// has no toolkit behind it: the queries only a toolkit window can answer
// and the dialogs say so.
class RecordingWindow : public shell::Window {
public:
    explicit RecordingWindow(std::string label) : m_label(std::move(label)) {}

    [[nodiscard]] const std::string& label() const override { return m_label; }
    shell::Result<void> show() override { return record("show"); }
    shell::Result<void> hide() override { return record("hide"); }
    shell::Result<void> set_focus() override { return record("set_focus"); }
    shell::Result<void> minimize() override { return record("minimize"); }
    shell::Result<void> unminimize() override { return record("unminimize"); }
    shell::Result<void> maximize() override { return record("maximize"); }
    shell::Result<void> toggle_maximize() override { return record("toggle_maximize"); }
    shell::Result<void> close() override { return record("close"); }
    shell::Result<void> start_dragging() override { return record("start_dragging"); }
    shell::Result<void> set_resizable(bool resizable) override {
        return record(resizable ? "set_resizable true" : "set_resizable false");
    }
    [[nodiscard]] bool is_visible() const override { return true; }
    [[nodiscard]] bool is_minimized() const override { return false; }
    [[nodiscard]] bool is_maximized() const override { return maximized; }
    [[nodiscard]] bool is_focused() const override { return false; }

    [[nodiscard]] shell::Result<bool> is_resizable() const override {
        return unsupported("is_resizable");
    }
    [[nodiscard]] shell::Result<bool> is_decorated() const override {
        return unsupported("is_decorated");
    }
    [[nodiscard]] shell::Result<bool> is_fullscreen() const override {
        return unsupported("is_fullscreen");
    }
    [[nodiscard]] shell::Result<double> scale_factor() const override {
        return unsupported("scale_factor");
    }
    [[nodiscard]] shell::Result<std::string> title() const override { return unsupported("title"); }
    [[nodiscard]] shell::Result<shell::Theme> theme() const override {
        return unsupported("theme");
    }
    [[nodiscard]] shell::Result<shell::PhysicalSize> inner_size() const override {
        return unsupported("inner_size");
    }
    [[nodiscard]] shell::Result<shell::PhysicalSize> outer_size() const override {
        return unsupported("outer_size");
    }
    [[nodiscard]] shell::Result<shell::PhysicalPosition> outer_position() const override {
        return unsupported("outer_position");
    }
    [[nodiscard]] shell::Result<shell::PhysicalPosition> inner_position() const override {
        return unsupported("inner_position");
    }

    void show_file_dialog(const shell::FileDialog& /*dialog*/,
                          const shell::Responder& responder) override {
        requests.emplace_back("show_file_dialog");
        responder.reject("not supported: dialogs");
    }
    void show_message_dialog(const shell::MessageDialog& /*dialog*/,
                             const shell::Responder& responder) override {
        requests.emplace_back("show_message_dialog");
        responder.reject("not supported: dialogs");
    }

    std::vector<std::string> requests;
    bool maximized = false;
    std::optional<std::string> failure;

private:
    static std::unexpected<std::string> unsupported(const char* query) {
        return shell::fail(std::string("not supported: ") + query);
    }

    shell::Result<void> record(const char* request) {
        requests.emplace_back(request);
        if (failure) {
            return shell::fail(*failure);
        }
        return {};
    }

    std::string m_label;
};

}  // namespace tz_test
