/*
 * Keeps emitted events, the exit code and the configured answers behind one mutex, so code under
 * test may emit from another thread while the test waits and reads. Each successful emit wakes
 * wait_for_emits(), and the getters return copies taken under the lock. The window lookup takes no
 * lock, so the window has to be set before other threads use the app. TempDir stands apart and
 * ties a folder's life to an object.
 */
#include "fake_app.hpp"

#include <cstdlib>
#include <stdexcept>

namespace tz_test {

shell::Result<void> FakeApp::emit(std::string_view event, const shell::Json& payload) {
    const std::scoped_lock lock(m_mutex);
    if (m_emit_error) {
        // A failing emit records nothing and wakes nobody, so it never counts towards
        // wait_for_emits().
        return shell::fail(*m_emit_error);
    }
    m_emitted.push_back(Emitted{std::string(event), payload});
    m_emitted_changed.notify_all();
    return {};
}

shell::Result<std::shared_ptr<const shell::Delivery>> FakeApp::emit_tracked(
    std::string_view event, const shell::Json& payload) {
    // emit() locks the mutex itself and the mutex is not recursive, so the lock below may be taken
    // only after it has returned.
    if (auto emitted = emit(event, payload); !emitted) {
        return shell::fail(emitted.error());
    }
    auto delivery = std::make_shared<shell::Delivery>();
    const std::scoped_lock lock(m_mutex);
    delivery->settle(m_delivery_outcome);
    return std::shared_ptr<const shell::Delivery>(delivery);
}

void FakeApp::set_delivery_outcome(shell::Delivery::Outcome outcome) {
    const std::scoped_lock lock(m_mutex);
    m_delivery_outcome = outcome;
}

void FakeApp::exit(int code) {
    const std::scoped_lock lock(m_mutex);
    m_exit_code = code;
}

shell::Result<std::filesystem::path> FakeApp::app_data_dir() const {
    const std::scoped_lock lock(m_mutex);
    if (!m_data_dir) {
        return shell::fail(m_data_dir_error);
    }
    return *m_data_dir;
}

shell::Window* FakeApp::window(std::string_view label) {
    return m_window != nullptr && m_window->label() == label ? m_window : nullptr;
}

void FakeApp::set_app_data_error(std::string error) {
    const std::scoped_lock lock(m_mutex);
    // app_data_dir() prefers a stored folder, so the error shows only once the folder is gone.
    m_data_dir.reset();
    m_data_dir_error = std::move(error);
}

void FakeApp::set_emit_error(std::optional<std::string> error) {
    const std::scoped_lock lock(m_mutex);
    m_emit_error = std::move(error);
}

std::vector<FakeApp::Emitted> FakeApp::emitted() const {
    const std::scoped_lock lock(m_mutex);
    return m_emitted;
}

bool FakeApp::wait_for_emits(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    // The count covers all events since construction: with two already recorded, waiting for three
    // needs just one more, and waiting for two returns true at once.
    return m_emitted_changed.wait_for(lock, timeout, [&] { return m_emitted.size() >= count; });
}

std::optional<int> FakeApp::exit_code() const {
    const std::scoped_lock lock(m_mutex);
    return m_exit_code;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tz-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable string, which afterwards
    // holds the real folder name.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ignored);
}

}  // namespace tz_test
