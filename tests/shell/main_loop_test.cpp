#include "../../src/shell/gtk/main_loop.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Work queued from another thread (the scheduler's events, the bridges'
// answers) touches WebKit, so it must run on the thread that turns the main
// loop. That holds also while no thread turns it: before the loop starts
// and after it has ended at exit, when the old way ran it on the caller.
TEST(PostToMain, RunsOnTheLoopsThreadNeverOnTheCallersThread) {
    std::atomic<bool> ran{false};
    std::thread::id ran_on;
    std::thread other([&] {
        shell::gtk::post_to_main([&] {
            ran_on = std::this_thread::get_id();
            ran = true;
        });
    });
    other.join();
    EXPECT_FALSE(ran) << "it ran on the posting thread while no loop was turning";

    for (int i = 0; i < 100 && !ran; ++i) {
        g_main_context_iteration(nullptr, FALSE);
    }
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(PostToMain, OnTheLoopsOwnThreadRunsAtOnce) {
    ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
    bool ran = false;
    shell::gtk::post_to_main([&] { ran = true; });
    g_main_context_release(g_main_context_default());
    EXPECT_TRUE(ran);
}

}  // namespace
