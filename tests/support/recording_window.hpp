#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/window.hpp"

namespace tz_test {

// A window for unit tests that records every request made of it, in order;
// with `failure` set, each request is recorded and then fails with it.
class RecordingWindow final : public shell::Window {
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
    [[nodiscard]] bool is_visible() const override { return true; }
    [[nodiscard]] bool is_minimized() const override { return false; }
    [[nodiscard]] bool is_maximized() const override { return maximized; }
    [[nodiscard]] bool is_focused() const override { return false; }

    std::vector<std::string> requests;
    bool maximized = false;
    std::optional<std::string> failure;

private:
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
