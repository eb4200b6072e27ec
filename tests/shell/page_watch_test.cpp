#include "shell/page_watch.hpp"

#include <gtest/gtest.h>

namespace {

using shell::PageWatch;
using std::chrono::seconds;

const PageWatch::Clock::time_point start{};

// The window asks every 5 s and takes the page for hung after 30 s without
// an answer: a page that answers late, or not at all, and one that comes
// back after its process was restarted.
TEST(PageWatch, TakesThePageForHungOnlyOnceItsOldestQuestionWaitedTheLimit) {
    PageWatch watch(seconds(30));
    for (int tick = 0; tick <= 5; ++tick) {
        EXPECT_FALSE(watch.hung(start + seconds(5 * tick))) << "at " << 5 * tick << " s";
        watch.asked(start + seconds(5 * tick));
    }
    // Later questions do not move the wait's start: 30 s after the first.
    EXPECT_TRUE(watch.hung(start + seconds(30)));
    EXPECT_FALSE(watch.hung(start + seconds(35))) << "reported once, not at every tick";
    EXPECT_FALSE(watch.hung(start + seconds(300)));

    // The new process answers: the watch starts afresh.
    watch.answered();
    watch.asked(start + seconds(310));
    EXPECT_FALSE(watch.hung(start + seconds(339)));
    EXPECT_TRUE(watch.hung(start + seconds(340)));
}

TEST(PageWatch, NeverTakesAPageThatAnswersForHungHoweverLongItRuns) {
    PageWatch watch(seconds(30));
    for (int tick = 0; tick < 1000; ++tick) {
        const auto now = start + seconds(5 * tick);
        ASSERT_FALSE(watch.hung(now)) << "at " << 5 * tick << " s";
        watch.asked(now);
        // A busy page answers 15 s late, within the limit.
        if (tick % 4 == 3) {
            watch.answered();
        }
    }
    EXPECT_FALSE(watch.hung(start + seconds(10'000))) << "nothing asked since the last answer";
}

}  // namespace
