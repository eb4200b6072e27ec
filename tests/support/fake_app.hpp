#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace tz_test {

// An application handle for unit tests of the code above the shell: it
// records emitted events and exit requests, answers a configurable
// application-data folder and holds a real state registry.
class FakeApp final : public shell::AppHandle {
public:
    struct Emitted {
        std::string event;
        shell::Json payload;
    };

    shell::Result<void> emit(std::string_view event, const shell::Json& payload) override;
    // Recorded like emit; the delivery is settled at once with the outcome
    // set by set_delivery_outcome (taken unless told otherwise).
    shell::Result<std::shared_ptr<const shell::Delivery>> emit_tracked(
        std::string_view event, const shell::Json& payload) override;
    void exit(int code) override;
    [[nodiscard]] shell::Result<std::filesystem::path> app_data_dir() const override;
    shell::Window* window(std::string_view label) override;
    [[nodiscard]] const shell::Context& context() const override { return m_context; }
    shell::StateRegistry& state() override { return m_state; }

    // The context, for a test to set what the code under test reads of it.
    shell::Context& edit_context() { return m_context; }

    // The window answered for its label (none unless set).
    void set_window(shell::Window* window) { m_window = window; }

    // The folder answered by app_data_dir, or its error when unset.
    void set_app_data_dir(std::filesystem::path folder) { m_data_dir = std::move(folder); }
    void set_app_data_error(std::string error);

    // From now on every emit fails with this text (or succeeds when empty).
    void set_emit_error(std::optional<std::string> error);
    void set_delivery_outcome(shell::Delivery::Outcome outcome);

    [[nodiscard]] std::vector<Emitted> emitted() const;
    // Waits up to the timeout until at least count events were emitted.
    bool wait_for_emits(std::size_t count, std::chrono::milliseconds timeout) const;
    [[nodiscard]] std::optional<int> exit_code() const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_emitted_changed;
    std::vector<Emitted> m_emitted;
    std::optional<std::string> m_emit_error;
    shell::Delivery::Outcome m_delivery_outcome = shell::Delivery::Outcome::taken;
    std::optional<int> m_exit_code;
    std::optional<std::filesystem::path> m_data_dir;
    shell::Window* m_window = nullptr;
    std::string m_data_dir_error = "no home directory found";
    // Like the real configuration, the context always holds a default
    // window icon (one opaque pixel), which the tray icon is made from.
    static constexpr std::uint8_t k_icon_rgba[4] = {0x20, 0x40, 0x80, 0xFF};
    shell::Context m_context = [] {
        shell::Context context;
        context.default_window_icon = shell::RgbaImage{1, 1, k_icon_rgba};
        return context;
    }();
    shell::StateRegistry m_state;
};

// A fresh empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace tz_test
