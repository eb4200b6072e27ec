#pragma once

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/console.hpp"
#include "shell/context.hpp"

namespace shell {

// A named thread that runs the tasks posted to it one at a time, in the
// order they were posted. The bridges use one per resource so that slow disk
// work never runs on the main loop and the page's calls keep their order.
// The destructor runs the tasks already posted and then joins the thread;
// finish() lets the thread end by itself once those are done, so that a
// resource that is closed gives its thread back without anyone waiting.
class SerialWorker {
public:
    explicit SerialWorker(std::string name) : m_name(std::move(name)) {
        m_thread = std::thread([this] { run(); });
    }

    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    ~SerialWorker() {
        {
            const std::scoped_lock lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable()) {
            m_thread.join();
        }
        for (const auto& task : m_tasks) {
            run_one(task);
        }
    }

    // Ends the thread once the tasks already posted have run. A task posted
    // afterwards runs on the thread that destroys the worker.
    void finish() {
        {
            const std::scoped_lock lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
    }

    // Whether the thread has ended, after finish(): joining it then waits
    // for nothing.
    [[nodiscard]] bool finished() const {
        const std::scoped_lock lock(m_mutex);
        return m_finished;
    }

    void post(std::function<void()> task) {
        {
            const std::scoped_lock lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_wake.notify_one();
    }

    // The program's words for a task that failed, written after the
    // worker's name; set before the first task is posted.
    void set_failure_text(std::string text) {
        const std::scoped_lock lock(m_mutex);
        m_failure_text = std::move(text);
    }

    [[nodiscard]] bool on_worker_thread() const {
        return std::this_thread::get_id() == m_thread.get_id();
    }

private:
    void run() {
        // Thread names are limited to 15 characters on Linux.
        pthread_setname_np(pthread_self(), m_name.substr(0, 15).c_str());
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
                if (m_tasks.empty()) {
                    m_finished = true;
                    return;
                }
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            run_one(task);
        }
    }

    // A task that throws costs only itself: an exception that left the
    // thread would end the process. Its call is then answered by its
    // dropped responder.
    void run_one(const std::function<void()>& task) noexcept {
        try {
            task();
        } catch (const std::exception& error) {
            platform::log_error(failure_line() + ": " + error.what());
        } catch (...) {
            platform::log_error(failure_line());
        }
    }

    std::string failure_line() {
        const std::scoped_lock lock(m_mutex);
        return "[" + m_name + "] " + m_failure_text;
    }

    std::string m_name;
    mutable std::mutex m_mutex;
    std::string m_failure_text = ShellMessages{}.task_failed;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    bool m_finished = false;
    std::thread m_thread;
};

}  // namespace shell
